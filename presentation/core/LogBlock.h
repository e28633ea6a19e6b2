#pragma once

#include "ReplyText.h"

#include <QString>
#include <cstdint>
#include <vector>

// A text of any size laid out as the log pane shows it, ready to be handed over in one step: split
// at CR LF, CR or LF, tabs shown as blanks up to the next multiple of four, and beyond a limit of
// shown characters only the first part (the line that crosses the limit cut there), with a note
// that says so. The block keeps the text's UTF-8 bytes (shared, not copied) and where each line lies
// in them; a line's text is made when asked for, so only the lines drawn ever exist as UTF-16.
// Lengths and columns count UTF-16 units, as a QString of the line would.
class LogBlock {
public:
    LogBlock() = default;
    // The lines of text; beyond maxShownChars characters (line breaks not counted) the first
    // maxShownChars of them, the line that crosses the limit in part, and cutNote() names both counts.
    static LogBlock fromText(const ReplyText& text, qsizetype maxShownChars);

    qsizetype lineCount() const { return qsizetype(spans_.size()); }
    // The text of a line as shown (tabs expanded), made at each call.
    QString Line(qsizetype index) const;
    // Up to count units of a line's shown text from column from on, without making the rest of it.
    QString linePart(qsizetype index, qsizetype from, qsizetype count) const;
    // The length of a line as shown.
    qsizetype lineLength(qsizetype index) const { return spans_[std::size_t(index)].length; }
    // The length of the longest line.
    qsizetype MaxLength() const { return maxLength_; }
    // The line that follows the lines of a cut text; empty when the text is shown in full.
    const QString& cutNote() const { return cutNote_; }

private:
    struct Span {
        qsizetype start;     // the first byte
        std::uint32_t bytes; // a shown line has at most 64 million characters, 4 bytes each
        std::uint32_t length : 31;
        std::uint32_t plain : 1; // ASCII without tabs: a column is a byte
    };
    QByteArray utf8_;
    std::vector<Span> spans_;
    qsizetype maxLength_ = 0;
    QString cutNote_;
};
