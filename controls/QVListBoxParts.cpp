/*
 * Implements the inner widgets of TQVListBox: a header whose sections are painted through its
 * drawSection callback and whose borders can be dragged, a virtual row list that turns scroll
 * position and pixel offsets into row numbers and paints only the rows in view through drawRow,
 * and a three-state list of filter values. Beyond sizes, marks and the current row they hold no
 * data; they report clicks, resizes, row changes and mouse events as signals for the owner to act
 * on. The header tracks one press or one resize at a time, and a left press on a grip starts a
 * resize instead of a press.
 */
#include "QVListBoxParts.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
// Used by gripAt: a press within this distance of a right edge, inclusive, grabs that border.
constexpr int kGrip = 3; // pixels either side of a section's right edge that start a resize
}

// ---------------------------------------------------------------------------------------------- header

QVHeader::QVHeader(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVHeader::setSectionWidth(int i, int width) {
    if (i < 0 || i >= int(sections_.size()))
        return;
    QVHeaderSection& s = sections_[i];
    // The upper bound is raised to minWidth so std::clamp never gets hi below lo; with the
    // defaults (8, 65535) a width of 3 becomes 8.
    s.width = std::clamp(width, s.minWidth, std::max(s.minWidth, s.maxWidth));
}

int QVHeader::sectionLeft(int i) const {
    int left = 0;
    // Sums the widths before section i; an i past the end gives the total width of all sections.
    for (int k = 0; k < i && k < int(sections_.size()); ++k)
        left += sections_[k].width;
    return left;
}

int QVHeader::sectionAt(int x) const {
    // Any x left of zero still gives section 0 and any x past the right end gives the last
    // section; with widths 100 and 50, x = 120 passes both left edges (0 and 100) and returns 1.
    int found = sections_.empty() ? -1 : 0;
    int left = 0;
    for (int i = 0; i < int(sections_.size()); ++i) {
        if (left <= x)
            found = i;
        left += sections_[i].width;
    }
    return found;
}

int QVHeader::gripAt(int x) const {
    int right = 0;
    int found = -1;
    for (int i = 0; i < int(sections_.size()); ++i) {
        right += sections_[i].width;
        // A section with maxWidth of 1 or less cannot be grabbed; later sections overwrite found,
        // so when two borders lie within kGrip the rightmost wins. With widths 100 and 50, x = 98
        // is 2 from the first edge and returns 0.
        if (sections_[i].maxWidth > 1 && std::abs(x - right) <= kGrip)
            found = i;
    }
    return found;
}

void QVHeader::paintEvent(QPaintEvent*) {
    // Runs before anything is measured, so the owner can change sections or widths for this very
    // paint.
    if (beforePaint)
        beforePaint();
    QPainter p(this);
    // The widget is marked opaque, so the whole rect must be filled; this also covers the space
    // right of the last section.
    p.fillRect(rect(), QColor(16, 16, 16));
    int left = 0;
    for (int i = 0; i < int(sections_.size()); ++i) {
        const QRect r(left, 0, sections_[i].width, height());
        left += sections_[i].width;
        // Zero-width sections are skipped, and left has already moved by their width of zero.
        if (r.width() <= 0 || !drawSection)
            continue;
        p.save();
        // The clip keeps one section's drawing out of its neighbours.
        p.setClipRect(r);
        drawSection(p, i, r, i == pressed_);
        p.restore();
    }
}

void QVHeader::mousePressEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    if (e->button() == Qt::LeftButton) {
        resizing_ = gripAt(x);
        if (resizing_ >= 0) {
            resizeStartX_ = x;
            resizeStartWidth_ = sections_[resizing_].width;
            return;
        }
    }
    // Any other press, right button included, marks the section as pressed; the button travels
    // with sectionClicked on release.
    pressed_ = sectionAt(x);
    update();
}

void QVHeader::mouseMoveEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    if (resizing_ >= 0) {
        // The width follows the cursor's offset from where the drag began, then setSectionWidth
        // clamps it.
        setSectionWidth(resizing_, resizeStartWidth_ + x - resizeStartX_);
        emit sectionResized(resizing_);
        update();
        return;
    }
    // With mouse tracking on this also runs with no button held, switching the cursor over grips.
    setCursor(gripAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void QVHeader::mouseReleaseEvent(QMouseEvent* e) {
    if (resizing_ >= 0) {
        const int section = resizing_;
        resizing_ = -1;
        emit resizeFinished(section);
        return;
    }
    const QPoint pos = e->position().toPoint();
    const int section = pressed_;
    pressed_ = -1;
    update();
    // Only a release over the same section inside the header counts as a click, so dragging away
    // cancels it.
    if (section >= 0 && rect().contains(pos) && sectionAt(pos.x()) == section)
        emit sectionClicked(section, e->button(), pos);
}

// ---------------------------------------------------------------------------------------------- rows

QVRows::QVRows(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical scroll bar's value is the index of the top row, not a pixel offset, hence a
    // single step of 1.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Opaque: paintEvent must cover the viewport itself, through drawRow and drawEmpty.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
}

void QVRows::setRowCount(int n) {
    rowCount_ = std::max(n, 0);
    // A current row past the new count is dropped without emitting currentRowChanged.
    if (current_ >= rowCount_)
        current_ = -1;
    updateScrollRange();
    viewport()->update();
}

void QVRows::setItemHeight(int h) {
    itemHeight_ = std::max(h, 1);
    updateScrollRange();
    viewport()->update();
}

int QVRows::topRow() const {
    return verticalScrollBar()->value();
}

void QVRows::setTopRow(int row) {
    verticalScrollBar()->setValue(row);
}

int QVRows::visibleRowCapacity() const {
    // Rounds up so a partly visible last row counts: height 50 with rows of 16 gives (50 + 15) /
    // 16 = 4.
    return (viewport()->height() + itemHeight_ - 1) / itemHeight_;
}

int QVRows::rowAt(int y) const {
    if (y < 0)
        return -1;
    // With top row 10, rows of 16 and y = 40, this is 10 + 2 = 12.
    const int row = topRow() + y / itemHeight_;
    return row < rowCount_ ? row : -1;
}

QRect QVRows::rowRect(int row) const {
    // Rows above the top row get a negative y.
    return QRect(0, (row - topRow()) * itemHeight_, viewport()->width(), itemHeight_);
}

void QVRows::setCurrentRow(int row) {
    if (row < -1 || row >= rowCount_)
        row = -1;
    if (row >= 0) {
        // Only fully visible rows count: height 50, rows of 16 gives 3, so with top 10 row 14
        // scrolls the top to 12.
        const int fully = std::max(viewport()->height() / itemHeight_, 1);
        if (row < topRow())
            setTopRow(row);
        else if (row >= topRow() + fully)
            setTopRow(row - fully + 1);
    }
    // Scrolling into view happens even when the row is already current.
    if (row == current_)
        return;
    current_ = row;
    viewport()->update();
    emit currentRowChanged(row);
}

void QVRows::updateScrollRange() {
    const int fully = std::max(viewport()->height() / itemHeight_, 1);
    // The last row can end at the bottom edge but no further: 20 rows with 3 fully visible give a
    // range of 0 to 17.
    verticalScrollBar()->setRange(0, std::max(rowCount_ - fully, 0));
    verticalScrollBar()->setPageStep(fully);
}

void QVRows::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int top = topRow();
    const int last = std::min(rowCount_, top + visibleRowCapacity());
    for (int row = top; row < last; ++row) {
        if (drawRow)
            drawRow(p, row, rowRect(row), row == current_);
    }
    const int used = (last - top) * itemHeight_;
    // Space below the last row is handed to drawEmpty; without it the opaque viewport would show
    // stale pixels there.
    if (used < viewport()->height() && drawEmpty)
        drawEmpty(p, QRect(0, used, viewport()->width(), viewport()->height() - used));
}

void QVRows::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The scroll range depends on how many rows fit, so it is redone after every resize.
    updateScrollRange();
    emit viewportResized();
}

void QVRows::scrollContentsBy(int, int) {
    // The top row is read from the scroll bar when painting, so a repaint is all scrolling needs.
    viewport()->update();
}

void QVRows::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        // Left and right presses both move the current row before rowMousePress goes out, so the
        // owner sees the new row; a press below the last row keeps the old one.
        const int row = rowAt(e->position().toPoint().y());
        if (row >= 0)
            setCurrentRow(row);
    }
    emit rowMousePress(e);
}

void QVRows::mouseMoveEvent(QMouseEvent* e) {
    emit rowMouseMove(e);
}

void QVRows::mouseReleaseEvent(QMouseEvent* e) {
    emit rowMouseRelease(e);
    // A release outside the viewport still goes out as rowMouseRelease but is no click.
    if (e->button() == Qt::LeftButton && viewport()->rect().contains(e->position().toPoint()))
        emit clicked();
}

void QVRows::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
}

bool QVRows::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Leave)
        emit rowsLeft();
    return QAbstractScrollArea::viewportEvent(e);
}

void QVRows::keyPressEvent(QKeyEvent* e) {
    if (rowCount_ <= 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // A page is one row short of the fully visible rows, at least 1, so a row of context stays in
    // view.
    const int page = std::max(viewport()->height() / itemHeight_ - 1, 1);
    const int cur = current_;
    switch (e->key()) {
    case Qt::Key_Up:
        // With no current row (-1), Up and Down both land on row 0.
        setCurrentRow(std::max(cur - 1, 0));
        break;
    case Qt::Key_Down:
        setCurrentRow(std::min(cur + 1, rowCount_ - 1));
        break;
    case Qt::Key_PageUp:
        setCurrentRow(std::max(cur - page, 0));
        break;
    case Qt::Key_PageDown:
        // max(cur, 0) makes PageDown from no current row count from row 0.
        setCurrentRow(std::min(std::max(cur, 0) + page, rowCount_ - 1));
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(rowCount_ - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------------------------------------- filter pop-up

void FilterValuesModel::reset(QStringList values, std::vector<Qt::CheckState> states) {
    beginResetModel();
    values_ = std::move(values);
    states_ = std::move(states);
    // Missing states are filled with Checked and extra ones cut off, so both lists always have one
    // entry per value.
    states_.resize(values_.size(), Qt::Checked);
    endResetModel();
}

void FilterValuesModel::cycle(int row) {
    if (row < 0 || row >= int(states_.size()))
        return;
    Qt::CheckState& s = states_[row];
    // Checked goes to unchecked, unchecked to partially checked (grayed), grayed back to checked.
    s = s == Qt::Checked ? Qt::Unchecked : s == Qt::Unchecked ? Qt::PartiallyChecked : Qt::Checked;
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

int FilterValuesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : values_.size();
}

QVariant FilterValuesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= values_.size())
        return {};
    if (role == Qt::DisplayRole)
        return values_[index.row()];
    if (role == Qt::CheckStateRole)
        return int(states_[index.row()]);
    return {};
}

namespace {
// A value with its mark: a box with a tick (checked), nothing (unchecked) or a filled square (grayed).
class FilterValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor background, text, selectedBackground, selectedText;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QColor ink = selected ? selectedText : text;
        p->save();
        p->fillRect(option.rect, selected ? selectedBackground : background);
        // The box follows the font, five pixels short of its height but never below 8.
        const int size = std::max(option.fontMetrics.height() - 5, 8);
        const QRect box(option.rect.left() + 3, option.rect.top() + (option.rect.height() - size) / 2, size, size);
        p->setPen(ink);
        p->setBrush(Qt::NoBrush);
        p->drawRect(box.adjusted(0, 0, -1, -1));
        const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
        if (state == Qt::Checked) {
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setPen(QPen(ink, 2));
            // Tick corners as fractions of the box size, so the mark scales with it.
            const QPointF tick[] = {{box.left() + size * 0.2, box.top() + size * 0.5},
                                    {box.left() + size * 0.42, box.top() + size * 0.75},
                                    {box.left() + size * 0.8, box.top() + size * 0.25}};
            p->drawPolyline(tick, 3);
        } else if (state == Qt::PartiallyChecked) {
            p->fillRect(box.adjusted(3, 3, -3, -3), ink);
        }
        p->setPen(ink);
        // Text starts past the box: 3 pixels of margin, the box, then 5 more.
        p->drawText(option.rect.adjusted(size + 8, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};
} // namespace

FilterPopup::FilterPopup(QWidget* parent) : QListView(parent) {
    // setColours casts itemDelegate() to this type, so this must stay the delegate installed.
    setItemDelegate(new FilterValueDelegate(this));
    setModel(&model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setFrameShape(QFrame::Box);
}

void FilterPopup::setColours(const QColor& background, const QColor& text, const QColor& selectedBackground,
                             const QColor& selectedText) {
    auto* delegate = static_cast<FilterValueDelegate*>(itemDelegate());
    delegate->background = background;
    delegate->text = text;
    delegate->selectedBackground = selectedBackground;
    delegate->selectedText = selectedText;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    viewport()->update();
}

void FilterPopup::cycle(int row) {
    model_.cycle(row);
    emit marksChanged();
}

void FilterPopup::mousePressEvent(QMouseEvent* e) {
    // A right click closes the pop-up and leaves every mark as it was.
    if (e->button() == Qt::RightButton) {
        hide();
        return;
    }
    // The base handler runs first so the current index moves to the clicked value before its mark
    // changes.
    QListView::mousePressEvent(e);
    const QModelIndex i = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i.isValid())
        cycle(i.row());
}

void FilterPopup::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (e->key() == Qt::Key_Space && currentIndex().isValid()) {
        cycle(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(e);
}

void FilterPopup::leaveEvent(QEvent* e) {
    QListView::leaveEvent(e);
    // Moving the mouse out of the pop-up closes it.
    hide();
}

void FilterPopup::focusOutEvent(QFocusEvent* e) {
    QListView::focusOutEvent(e);
    // A click anywhere else closes it as well.
    if (e->reason() == Qt::MouseFocusReason || e->reason() == Qt::TabFocusReason)
        hide();
}
