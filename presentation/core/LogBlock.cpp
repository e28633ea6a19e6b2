#include "LogBlock.h"

#include <algorithm>

namespace {

// A line's text with its tabs as blanks up to the next multiple of four, counted from the line's
// start; startCol is the column of the text's first unit.
QString expanded(QStringView line, qsizetype startCol) {
    QString out;
    out.reserve(line.size());
    for (QChar ch : line) {
        if (ch == QLatin1Char('\t')) {
            do
                out += QLatin1Char(' ');
            while ((startCol + out.size()) % 4 != 0);
        } else {
            out += ch;
        }
    }
    return out;
}

// What a line of UTF-8 bytes shows: where it ends (at CR, LF or the end), its length in UTF-16 units
// with the tabs expanded, its length without expanding them, and whether it is ASCII without a tab.
struct LineMeasure {
    const unsigned char* end = nullptr;
    qsizetype shown = 0;
    qsizetype units = 0;
    bool plain = true;
};

LineMeasure measureLine(const unsigned char* p, const unsigned char* end) {
    LineMeasure m;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (c > '\r' && c < 0x80) { // the common case first: a printable ASCII character
            ++m.units;
            ++m.shown;
            continue;
        }
        if (c == '\r' || c == '\n')
            break;
        if (c < 0x80) {
            ++m.units;
            if (c == '\t') {
                m.plain = false;
                m.shown = (m.shown / 4 + 1) * 4;
            } else {
                ++m.shown;
            }
            continue;
        }
        m.plain = false;
        const int n = ((c & 0xC0) != 0x80) + (c >= 0xF0);
        m.units += n;
        m.shown += n;
    }
    m.end = p;
    return m;
}

// The first part of a line that is maxUnits UTF-16 units long at most, without splitting a
// character: measured as measureLine does, ending where the units run out.
LineMeasure measureLinePart(const unsigned char* p, const unsigned char* end, qsizetype maxUnits) {
    LineMeasure m;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if ((c & 0xC0) == 0x80)
            continue; // the rest of a character already counted
        const int n = c < 0x80 ? 1 : 1 + (c >= 0xF0);
        if (m.units + n > maxUnits)
            break;
        m.units += n;
        if (c == '\t') {
            m.plain = false;
            m.shown = (m.shown / 4 + 1) * 4;
        } else {
            m.plain = m.plain && c < 0x80;
            m.shown += n;
        }
    }
    m.end = p;
    return m;
}

} // namespace

LogBlock LogBlock::fromText(const ReplyText& text, qsizetype maxShownChars) {
    LogBlock block;
    block.utf8_ = text.utf8(); // shared, not copied
    const qsizetype total = block.utf8_.size();
    const auto* data = reinterpret_cast<const unsigned char*>(block.utf8_.constData());
    qsizetype pos = 0;
    qsizetype shown = 0;
    bool cut = false;
    for (;;) {
        const LineMeasure m = measureLine(data + pos, data + total);
        const qsizetype end = m.end - data;
        if (end == total && pos == total && pos != 0)
            break; // the text ended with a line break
        if (shown + m.units > maxShownChars) {
            // The line that crosses the limit shows up to it, so a reply on one long line shows its
            // beginning rather than nothing.
            const LineMeasure part = measureLinePart(data + pos, m.end, maxShownChars - shown);
            if (part.units > 0) {
                block.spans_.push_back(
                    Span{pos, std::uint32_t(part.end - (data + pos)), std::uint32_t(part.shown), part.plain ? 1u : 0u});
                block.maxLength_ = std::max(block.maxLength_, part.shown);
                shown += part.units;
            }
            cut = true;
            break;
        }
        block.spans_.push_back(Span{pos, std::uint32_t(end - pos), std::uint32_t(m.shown), m.plain ? 1u : 0u});
        block.maxLength_ = std::max(block.maxLength_, m.shown);
        shown += m.units;
        if (end == total)
            break;
        pos = end + ((data[end] == '\r' && end + 1 < total && data[end + 1] == '\n') ? 2 : 1);
    }
    if (cut) {
        block.cutNote_ = QStringLiteral("[The pane shows the first %1 of %2 characters of the reply. Export or copy "
                                        "gives the full reply.]")
                             .arg(shown)
                             .arg(utf16Length(block.utf8_.constData(), total));
    }
    return block;
}

QString LogBlock::Line(qsizetype index) const {
    const Span& s = spans_[std::size_t(index)];
    const QString line = QString::fromUtf8(utf8_.constData() + s.start, s.bytes);
    return s.plain ? line : expanded(line, 0);
}

QString LogBlock::linePart(qsizetype index, qsizetype from, qsizetype count) const {
    const Span& s = spans_[std::size_t(index)];
    from = std::clamp<qsizetype>(from, 0, s.length);
    count = std::clamp<qsizetype>(count, 0, s.length - from);
    const char* line = utf8_.constData() + s.start;
    if (s.plain)
        return QString::fromLatin1(line + from, count);
    // The bytes of the characters that reach into the columns asked for, then the columns themselves.
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    qsizetype col = 0;
    qsizetype i = 0;
    qsizetype firstByte = -1;
    qsizetype firstCol = 0;
    for (; i < qsizetype(s.bytes) && col < from + count; ++i) {
        const unsigned char c = p[i];
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype width = c == '\t' ? (col / 4 + 1) * 4 - col : 1 + (c >= 0xF0);
        if (firstByte < 0 && col + width > from) {
            firstByte = i;
            firstCol = col;
        }
        col += width;
    }
    while (i < qsizetype(s.bytes) && (p[i] & 0xC0) == 0x80)
        ++i; // the rest of the last character
    if (firstByte < 0)
        return QString();
    const QString part = expanded(QString::fromUtf8(line + firstByte, i - firstByte), firstCol);
    return part.mid(from - firstCol, count);
}
