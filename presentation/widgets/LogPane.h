#pragma once

#include "LogBlock.h"
#include "LogText.h"
#include "TextSearch.h"
#include "Types.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

// Maps the classic dark-on-light colours to ones readable on the dark pane: black to teal, red to
// (255,100,100), green to (40,255,40), navy and blue to aqua. Every other colour stays.
TColor DarkLogColor(TColor c);

// The coloured log pane: one coloured line per entry, newest at the bottom and kept in view. A line
// is never recoloured once added. The text is drawn in a fixed-pitch font and only the visible part
// of the visible lines is drawn, so appending stays cheap however long the log or a line grows.
// The user can select text with mouse or keyboard and copy it (Ctrl+C, context menu).
class LogPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogPane(QWidget* parent = nullptr);

    // The number of lines added and not yet removed (an empty pane has none).
    int lineCount() const { return int(lineCount_); }
    QString Line(int index) const;
    // The colour the line is shown in.
    QColor lineColor(int index) const;
    // The height of the area that shows text, in pixels.
    int clientHeight() const;
    int lineHeight() const { return lineHeight_; }

    // Appends one line as it is, in the given colour.
    void appendLine(const QString& text, const QColor& color);
    // Appends a text of any size, split at CR LF, CR or LF, in the pane's default colour; tabs are
    // shown as blanks up to the next multiple of four. Beyond maxShownChars the pane shows the first
    // part only and says so in a last line; the caller keeps the full text.
    void appendText(const QString& text, qsizetype maxShownChars = kMaxShownChars);
    // Appends the lines of a block in the pane's default colour, and its note in red when it has one.
    // The pane keeps the block itself: however many lines it has, this takes no time to speak of.
    void appendBlock(std::shared_ptr<const LogBlock> block);
    void deleteFirstLine();
    void clearAll();
    // Replaces the whole text by the given lines, as they are, in one colour.
    void setLines(std::vector<QString> lines, const QColor& color);
    // The text of a line, valid until the pane changes or the next call; a line of a block is made
    // for it and kept until then (dropLineText lets it go).
    QStringView lineText(qsizetype index) const;
    void dropLineText() const;
    // Counts the changes that move or drop lines (Clear, deleteFirstLine, setLines); appending
    // leaves it, so a search over the lines held can tell when they went.
    quint64 revision() const { return revision_; }
    int firstVisibleLine() const;

    // Repaints now: at once for the first few lines of a burst, then at most every kRepaintIntervalMs
    // (deferring the rest to the next paint), so that a burst of thousands of lines does not freeze
    // the window while a line logged on its own is painted before a blocking call that follows it.
    void updateNow();
    // Paints a deferred update at once (before a blocking call).
    void Flush();

    QString selectedText() const;
    bool HasSelection() const { return hasSelection(); }
    // Where the selection starts (or the caret is, without one).
    TextPlace selectionStart() const;
    // Selects length characters from a place and scrolls them into view.
    void select(TextPlace from, qsizetype length);
    void selectAll();
    void copySelection() const;

    static constexpr qsizetype kMaxShownChars = 64'000'000;
    static constexpr int kRepaintIntervalMs = 40;
    static constexpr int kImmediateRepaintsPerBurst = 8;

    // The default text colour, yellow.
    static QColor defaultColor() { return QColor(255, 255, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Consecutive lines: one line of its own, or the lines of a block from its line first on.
    struct Segment {
        std::shared_ptr<const LogBlock> block; // null for a line of its own
        QString text;                          // the line of its own
        QRgb color = 0;
        qsizetype first = 0;
        qsizetype count() const { return block ? block->lineCount() - first : 1; }
        QString line(qsizetype offset) const { return block ? block->Line(first + offset) : text; }
        qsizetype length(qsizetype offset) const { return block ? block->lineLength(first + offset) : text.size(); }
        // Up to count columns from column from on, without making the rest of a block's line.
        QString part(qsizetype offset, qsizetype from, qsizetype count) const {
            return block ? block->linePart(first + offset, from, count) : text.mid(from, count);
        }
    };
    struct TextPos {
        qsizetype line = 0;
        qsizetype col = 0;
        bool operator<(const TextPos& o) const { return line < o.line || (line == o.line && col < o.col); }
        bool operator==(const TextPos& o) const { return line == o.line && col == o.col; }
    };

    void push(QString text, QRgb color);
    void pushSegment(Segment segment);
    // The segment that holds a line, and the line's place in it.
    std::pair<const Segment*, qsizetype> locate(qsizetype index) const;
    QString lineAt(qsizetype index) const;
    qsizetype lineLength(qsizetype index) const;
    void updateScrollBars();
    void scrollToEnd();
    void fontChanged();
    TextPos posAt(const QPoint& p) const;
    std::pair<TextPos, TextPos> selection() const;
    bool hasSelection() const { return !(anchor_ == caret_); }

    std::deque<Segment> segments_;
    // The number of each segment's first line, counted from the first line the pane ever held.
    std::deque<qsizetype> segmentStart_;
    qsizetype dropped_ = 0; // lines deleted from the front
    qsizetype lineCount_ = 0;
    qsizetype maxLength_ = 0;
    int lineHeight_ = 14;
    qreal charWidth_ = 7;
    int ascent_ = 11;
    TextPos anchor_;
    TextPos caret_;
    QElapsedTimer sinceRepaint_;
    int burstRepaints_ = 0;
    bool pendingPaint_ = false;
    quint64 revision_ = 0;
    // The block line lineText made last, while the lines stay as they were.
    mutable QString madeLine_;
    mutable qsizetype madeIndex_ = -1;
    mutable quint64 madeRevision_ = 0;
};

// Appends s to LB as one new line in the colour DarkLogColor gives for col; control characters
// (below 32) become "|" first. limitlines trims the oldest lines so that fewer than
// max(client height, 26) / 14 remain; DoUpdate repaints the pane before returning.
void ColLog(LogPane* LB, const QString& s, TColor col, bool DoUpdate, bool limitlines);
