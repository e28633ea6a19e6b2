/*
 * A virtual list view: a header (QVHeader) over a row area (QVRows), neither of which holds data.
 * The owner gives a row count with setCount and supplies texts through the FOnDrawfield callback.
 * SortListbox runs computeRowOrder with the search text, per-column filters and sort column to
 * build lbInxArr, which maps each shown row to a data index; painting, selection and mouse
 * callbacks all translate rows through it. Column widths, column checks and filters are kept in
 * the INI file under keys built from "LBx_"/"LBxCh_" and objectName. loaded() reads them once on
 * the first show, and before that setSections and setCount only store their values. Right-clicking
 * a header opens a FilterPopup for that column, an optional QListWidget hides columns, and an
 * optional QLineEdit sets the search text.
 */
#include "QVListBox.h"

#include "ControlSupport.h"
#include "IniFile.h"
#include "ListKeys.h"
#include "QVListBoxParts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Only the three channels are taken, so the colour is fully opaque.
QColor ToQColor(TColor c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

// Shown as the search edit's placeholder, and also compared against the typed text in
// searchTextChanged.
const QString kPlaceholder = QStringLiteral("<Search>");
const QColor kCaptionColor(240, 240, 208);

// Tells rowsMouse which owner callback to call.
enum MouseKind { kMove, kDown, kUp };
} // namespace

TQVListBox::TQVListBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    hc = new QVHeader(this);
    hc->setFixedHeight(22);
    lb = new QVRows(this);
    layout->addWidget(hc);
    layout->addWidget(lb, 1);
    // The popup is a hidden child placed over the list. Its tiny size lasts until openFilterPopup
    // sets its geometry.
    clb = new FilterPopup(this);
    clb->resize(5, 5);
    clb->hide();

    FTextColor = rgbColor(240, 240, 208);
    FSelectTextColor = rgbColor(255, 255, 0);
    FSelectColor = rgbColor(120, 0, 50);
    // The background goes through setBGColor because that also derives colBorder from it.
    setBGColor(rgbColor(41, 44, 49));
    // The row height is the font height plus 3 pixels.
    lb->setItemHeight(fontMetrics().height() + 3);

    // Header and rows only call these hooks, so all drawing happens here, with lbInxArr and the
    // colours at hand.
    hc->drawSection = [this](QPainter& p, int s, const QRect& r, bool pressed) { drawHeaderSection(p, s, r, pressed); };
    hc->beforePaint = [this] { beforeHeaderPaint(); };
    lb->drawRow = [this](QPainter& p, int row, const QRect& r, bool selected) { drawRow(p, row, r, selected); };
    lb->drawEmpty = [this](QPainter& p, const QRect& r) { p.fillRect(r, ToQColor(FBGColor)); };
    connect(hc, &QVHeader::sectionClicked, this, &TQVListBox::headerClicked);
    connect(hc, &QVHeader::sectionResized, this, [this](int) { PanelResize(); });
    // Both resize signals refit the last column; the INI write in PanelResize waits until the drag
    // has ended.
    connect(hc, &QVHeader::resizeFinished, this, [this](int) { PanelResize(); });
    connect(lb, &QVRows::currentRowChanged, this,
            [this](int row) { updateSelectedX(row >= 0 && row < int(lbInxArr.size()) ? lbInxArr[row] : -1); });
    connect(lb, &QVRows::rowMouseMove, this, [this](QMouseEvent* e) { rowsMouse(e, kMove); });
    connect(lb, &QVRows::rowMousePress, this, [this](QMouseEvent* e) { rowsMouse(e, kDown); });
    connect(lb, &QVRows::rowMouseRelease, this, [this](QMouseEvent* e) { rowsMouse(e, kUp); });
    connect(lb, &QVRows::rowsLeft, this, [this] { setMouseIn(false); });
    connect(lb, &QVRows::clicked, this, &TQVListBox::clicked);
    connect(lb, &QVRows::doubleClicked, this, &TQVListBox::doubleClicked);
    connect(lb, &QVRows::viewportResized, this, &TQVListBox::PanelResize);
    connect(clb, &FilterPopup::marksChanged, this, &TQVListBox::filterMarksChanged);
}

TQVListBox::~TQVListBox() = default;

IniFile& TQVListBox::ini() const {
    return ini_ ? *ini_ : AppIni();
}

QString TQVListBox::iniSection() const {
    return controlIniSection(this, iniSection_);
}

void TQVListBox::setSections(const QList<QVColumn>& columns) {
    auto& sections = hc->sections();
    sections.clear();
    colwidths.clear();
    for (const QVColumn& c : columns) {
        // Header widths are clamped at 0, while colwidths keeps at least 8. For example, width 0
        // shows a zero-wide section but remembers 8.
        sections.push_back({c.caption, std::max(c.width, 0), 8, 65535});
        colwidths.push_back(std::max(c.width, 8));
    }
    // One empty filter per column; readFilters fills them from the INI file.
    fFilterStrings = QStringList(columns.size(), QString());
    // resize keeps the custom painters of columns that still exist.
    CustomFieldDrawArr.resize(columns.size());
    // Before loading, loaded() does all of this itself.
    if (loaded_) {
        fillColumnSelector();
        readFilters();
        SetColumnWidths();
        SortListbox();
    }
    hc->update();
}

QList<QVColumn> TQVListBox::Sections() const {
    QList<QVColumn> out;
    for (const auto& s : hc->sections())
        out.append({s.caption, s.width});
    return out;
}

int TQVListBox::columnCount() const {
    return int(hc->sections().size());
}

void TQVListBox::loaded() {
    if (loaded_)
        return;
    loaded_ = true;
    // The header and rows get objectNames derived from this one.
    hc->setObjectName(QStringLiteral("hc") + objectName());
    lb->setObjectName(QStringLiteral("lb") + objectName());
    const int n = columnCount();
    const QString stored = ini().readString(iniSection(), QStringLiteral("LBx_") + objectName(), QString());
    if (n > 0) {
        // All columns but the last; the last one takes the rest of the width.
        const int last = colwidths[n - 1];
        colwidths.pop_back();
        colwidths = parseColumnWidths(stored, std::move(colwidths));
        colwidths.push_back(last);
    }
    fillColumnSelector();
    clb->hide();
    readFilters();
    SetColumnWidths();
    // A negative count is treated as no rows for the first sort.
    if (fCount < 0)
        fCount = 0;
    SortListbox();
}

void TQVListBox::fillColumnSelector() {
    if (!FColumnSelector)
        return;
    const int n = columnCount();
    // One check per section is read, and the loop below indexes it up to n - 1.
    const std::vector<bool> checks =
        parseColumnChecks(ini().readString(iniSection(), QStringLiteral("LBxCh_") + objectName(), QString()), n);
    // The blocker keeps the refill from reaching selectorItemChanged and rewriting the INI file.
    const QSignalBlocker block(FColumnSelector);
    FColumnSelector->clear();
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem(hc->sections()[i].caption, FColumnSelector);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(checks[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void TQVListBox::readFilters() {
    for (int c = 0; c < columnCount(); ++c)
        fFilterStrings[c] = ini().readString(iniSection(), filterKey(c), QString());
}

QString TQVListBox::filterKey(int column) const {
    // The key follows the column caption, not its index, so a renamed column starts without its
    // stored filter, and columns whose captions give the same label share one key.
    return QStringLiteral("LBx_") + objectName() + QStringLiteral(".filter.") +
           MakeUpperLabel(hc->sections()[column].caption);
}

bool TQVListBox::columnChecked(int column) const {
    // Without a selector, or without an item for the column, a column counts as checked, so every
    // column shows by default.
    if (!FColumnSelector)
        return true;
    const QListWidgetItem* item = FColumnSelector->item(column);
    return !item || item->checkState() == Qt::Checked;
}

// ---------------------------------------------------------------------------------------------- layout

void TQVListBox::SetColumnWidths() {
    auto& sections = hc->sections();
    const int n = int(sections.size());
    for (int i = 0; i < n; ++i) {
        QVHeaderSection& s = sections[i];
        // The last column always stays shown, because PanelResize gives it the remaining width. A
        // missing colwidths entry gives 100.
        if (columnChecked(i) || i == n - 1) {
            s.maxWidth = 65535;
            s.minWidth = 8;
            hc->setSectionWidth(i, i < int(colwidths.size()) ? colwidths[i] : 100);
        } else {
            s.minWidth = 0;
            // A hidden column is held at width 0 with maxWidth 1, so it cannot be dragged open.
            s.maxWidth = 1;
            s.width = 0;
        }
    }
    PanelResize();
}

void TQVListBox::PanelResize() {
    const int n = columnCount();
    // Does nothing before loaded() or without columns.
    if (!loaded_ || n == 0)
        return;
    auto& sections = hc->sections();
    const int lbClient = lb->viewport()->width();
    const int panelClient = contentsRect().width();
    int others = 0;
    for (int i = 0; i < n - 1; ++i)
        others += sections[i].width;
    // The last column takes what is left, over the scroll bar too.
    hc->setSectionWidth(n - 1, std::max(lbClient - others, 0) + panelClient - lbClient);
    // New columns are padded with 100. Sections of 5 pixels or less, such as hidden ones, keep
    // their remembered width.
    colwidths.resize(n, 100);
    for (int i = 0; i < n; ++i) {
        if (sections[i].width > 5)
            colwidths[i] = sections[i].width;
    }
    // While a border is dragged the widths are written once, when the button is released.
    const QString widths = formatColumnWidths(colwidths);
    // Written only when changed, so repeated resizes do not rewrite the same value.
    if (!hc->isResizing() && widths != lastWrittenWidths_) {
        lastWrittenWidths_ = widths;
        trySaveSetting([&] { ini().writeString(iniSection(), QStringLiteral("LBx_") + objectName(), widths); });
    }
    Invalidate();
    if (fOnResize)
        fOnResize(this);
}

void TQVListBox::showEvent(QShowEvent* e) {
    if (!loaded_)
        loaded();
    QFrame::showEvent(e);
}

void TQVListBox::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    PanelResize();
}

// ---------------------------------------------------------------------------------------------- data and order

QString TQVListBox::fieldText(int dataInx, int column) const {
    // FOnDrawfield is called with row -1 and state 0, and only the text from the last sink call is
    // kept. This gives search, filter and popup code the texts without painting. Without the
    // callback the text is empty.
    QString text;
    if (!FOnDrawfield)
        return text;
    const TDrawNextField sink = [&text](const QString& aStr, QChar, TColor, TColor) { text = aStr; };
    FOnDrawfield(const_cast<TQVListBox*>(this), -1, dataInx, column, sink, 0);
    return text;
}

RowOrderRequest TQVListBox::orderRequest() const {
    RowOrderRequest r;
    r.count = fCount;
    r.columns = columnCount();
    r.sortColumn = fSortCol;
    r.sortDir = fSortDir;
    r.searchString = FSearchString;
    r.searchCaseSensitive = FSearchStringCaseSensitive;
    r.filters = fFilterStrings;
    if (FOnDrawfield)
        r.fieldText = [this](int d, int c) { return fieldText(d, c); };
    if (FOnSortField) {
        r.sortText = [this](int d, int c) {
            QString key;
            // The sort key is the last string handed to the sink; with no call it is empty.
            const TSortNextField sink = [&key](const QString& s) { key = s; };
            FOnSortField(const_cast<TQVListBox*>(this), d, c, sink);
            return key;
        };
        // One entry per column, set only when FOnSortField exists: true for a column that is
        // checked and wider than 8 pixels.
        for (int c = 0; c < r.columns; ++c)
            r.sortColumnUsed.push_back(columnChecked(c) && hc->sections()[c].width > 8);
    }
    return r;
}

void TQVListBox::SortListbox() {
    // Created on first need and then kept for later sorts, shared with openFilterPopup.
    if (!textOrder_)
        textOrder_ = std::make_unique<TextOrder>();
    const int oldRows = lb->rowCount();
    lbInxArr = computeRowOrder(orderRequest(), *textOrder_);
    lb->setRowCount(int(lbInxArr.size()));
    // A different row count may show or hide the scroll bar, so the last column is fitted again.
    if (int(lbInxArr.size()) != oldRows)
        PanelResize();
    // The current row stays where it is, but the data under it may change; updateSelectedX reports
    // that.
    const int row = lb->currentRow();
    updateSelectedX(row >= 0 && row < int(lbInxArr.size()) ? lbInxArr[row] : -1);
    Invalidate();
}

void TQVListBox::setCount(int n) {
    // An unchanged count does nothing. Before loading, the count is only stored.
    if (n == fCount)
        return;
    fCount = n;
    if (loaded_)
        SortListbox();
}

void TQVListBox::Sort(int aColumn, TSortDir aSortDir) {
    // An out-of-range column keeps the current sort column, and sdDefault keeps the current
    // direction.
    if (aColumn >= 0 && aColumn < columnCount())
        fSortCol = aColumn;
    if (aSortDir != TSortDir::sdDefault)
        fSortDir = aSortDir;
    SortListbox();
}

void TQVListBox::setSearchString(const QString& s) {
    FSearchString = s;
    // Cleared because the sort runs now, so the next header paint does not sort again.
    UpdSearchReq = false;
    SortListbox();
}

void TQVListBox::setSearchStringCaseSensitive(bool on) {
    if (on == FSearchStringCaseSensitive)
        return;
    FSearchStringCaseSensitive = on;
    // Only a non-empty search is affected by case, so only then is the list sorted again.
    if (!FSearchString.isEmpty())
        SortListbox();
}

QString TQVListBox::filterString(int column) const {
    return column >= 0 && column < fFilterStrings.size() ? fFilterStrings[column] : QString();
}

void TQVListBox::setFilterString(int column, const QString& filter) {
    // Columns outside the sections are ignored. Otherwise the filter is saved and applied at once.
    if (column < 0 || column >= columnCount())
        return;
    fFilterStrings[column] = filter;
    trySaveSetting([&] { ini().writeString(iniSection(), filterKey(column), filter); });
    SortListbox();
}

int TQVListBox::ItemIndex() const {
    return lb->currentRow();
}

void TQVListBox::setItemIndex(int row) {
    lb->setCurrentRow(row);
}

int TQVListBox::ItemIndexX() const {
    const int row = lb->currentRow();
    return row >= 0 && row < int(lbInxArr.size()) ? lbInxArr[row] : -1;
}

void TQVListBox::setItemIndexX(int dataInx) {
    const auto it = std::find(lbInxArr.begin(), lbInxArr.end(), dataInx);
    // A data index that is not among the shown rows, for example one that is filtered out, clears
    // the selection.
    lb->setCurrentRow(it == lbInxArr.end() ? -1 : int(it - lbInxArr.begin()));
}

int TQVListBox::rowCount() const {
    return lb->rowCount();
}

int TQVListBox::topRow() const {
    return lb->topRow();
}

void TQVListBox::updateSelectedX(int dataInx) {
    // Fires only when the data index changes, not on a row change that keeps the same data.
    if (dataInx == FSelectedX)
        return;
    FSelectedX = dataInx;
    if (FOnSelect)
        FOnSelect(this, dataInx);
}

void TQVListBox::Invalidate() {
    hc->update();
    lb->viewport()->update();
}

void TQVListBox::Scroll(int i) {
    lb->setTopRow(lb->topRow() + i);
}

TCustomFieldDraw TQVListBox::customFieldDraw(int column) const {
    return column >= 0 && column < int(CustomFieldDrawArr.size()) ? CustomFieldDrawArr[column] : TCustomFieldDraw();
}

void TQVListBox::setCustomFieldDraw(int column, TCustomFieldDraw painter) {
    // Only columns created by setSections can hold a painter; other indices are ignored.
    if (column >= 0 && column < int(CustomFieldDrawArr.size()))
        CustomFieldDrawArr[column] = std::move(painter);
}

QWidget* TQVListBox::headerWidget() const {
    return hc;
}

QWidget* TQVListBox::rowsWidget() const {
    return lb->viewport();
}

// ---------------------------------------------------------------------------------------------- colours

void TQVListBox::setSelectBGColor(TColor c) {
    FSelectColor = c;
    Invalidate();
}

void TQVListBox::setSelectTextColor(TColor c) {
    FSelectTextColor = c;
    Invalidate();
}

void TQVListBox::setBGColor(TColor c) {
    FBGColor = c;
    const int r = redOf(c), g = greenOf(c), b = blueOf(c);
    // If any channel is 64 or more, the border is white; otherwise each channel is multiplied by
    // 1.5. For example, the starting background (41,44,49) gives (62,66,74).
    if (r >= 64 || g >= 64 || b >= 64) {
        colBorder = rgbColor(255, 255, 255);
    } else {
        auto lighter = [](int v) { return std::min(int(std::lround(v * 1.5)), 255); };
        colBorder = rgbColor(lighter(r), lighter(g), lighter(b));
    }
    Invalidate();
}

void TQVListBox::setTextColor(TColor c) {
    FTextColor = c;
    Invalidate();
}

int TQVListBox::ItemHeight() const {
    return lb->itemHeight();
}

void TQVListBox::setItemHeight(int h) {
    lb->setItemHeight(h);
}

void TQVListBox::setHint(const QString& hint) {
    setToolTip(hint);
    hc->setToolTip(hint);
    lb->viewport()->setToolTip(hint);
}

// ---------------------------------------------------------------------------------------------- painting

void TQVListBox::beforeHeaderPaint() {
    // On the first header paint the search edit is cleared while GuiBlock still holds, so the
    // clear's textChanged is ignored; only after that is input unblocked.
    if (firstrun) {
        firstrun = false;
        if (FSearchEdit) {
            FSearchEdit->clear();
            showSearchLook(true);
        }
        GuiBlock = false;
    }
    // Typing only sets UpdSearchReq and schedules this paint, so several keystrokes between two
    // paints cause a single sort.
    if (UpdSearchReq) {
        UpdSearchReq = false;
        SortListbox();
    }
}

void TQVListBox::drawHeaderSection(QPainter& p, int section, const QRect& r, bool pressed) {
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, pressed ? QColor(192, 96, 96) : QColor(96, 96, 96));
    gradient.setColorAt(1, pressed ? QColor(128, 16, 16) : QColor(16, 16, 16));
    p.fillRect(r, gradient);
    const int right = r.left() + r.width(); // one past the section
    p.setPen(Qt::black);
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    // Every section draws its left line; only the last one also draws its right edge.
    if (section == columnCount() - 1)
        p.drawLine(right - 1, r.top(), right - 1, r.bottom());
    // A hidden or narrow section gets only its background and lines.
    if (!columnChecked(section) || r.width() <= 8)
        return;

    const int fontSize = fontSizeOf(font());
    p.save();
    // The caption is clipped 12 pixels short of the right edge, leaving room for the sort mark,
    // and starts after the filter mark.
    p.setClipRect(QRect(r.left(), r.top(), std::max(r.width() - 12, 0), r.height()));
    p.setPen(kCaptionColor);
    p.setFont(font());
    const QFontMetrics fm(font());
    p.drawText(r.left() + fontSize + 1, r.top() + 2 + fm.ascent(), hc->sections()[section].caption);
    p.restore();

    // Filter mark: lime without a filter, red with one.
    const int markSize = std::max(fontSize - 3, 4);
    const QRect mark(r.left() + 2, r.top() + (r.height() - markSize) / 2, markSize, markSize);
    p.setPen(kCaptionColor);
    p.setBrush(ValueFilter::IsActive(filterString(section)) ? QColor(255, 0, 0) : QColor(0, 255, 0));
    p.drawRect(mark.adjusted(0, 0, -1, -1));

    p.setPen(Qt::NoPen);
    p.setBrush(kCaptionColor);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int t = r.top();
    const QRect square(right - 9, t + 7, 4, 4);
    // The sort column shows a triangle for sdUp or sdDown and a square for sdNone, but no mark for
    // sdDefault. Every other column shows the square.
    if (section == fSortCol) {
        if (fSortDir == TSortDir::sdUp) {
            const QPoint down[] = {{right - 3, t + 6}, {right - 11, t + 6}, {right - 7, t + 12}};
            p.drawPolygon(down, 3);
        } else if (fSortDir == TSortDir::sdDown) {
            const QPoint up[] = {{right - 3, t + 12}, {right - 11, t + 12}, {right - 7, t + 6}};
            p.drawPolygon(up, 3);
        } else if (fSortDir == TSortDir::sdNone) {
            p.fillRect(square, kCaptionColor);
        }
    } else {
        p.fillRect(square, kCaptionColor);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
}

void TQVListBox::drawRow(QPainter& p, int row, const QRect& rect, bool selected) {
    const TColor bg = selected ? FSelectColor : FBGColor;
    // The background is filled first, so rows outside lbInxArr, or rows without a callback, show
    // only the background.
    p.fillRect(rect, ToQColor(bg));
    if (row < 0 || row >= int(lbInxArr.size()))
        return;
    const int dataInx = lbInxArr[row];
    OwnerDrawState state = selected ? odSelected : 0u;
    if (selected && lb->hasFocus())
        state |= odFocused;
    if (!FOnDrawfield)
        return;
    // An exception from a draw callback is caught so painting goes on. Its message, taken from
    // Exception when it is one and otherwise from what(), is passed to onDrawError_ or logged with
    // qWarning.
    try {
        drawRowFields(p, row, dataInx, rect, state);
    } catch (const std::exception& e) {
        const QString inner = dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).message()
                                                                 : QString::fromLocal8Bit(e.what());
        const Exception wrapped(QStringLiteral("Error in ListdrawItem\r\n") + inner);
        if (onDrawError_)
            onDrawError_(wrapped.message());
        else
            qWarning("%s", qPrintable(wrapped.message()));
    }
}

// Fields are laid out from x = 0 using the section widths, so rows line up with the header. Each
// field is one pixel narrower and shorter than its section, leaving room for the grid lines.
void TQVListBox::drawRowFields(QPainter& p, int row, int dataInx, const QRect& rowRect, OwnerDrawState state) {
    const bool selected = state & odSelected;
    const TColor rowBg = selected ? FSelectColor : FBGColor;
    const TColor rowFg = selected ? FSelectTextColor : FTextColor;
    const QColor border = ToQColor(colBorder);
    const QFontMetrics fm(font());
    p.setFont(font());

    QString text;
    QChar align;
    TColor fc = clRowDefault, bc = clRowDefault;
    // Only the values from the callback's last sink call are kept.
    const TDrawNextField sink = [&](const QString& aStr, QChar aAlign, TColor aFC, TColor aBC) {
        text = aStr;
        align = aAlign;
        fc = aFC;
        bc = aBC;
    };

    const auto& sections = hc->sections();
    int left = 0;
    for (int c = 0; c < int(sections.size()); ++c) {
        const int width = sections[c].width;
        const QRect field(left, rowRect.top(), std::max(width - 1, 0), rowRect.height() - 1);
        left += width;
        // Zero-width columns (hidden ones) are skipped entirely, with no frame.
        if (width <= 0)
            continue;
        const bool shown = columnChecked(c) && width > 8;
        // A custom painter gets a clipped painter over a filled field; save and restore keep its
        // changes from reaching the next field.
        if (shown && CustomFieldDrawArr[c]) {
            p.fillRect(field, ToQColor(rowBg));
            p.save();
            p.setClipRect(field);
            CustomFieldDrawArr[c](this, row, dataInx, c, field, &p, state);
            p.restore();
        } else if (shown) {
            // Reset before each call, so a field the callback leaves unset shows no text and the
            // row's colours.
            text.clear();
            align = QChar();
            fc = bc = clRowDefault;
            FOnDrawfield(this, row, dataInx, c, sink, state);
            p.fillRect(field, ToQColor(bc == clRowDefault ? rowBg : bc));
            p.setPen(ToQColor(fc == clRowDefault ? rowFg : fc));
            p.save();
            p.setClipRect(field);
            const int baseline = field.top() + (field.height() - fm.height()) / 2 + fm.ascent();
            // Right alignment leaves 6 pixels at the right. For example, a field at 100 that is 79
            // wide, holding text 30 wide, gives x = 143.
            const int x = align == QLatin1Char('R') ? field.left() + field.width() - fm.horizontalAdvance(text) - 8 + 2
                                                    : field.left() + 2;
            p.drawText(x, baseline, text);
            p.restore();
        } else {
            p.fillRect(field, ToQColor(rowBg));
        }
        // Frame: the line right of the field and the row's bottom line.
        p.setPen(border);
        p.drawLine(field.right() + 1, field.top(), field.right() + 1, field.bottom() + 1);
        p.drawLine(field.left(), field.bottom() + 1, field.right() + 1, field.bottom() + 1);
    }
    // Fills the area right of the last column.
    if (left < rowRect.right())
        p.fillRect(QRect(left, rowRect.top(), rowRect.right() - left + 1, rowRect.height()), ToQColor(rowBg));
}

// ---------------------------------------------------------------------------------------------- user input

void TQVListBox::headerClicked(int section, Qt::MouseButton button, QPoint pos) {
    if (button == Qt::LeftButton) {
        // Clicking the sort column again swaps sdUp and sdDown; any other direction becomes sdUp.
        // Clicking another column keeps the direction.
        if (section == fSortCol)
            fSortDir = fSortDir == TSortDir::sdUp ? TSortDir::sdDown : TSortDir::sdUp;
        else
            fSortCol = section;
        SortListbox();
    } else if (button == Qt::RightButton) {
        openFilterPopup(hc->sectionAt(pos.x()));
    }
}

void TQVListBox::openFilterPopup(int column) {
    // Nothing opens without rows or for a position outside the sections.
    if (fCount <= 0 || column < 0 || column >= columnCount())
        return;
    FilterInx = column;
    if (!textOrder_)
        textOrder_ = std::make_unique<TextOrder>();
    const QStringList values = distinctColumnTexts(orderRequest(), column, *textOrder_);
    const ValueFilter filter(filterString(column));
    std::vector<Qt::CheckState> states;
    states.reserve(values.size());
    for (const QString& value : values) {
        // Each distinct value gets its check state from the current filter's mark for it.
        switch (filter.markOf(filterValueKey(value))) {
        case FilterMark::Hidden:
            states.push_back(Qt::Unchecked);
            break;
        case FilterMark::ShownAlways:
            states.push_back(Qt::PartiallyChecked);
            break;
        case FilterMark::Shown:
            states.push_back(Qt::Checked);
            break;
        }
    }
    clb->values().reset(values, std::move(states));
    clb->setColours(ToQColor(FBGColor), ToQColor(FTextColor), ToQColor(FSelectColor), ToQColor(FSelectTextColor));

    // sizeHintForRow needs a row, so an empty list uses the font height.
    const int itemHeight = values.isEmpty() ? fontMetrics().height() : clb->sizeHintForRow(0);
    // One row per value plus 4, capped at the viewport height and at least one row. For example, 3
    // values at 16 pixels give 52.
    const int height = std::min(int(values.size()) * itemHeight + 4, lb->viewport()->height());
    const int width = hc->sections()[column].width + 80;
    // Placed 8 pixels into the section, moved left to stay inside the widget but never below 0.
    const int x = std::max(std::min(contentsRect().left() + hc->sectionLeft(column) + 8, this->width() - width), 0);
    clb->setGeometry(x, 8, width, std::max(height, itemHeight + 4));
    clb->show();
    clb->raise();
    clb->setFocus(Qt::PopupFocusReason);
}

void TQVListBox::filterMarksChanged() {
    // FilterInx is the column that openFilterPopup last opened.
    if (FilterInx < 0 || FilterInx >= columnCount())
        return;
    const FilterValuesModel& model = clb->values();
    std::vector<std::pair<QString, FilterMark>> marks;
    marks.reserve(model.values().size());
    for (int i = 0; i < model.values().size(); ++i) {
        const Qt::CheckState s = model.states()[i];
        // This is the reverse of the mapping in openFilterPopup; setFilterString then saves the
        // new filter and sorts.
        marks.emplace_back(filterValueKey(model.values()[i]), s == Qt::Unchecked          ? FilterMark::Hidden
                                                              : s == Qt::PartiallyChecked ? FilterMark::ShownAlways
                                                                                          : FilterMark::Shown);
    }
    setFilterString(FilterInx, ValueFilter::build(marks));
}

void TQVListBox::setColumnSelector(QListWidget* selector) {
    if (FColumnSelector)
        disconnect(FColumnSelector, nullptr, this, nullptr);
    FColumnSelector = selector;
    if (!selector)
        return;
    connect(selector, &QListWidget::itemChanged, this, &TQVListBox::selectorItemChanged);
    // The selector is not owned; its destruction clears the pointer.
    connect(selector, &QObject::destroyed, this, [this] { FColumnSelector = nullptr; });
    if (loaded_) {
        fillColumnSelector();
        SetColumnWidths();
    }
}

void TQVListBox::selectorItemChanged(QListWidgetItem*) {
    std::vector<bool> checks;
    for (int i = 0; i < FColumnSelector->count(); ++i)
        checks.push_back(FColumnSelector->item(i)->checkState() == Qt::Checked);
    trySaveSetting(
        [&] { ini().writeString(iniSection(), QStringLiteral("LBxCh_") + objectName(), formatColumnChecks(checks)); });
    SetColumnWidths();
    Invalidate();
}

void TQVListBox::setSearchEdit(QLineEdit* edit) {
    if (FSearchEdit)
        disconnect(FSearchEdit, nullptr, this, nullptr);
    FSearchEdit = edit;
    if (!edit)
        return;
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, QColor(49, 52, 57));
    pal.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    pal.setColor(QPalette::Text, QColor(255, 255, 0));
    edit->setPalette(pal);
    edit->setPlaceholderText(kPlaceholder);
    // Italic while the edit is empty, matching showSearchLook.
    showSearchLook(edit->text().isEmpty());
    connect(edit, &QLineEdit::textChanged, this, &TQVListBox::searchTextChanged);
    // The edit is not owned; its destruction clears the pointer.
    connect(edit, &QObject::destroyed, this, [this] { FSearchEdit = nullptr; });
}

void TQVListBox::showSearchLook(bool placeholder) {
    if (!FSearchEdit)
        return;
    QFont f = FSearchEdit->font();
    f.setItalic(placeholder);
    FSearchEdit->setFont(f);
}

void TQVListBox::searchTextChanged(const QString& text) {
    if (GuiBlock)
        return;
    // A text restored from an older settings file may still be the placeholder itself.
    const QString search = text == kPlaceholder ? QString() : text;
    // The sort itself waits for beforeHeaderPaint; the update below schedules that paint.
    showSearchLook(search.isEmpty());
    FSearchString = search;
    UpdSearchReq = true;
    hc->update();
}

bool TQVListBox::lookUpCell(QPoint pos, int& row, int& col, int& dataInx, QRect& cell) {
    row = lb->rowAt(pos.y());
    // Positions outside the viewport or below the last row give false.
    if (row < 0 || row >= int(lbInxArr.size()) || !lb->viewport()->rect().contains(pos))
        return false;
    dataInx = lbInxArr[row];
    col = hc->sectionAt(pos.x());
    const QRect rowRect = lb->rowRect(row);
    const int left = col >= 0 ? hc->sectionLeft(col) : 0;
    // The cell ends where the next section starts, or at the row's right end for the last column.
    // A position past every section gives column -1 and a cell starting at 0.
    const int right = col >= 0 && col + 1 < columnCount() ? hc->sectionLeft(col + 1) : rowRect.right() + 1;
    cell = QRect(left, rowRect.top(), std::max(right - left, 0), rowRect.height());
    return true;
}

void TQVListBox::rowsMouse(QMouseEvent* e, int kind) {
    const QPoint pos = e->position().toPoint();
    if (kind == kMove) {
        // A move to the same position is ignored.
        if (pos.x() == LastMouseX && pos.y() == LastMouseY)
            return;
        LastMouseX = pos.x();
        LastMouseY = pos.y();
    }
    int row = -1, col = -1, dataInx = -1;
    QRect cell;
    const bool over = lookUpCell(pos, row, col, dataInx, cell);
    setMouseIn(over);
    if (!over)
        return;
    // The owner callbacks get coordinates relative to the cell's top-left corner.
    const QPoint rel = pos - cell.topLeft();
    if (kind == kMove && FLBOnMouseMove)
        FLBOnMouseMove(this, e->modifiers(), rel.x(), rel.y(), row, col, dataInx, cell);
    else if (kind == kDown && FLBOnMouseDown)
        FLBOnMouseDown(this, e->button(), e->modifiers(), rel.x(), rel.y(), row, col, dataInx, cell);
    else if (kind == kUp && FLBOnMouseUp)
        FLBOnMouseUp(this, e->button(), e->modifiers(), rel.x(), rel.y(), row, col, dataInx, cell);
}

void TQVListBox::setMouseIn(bool in) {
    // Enter and leave callbacks fire only when the state changes.
    if (in == FMouseIn)
        return;
    FMouseIn = in;
    if (in && FOnMouseEnter)
        FOnMouseEnter(this);
    else if (!in && FOnMouseLeave)
        FOnMouseLeave(this);
}
