/*
 * Lays out a JSON text, or any text, as indented lines in one pass over its characters.
 * indentJsonLines copies strings as they stand, drops blanks and drives an Indenter, which holds
 * the finished lines, the line being built and the nesting depth. Brackets change the depth and
 * commas end lines. take must come last, since it moves the lines out.
 */
#include "JsonIndent.h"

namespace {
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isStructural(QChar c) {
    return c == u'{' || c == u'}' || c == u'[' || c == u']' || c == u',' || c == u':';
}

class Indenter {
public:
    void newLine(bool indent = true) {
        lines_.push_back(std::move(line_));
        // A line break inside a string passes false, so the string's text goes on without an
        // indent.
        line_ = indent ? QString(4 * depth_, u' ') : QString();
    }
    void open(QChar c) {
        line_ += c;
        ++depth_;
        newLine();
    }
    void close(QChar c) {
        // Clamping keeps the depth at zero or more when a text has more closers than openers, as
        // "]]" does.
        depth_ = std::max(0, depth_ - 1);
        // The line holds only the indent when the close follows a comma's line break; otherwise it
        // follows a value on its own line.
        if (!line_.trimmed().isEmpty())
            newLine();
        else
            line_ = QString(4 * depth_, u' ');
        line_ += c;
    }
    QString& line() { return line_; }
    std::vector<QString> take() {
        // A last line of only indent is dropped, but at least one line is always returned, so an
        // empty text gives one empty line.
        if (!line_.trimmed().isEmpty() || lines_.empty())
            lines_.push_back(std::move(line_));
        return std::move(lines_);
    }

private:
    std::vector<QString> lines_;
    QString line_;
    int depth_ = 0;
};
} // namespace

std::vector<QString> indentJsonLines(QStringView json, const std::atomic<bool>* cancel) {
    Indenter out;
    const qsizetype n = json.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The flag is read once every 65,536 characters.
        if (cancel && (i & 0xFFFF) == 0 && cancel->load(std::memory_order_relaxed))
            break;
        const QChar c = json[i];
        if (c == u'"') {
            // A string as it is, up to its closing quote.
            out.line() += c;
            for (++i; i < n; ++i) {
                const QChar s = json[i];
                if (s == u'\r' || s == u'\n') {
                    if (s == u'\r' && i + 1 < n && json[i + 1] == u'\n')
                        ++i;
                    out.newLine(false);
                    continue;
                }
                out.line() += s;
                // The escaped character is copied at once, so \" does not end the string; a
                // backslash before a line break still lets the break start a new line.
                if (s == u'\\' && i + 1 < n && json[i + 1] != u'\r' && json[i + 1] != u'\n')
                    out.line() += json[++i];
                else if (s == u'"')
                    break;
            }
            continue;
        }
        if (isBlank(c)) {
            // Blanks go, but one stays between two words of a text that is not JSON.
            qsizetype j = i + 1;
            while (j < n && isBlank(json[j]))
                ++j;
            const QString& line = out.line();
            // "a  b" keeps one blank ("a b"), while "1 ,2" loses it because a comma follows.
            if (j < n && !line.isEmpty() && !isBlank(line.back()) && !isStructural(line.back()) &&
                !isStructural(json[j]))
                out.line() += u' ';
            i = j - 1;
            continue;
        }
        if (c == u'{' || c == u'[') {
            qsizetype j = i + 1;
            while (j < n && isBlank(json[j]))
                ++j;
            // "{ }" stays on the current line as "{}" and opens no level.
            if (j < n && json[j] == (c == u'{' ? u'}' : u']')) {
                out.line() += c;
                out.line() += json[j];
                i = j;
            } else {
                out.open(c);
            }
        } else if (c == u'}' || c == u']') {
            out.close(c);
        } else if (c == u',') {
            out.line() += c;
            out.newLine();
        } else if (c == u':') {
            out.line() += QStringLiteral(": ");
        } else {
            out.line() += c;
        }
    }
    return out.take();
}
