/*
 * Shows a log as a scrollable, selectable list of coloured lines in a fixed-width font, drawing
 * only the lines and columns in view. Lines are stored in segments, each a single text or a shared
 * block of lines. A parallel list of absolute start numbers, counted from the first line ever
 * added, lets locate find any line by binary search even after lines are dropped from the front.
 * Every change to the lines bumps a revision, which invalidates the one built line that lineText
 * caches and any search holding line numbers. updateNow paints at once only a few times per burst
 * and leaves the rest to Flush or the event loop.
 */
#include "LogPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
// Blank pixels between the viewport's left edge and column 0.
constexpr int leftMargin = 4;

QColor toQColor(TColor c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

} // namespace

// Maps the colours a log line may ask for to ones readable on the black background, e.g. black to
// teal and navy or blue to cyan; every other colour passes unchanged.
TColor DarkLogColor(TColor c) {
    switch (c) {
    case rgbColor(0, 0, 0):
        return rgbColor(0, 128, 128);
    case rgbColor(255, 0, 0):
        return rgbColor(255, 100, 100);
    case rgbColor(0, 128, 0):
        return rgbColor(40, 255, 40);
    case rgbColor(0, 0, 128):
    case rgbColor(0, 0, 255):
        return rgbColor(0, 255, 255);
    default:
        return c;
    }
}

LogPane::LogPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("RichEdit", true); // the look may replace the background it asks for
    viewport()->setCursor(Qt::IBeamCursor);
    // In a fixed-width font every character has the same advance, which is what lets charWidth_
    // turn columns into pixels and back.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, defaultColor());
    setPalette(p);
    // Computes line height and character width before the first layout, since the scroll ranges
    // and painting divide by them.
    fontChanged();
    // Starts the clock that updateNow's throttling reads.
    sinceRepaint_.start();
}

// Example: segment starts {5, 8, 20} with dropped_ 5 and index 4 give number 9; upper_bound stops
// at 20, so k is 1 and the offset is 1. The index must lie within [0, lineCount_): for an empty
// pane k would wrap below zero.
std::pair<const LogPane::Segment*, qsizetype> LogPane::locate(qsizetype index) const {
    const qsizetype number = dropped_ + index;
    const auto after = std::upper_bound(segmentStart_.begin(), segmentStart_.end(), number);
    const auto k = std::size_t(after - segmentStart_.begin()) - 1;
    return {&segments_[k], number - segmentStart_[k]};
}

QString LogPane::lineAt(qsizetype index) const {
    const auto [segment, offset] = locate(index);
    return segment->line(offset);
}

qsizetype LogPane::lineLength(qsizetype index) const {
    const auto [segment, offset] = locate(index);
    return segment->length(offset);
}

// The checked public form; an index out of range gives an empty string instead of reaching locate.
QString LogPane::Line(int index) const {
    if (index < 0 || index >= lineCount())
        return {};
    return lineAt(index);
}

QColor LogPane::lineColor(int index) const {
    if (index < 0 || index >= lineCount())
        return {};
    return QColor::fromRgb(locate(index).first->color);
}

int LogPane::clientHeight() const {
    return viewport()->height();
}

// Empty segments are never stored, so every stored segment holds at least one line, as locate and
// deleteFirstLine rely on.
void LogPane::pushSegment(Segment segment) {
    const qsizetype count = segment.count();
    if (count == 0)
        return;
    // The absolute number of the segment's first line, counted from the first line ever added.
    segmentStart_.push_back(dropped_ + lineCount_);
    segments_.push_back(std::move(segment));
    lineCount_ += count;
}

void LogPane::push(QString text, QRgb color) {
    // The widest line so far sets the horizontal scroll range.
    maxLength_ = std::max(maxLength_, text.size());
    Segment segment;
    segment.text = std::move(text);
    segment.color = color;
    pushSegment(std::move(segment));
}

// Each appended line scrolls the view to the end, so the pane follows the tail of the log.
void LogPane::appendLine(const QString& text, const QColor& color) {
    push(text, color.rgb());
    updateScrollBars();
    scrollToEnd();
}

void LogPane::appendText(const QString& text, qsizetype maxShownChars) {
    appendBlock(std::make_shared<const LogBlock>(LogBlock::fromText(text, maxShownChars)));
}

void LogPane::appendBlock(std::shared_ptr<const LogBlock> block) {
    if (!block)
        return;
    // A non-empty note from the block is added as a red line of its own, right after the block.
    const QString note = block->cutNote();
    maxLength_ = std::max(maxLength_, block->MaxLength());
    Segment segment;
    segment.block = std::move(block);
    segment.color = defaultColor().rgb();
    pushSegment(std::move(segment));
    if (!note.isEmpty())
        push(note, toQColor(rgbColor(255, 100, 100)).rgb());
    updateScrollBars();
    scrollToEnd();
}

// Dropping the front line keeps the segment starts absolute, so no other segment's start has to
// move.
void LogPane::deleteFirstLine() {
    if (lineCount_ == 0)
        return;
    // Read before removal, to tell afterwards whether the widest line may have gone.
    const qsizetype removedLength = lineLength(0);
    Segment& front = segments_.front();
    // A segment with lines left only skips its first one; otherwise it goes whole.
    if (front.count() > 1) {
        ++front.first;
        ++segmentStart_.front();
    } else {
        segments_.pop_front();
        segmentStart_.pop_front();
    }
    ++dropped_;
    --lineCount_;
    auto shift = [](TextPos& p) {
        if (p.line > 0)
            --p.line;
        else
            p.col = 0;
    };
    shift(anchor_);
    shift(caret_);
    // Invalidates the cached built line and tells a running search that its line numbers are
    // stale.
    ++revision_;
    if (removedLength >= maxLength_) {
        // The longest line may have gone: the scroll range follows the lines still there.
        maxLength_ = 0;
        // An untrimmed block gives its MaxLength at once; a trimmed one is scanned line by line,
        // since its MaxLength may come from a dropped line.
        for (const Segment& segment : segments_) {
            if (segment.block && segment.first == 0) {
                maxLength_ = std::max(maxLength_, segment.block->MaxLength());
                continue;
            }
            for (qsizetype i = 0; i < segment.count(); ++i)
                maxLength_ = std::max(maxLength_, segment.length(i));
        }
    }
    updateScrollBars();
    viewport()->update();
}

// Also resets dropped_, so absolute numbering starts again from zero.
void LogPane::clearAll() {
    segments_.clear();
    segmentStart_.clear();
    dropped_ = 0;
    lineCount_ = 0;
    maxLength_ = 0;
    anchor_ = caret_ = TextPos{};
    ++revision_;
    updateScrollBars();
    viewport()->update();
}

// Unlike appending, a new set of lines is shown from the top.
void LogPane::setLines(std::vector<QString> lines, const QColor& color) {
    clearAll();
    const QRgb rgb = color.rgb();
    for (QString& line : lines)
        push(std::move(line), rgb);
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// A plain segment returns a view into its own text; a block line is built into madeLine_, so that
// view holds only until the next call for another block line.
QStringView LogPane::lineText(qsizetype index) const {
    if (index < 0 || index >= lineCount_)
        return {};
    const auto [segment, offset] = locate(index);
    if (!segment->block)
        return segment->text;
    // The built line is reused only for the same index at the same revision, since deleteFirstLine
    // and clearAll renumber the lines.
    if (index != madeIndex_ || revision_ != madeRevision_) {
        madeLine_ = segment->line(offset);
        madeIndex_ = index;
        madeRevision_ = revision_;
    }
    return madeLine_;
}

// Frees the cached built line; the next lineText call builds it anew.
void LogPane::dropLineText() const {
    madeLine_ = QString();
    madeIndex_ = -1;
}

// The vertical scroll position counts whole lines, so it is the index of the top line.
int LogPane::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

TextPlace LogPane::selectionStart() const {
    const TextPos p = selection().first;
    return TextPlace{p.line, p.col};
}

// Only the line is checked; the column and length are taken as given.
void LogPane::select(TextPlace from, qsizetype length) {
    if (from.line < 0 || from.line >= lineCount())
        return;
    anchor_ = TextPos{from.line, from.col};
    caret_ = TextPos{from.line, from.col + length};
    // Out of view, the line comes to the middle; the columns come in view with room on their left.
    QScrollBar* v = verticalScrollBar();
    const int visibleLines = std::max(1, viewport()->height() / lineHeight_);
    if (from.line < v->value() || from.line >= v->value() + visibleLines)
        v->setValue(int(from.line) - visibleLines / 2);
    QScrollBar* h = horizontalScrollBar();
    // Example: charWidth_ 8 and column 200 give left 1604; in an 800-pixel viewport the view
    // scrolls to 1337, leaving a third of it to the match's left.
    const qint64 left = leftMargin + qint64(qreal(from.col) * charWidth_);
    const qint64 right = left + qint64(qreal(length) * charWidth_);
    if (left < h->value() || right > h->value() + viewport()->width())
        h->setValue(int(std::clamp<qint64>(left - viewport()->width() / 3, 0, h->maximum())));
    viewport()->update();
}

// Within a burst the first kImmediateRepaintsPerBurst calls repaint at once; later ones only
// schedule a coalesced update and mark it pending for Flush. The burst counter resets once
// kRepaintIntervalMs pass after the last immediate repaint.
void LogPane::updateNow() {
    if (sinceRepaint_.elapsed() >= kRepaintIntervalMs)
        burstRepaints_ = 0;
    if (burstRepaints_ < kImmediateRepaintsPerBurst || sinceRepaint_.elapsed() >= kRepaintIntervalMs) {
        ++burstRepaints_;
        pendingPaint_ = false;
        viewport()->repaint();
        sinceRepaint_.restart();
    } else {
        pendingPaint_ = true;
        viewport()->update();
    }
}

// Performs a repaint that updateNow deferred, at once.
void LogPane::Flush() {
    if (!pendingPaint_)
        return;
    pendingPaint_ = false;
    viewport()->repaint();
    sinceRepaint_.restart();
}

void LogPane::fontChanged() {
    const QFontMetrics fm(font());
    // At least 1, since visible-line counts and posAt divide by it.
    lineHeight_ = std::max(1, fm.lineSpacing());
    // The advance as the text is laid out, fractions included: a whole-pixel figure would drift from
    // the drawn text along a long line, and selections with it.
    charWidth_ = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
    // The ascent puts each line's baseline below its top edge.
    ascent_ = fm.ascent();
    updateScrollBars();
}

void LogPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        fontChanged();
    QAbstractScrollArea::changeEvent(event);
}

void LogPane::updateScrollBars() {
    // Example: 100 lines with 30 in view give a vertical range of 0 to 70, so the last page fills
    // the view.
    const int visibleLines = std::max(1, viewport()->height() / lineHeight_);
    verticalScrollBar()->setPageStep(visibleLines);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visibleLines));
    // Pixels are computed in 64 bits and the range clamped to INT_MAX/2, so a very long line
    // cannot overflow the int range.
    const qint64 contentWidth = qint64(qreal(maxLength_) * charWidth_) + 2 * leftMargin;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(charWidth_ * 4));
    horizontalScrollBar()->setRange(0, int(std::clamp<qint64>(contentWidth - viewport()->width(), 0, INT_MAX / 2)));
}

void LogPane::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void LogPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Read before the ranges change, so a view that followed the tail keeps following it after the
    // resize.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    updateScrollBars();
    if (atEnd)
        scrollToEnd();
}

// Only lines from the top visible one down to the viewport's bottom are drawn, each cut to the
// columns in view.
void LogPane::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    const int first = verticalScrollBar()->value();
    const int xOffset = horizontalScrollBar()->value();
    const int firstCol = int(std::max(0, xOffset - leftMargin) / charWidth_);
    // Two extra columns cover the partly visible characters at both edges.
    const int cols = int(viewport()->width() / charWidth_) + 2;
    // The left edge of a column on screen.
    const auto colX = [&](qsizetype col) { return leftMargin + qreal(col) * charWidth_ - xOffset; };
    const auto [selStart, selEnd] = selection();
    const bool selecting = hasSelection();
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);

    int y = 0;
    for (int i = first; i < lineCount() && y < viewport()->height(); ++i, y += lineHeight_) {
        const auto [segment, offset] = locate(i);
        const QColor color = QColor::fromRgb(segment->color);
        const QPointF at(colX(firstCol), y + ascent_);
        const QString part = segment->part(offset, firstCol, cols);
        if (selecting && i >= selStart.line && i <= selEnd.line) {
            const qsizetype from = (i == selStart.line) ? selStart.col : 0;
            // On every selected line but the last the highlight runs one cell past the text,
            // marking the line break that a copy includes.
            const qsizetype to = (i == selEnd.line) ? selEnd.col : segment->length(offset) + 1;
            const qreal left = std::max<qreal>(colX(from), 0);
            const qreal right = std::min<qreal>(colX(to), viewport()->width());
            if (right > left)
                painter.fillRect(QRectF(left, y, right - left, lineHeight_), highlight);
            painter.setPen(color);
            painter.drawText(at, part);
            // The selected columns again in the highlighted text colour.
            const qsizetype a = std::max<qsizetype>(from, firstCol);
            const qsizetype b = std::min<qsizetype>(to, firstCol + cols);
            if (b > a) {
                painter.fillRect(QRectF(colX(a), y, qreal(b - a) * charWidth_, lineHeight_), highlight);
                painter.setPen(highlightedText);
                painter.drawText(QPointF(colX(a), y + ascent_), segment->part(offset, a, b - a));
            }
        } else {
            painter.setPen(color);
            painter.drawText(at, part);
        }
    }
}

// Clicks outside the lines clamp to the first or last line and to the line's length.
LogPane::TextPos LogPane::posAt(const QPoint& p) const {
    if (lineCount_ == 0)
        return {};
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + p.y() / lineHeight_, 0, lineCount() - 1);
    const int x = p.x() + horizontalScrollBar()->value() - leftMargin;
    // Adding half a character rounds to the nearest column boundary, so a click on a character's
    // right half puts the position after it.
    const qsizetype col = std::clamp<qsizetype>(qsizetype((x + charWidth_ / 2) / charWidth_), 0, lineLength(line));
    return TextPos{line, col};
}

std::pair<LogPane::TextPos, LogPane::TextPos> LogPane::selection() const {
    // Ordered so that first is the earlier position, whichever way the selection was made.
    return anchor_ < caret_ ? std::pair{anchor_, caret_} : std::pair{caret_, anchor_};
}

QString LogPane::selectedText() const {
    if (!hasSelection() || lineCount_ == 0)
        return {};
    const auto [from, to] = selection();
    QString out;
    // The bound on lineCount() keeps a selection ending past the last line from reading beyond it.
    for (qsizetype i = from.line; i <= to.line && i < lineCount(); ++i) {
        const QString text = lineAt(i);
        const qsizetype a = (i == from.line) ? from.col : 0;
        const qsizetype b = (i == to.line) ? to.col : text.size();
        out += QStringView(text).mid(a, b - a);
        if (i != to.line)
            out += QLatin1Char('\n');
    }
    return out;
}

void LogPane::selectAll() {
    if (lineCount_ == 0)
        return;
    anchor_ = TextPos{0, 0};
    // The caret goes after the last character of the last line.
    caret_ = TextPos{lineCount() - 1, lineLength(lineCount_ - 1)};
    viewport()->update();
}

void LogPane::copySelection() const {
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    caret_ = posAt(event->position().toPoint());
    // Shift-click keeps the anchor, extending the selection to the click.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = caret_;
    viewport()->update();
}

void LogPane::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = event->position().toPoint();
    // Dragging above or below the viewport scrolls one line per move event.
    if (p.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (p.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    caret_ = posAt(p);
    viewport()->update();
}

void LogPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineCount_ == 0)
        return;
    // The whole line: log lines are read and copied as a whole.
    const TextPos p = posAt(event->position().toPoint());
    anchor_ = TextPos{p.line, 0};
    caret_ = TextPos{p.line, lineLength(p.line)};
    viewport()->update();
}

void LogPane::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QScrollBar* v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home:
        // Ctrl moves to the top or bottom; plain Home and End scroll to the left or right edge.
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(0);
        else
            horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(v->maximum());
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    // Other keys, such as the arrows and page keys, scroll through the base class.
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, &LogPane::copySelection);
    // Copy is offered only with a selection, Select All only with lines.
    copy->setEnabled(hasSelection());
    menu.addAction(tr("Select &All"), this, &LogPane::selectAll)->setEnabled(lineCount_ != 0);
    menu.exec(event->globalPos());
}

// Appends one line with control characters filtered and its colour mapped by DarkLogColor. With
// limitlines the pane keeps only what fits its height at 14 pixels a line: at a height of 280,
// maxLines is 20 and lines are dropped from the front until 19 remain. DoUpdate repaints through
// updateNow's throttling.
void ColLog(LogPane* LB, const QString& s, TColor col, bool DoUpdate, bool limitlines) {
    LB->appendLine(filterControlChars(s), toQColor(DarkLogColor(col)));
    if (limitlines) {
        const int h = std::max(LB->clientHeight(), 26);
        const int maxLines = h / 14;
        while (LB->lineCount() > 0 && LB->lineCount() >= maxLines)
            LB->deleteFirstLine();
    }
    if (DoUpdate)
        LB->updateNow();
}
