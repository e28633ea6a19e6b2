#include "LogBlock.h"

#include <algorithm>

namespace {

// Appends a line with its tabs as blanks up to the next multiple of four, counted from the line's start.
void AppendExpanded(QString& out, QStringView line) {
    const qsizetype lineStart = out.size();
    for (QChar ch : line) {
        if (ch == QLatin1Char('\t')) {
            do
                out += QLatin1Char(' ');
            while ((out.size() - lineStart) % 4 != 0);
        } else {
            out += ch;
        }
    }
}

} // namespace

LogBlock LogBlock::FromText(const QString& text, qsizetype maxShownChars) {
    LogBlock block;
    const qsizetype total = text.size();
    const QChar* data = text.constData();
    qsizetype pos = 0;
    qsizetype shown = 0;
    bool cut = false;
    for (;;) {
        qsizetype end = pos;
        while (end < total && data[end] != QLatin1Char('\r') && data[end] != QLatin1Char('\n'))
            ++end;
        if (end == total && pos == total && pos != 0)
            break; // the text ended with a line break
        if (shown + (end - pos) > maxShownChars) {
            cut = true;
            break;
        }
        block.spans_.push_back(Span{pos, end - pos});
        shown += end - pos;
        if (end == total)
            break;
        pos = end + ((data[end] == QLatin1Char('\r') && end + 1 < total && data[end + 1] == QLatin1Char('\n')) ? 2 : 1);
    }
    const Span last = block.spans_.empty() ? Span{0, 0} : block.spans_.back();
    const qsizetype shownEnd = last.start + last.length;
    if (QStringView(text).left(shownEnd).contains(QLatin1Char('\t'))) {
        // The lines with their tabs expanded, one after the other in a text of their own.
        QString expanded;
        expanded.reserve(shown + shown / 8);
        for (Span& s : block.spans_) {
            const qsizetype start = expanded.size();
            AppendExpanded(expanded, QStringView(text).mid(s.start, s.length));
            s = Span{start, expanded.size() - start};
        }
        block.text_ = std::move(expanded);
    } else {
        block.text_ = text; // shared, not copied
    }
    for (const Span& s : block.spans_)
        block.maxLength_ = std::max(block.maxLength_, s.length);
    if (cut) {
        block.cutNote_ = QStringLiteral("[The pane shows the first %1 of %2 characters of the reply. Export or copy "
                                        "gives the full reply.]")
                             .arg(shown)
                             .arg(total);
    }
    return block;
}
