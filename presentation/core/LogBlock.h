#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// A text of any size laid out as the log pane shows it, ready to be handed over in one step: split
// at CR LF, CR or LF, tabs shown as blanks up to the next multiple of four, and beyond a limit of
// shown characters only the first part, with a note that says so. The lines are slices of one text
// (the given one when it has no tab), so a block made beside the window is taken over without an
// allocation per line.
class LogBlock {
public:
    LogBlock() = default;
    // The lines of text; beyond maxShownChars characters (line breaks not counted) the lines that
    // still fit whole, and CutNote() names both counts.
    static LogBlock FromText(const QString& text, qsizetype maxShownChars);

    qsizetype LineCount() const { return qsizetype(spans_.size()); }
    // The text of a line, valid as long as the block.
    QStringView Line(qsizetype index) const {
        const Span& s = spans_[std::size_t(index)];
        return QStringView(text_).mid(s.start, s.length);
    }
    // The length of the longest line.
    qsizetype MaxLength() const { return maxLength_; }
    // The line that follows the lines of a cut text; empty when the text is shown in full.
    const QString& CutNote() const { return cutNote_; }

private:
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    QString text_;
    std::vector<Span> spans_;
    qsizetype maxLength_ = 0;
    QString cutNote_;
};
