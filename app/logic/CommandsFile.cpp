#include "CommandsFile.h"

#include "Ansi.h"
#include "ReplacedFile.h"

#include <QFile>
#include <QStringDecoder>
#include <vector>

QStringList splitCommandLines(const QString& text) {
    QString t = text;
    // CR LF is turned into LF before lone CRs are, otherwise each CR LF would count as two line
    // ends. For example, "a\r\nb\r\n" becomes "a\nb\n", which splits into "a", "b" and "". The
    // trailing empty entry is then dropped, leaving two lines; an empty text gives no lines.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break after the last line
    return lines;
}

namespace {

// Groups whose text is not part of the document.
bool isHiddenDestination(const QByteArray& word) {
    // Matched against the control word's letters only, so "\fonttbl" and "\info" hide their group,
    // but a word that only begins with one of these names does not.
    static const char* const names[] = {
        "fonttbl", "colortbl", "stylesheet", "info",         "pict",      "header",    "footer",
        "headerl", "headerr",  "footerl",    "footerr",      "generator", "listtable", "listoverridetable",
        "rsidtbl", "xmlnstbl", "themedata",  "latentstyles", "datastore", "object",    "field",
        "fldinst", "filetbl",  "revtbl"};
    for (const char* n : names) {
        if (word == n)
            return true;
    }
    return false;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the text of an RTF document: groups, plain characters, control symbols and control words.
class RtfReader {
public:
    explicit RtfReader(const QByteArray& rtf) : rtf_(rtf), n_(rtf.size()) {}

    QString read() {
        while (i_ < n_) {
            // Line breaks in RTF source are formatting only; text line ends come only from \par
            // and \line. A lone backslash at the very end stops the scan.
            const char c = rtf_[i_];
            if (c == '{')
                openGroup();
            else if (c == '}')
                closeGroup();
            else if (c == '\r' || c == '\n')
                ++i_;
            else if (c != '\\')
                plainChar(c);
            else if (i_ + 1 >= n_)
                break;
            else if (isLetter(rtf_[i_ + 1]))
                controlWord();
            else
                controlSymbol();
        }
        flushAnsi();
        return out_;
    }

private:
    struct Group {
        bool hidden = false;
        int uc = 1; // characters that stand in for a \u character
    };

    void flushAnsi() {
        if (!pendingAnsi_.isEmpty()) {
            // Collected bytes are decoded in one call to fromAnsi. They are dropped when the
            // current group is hidden, which is why every change of group or of hidden state
            // flushes them first.
            if (!stack_.back().hidden)
                out_ += fromAnsi(pendingAnsi_);
            pendingAnsi_.clear();
        }
    }

    void emitText(const QString& s) {
        flushAnsi();
        if (!stack_.back().hidden)
            out_ += s;
    }

    // A byte of text, unless it is a fallback character of a \u character.
    void ansiChar(char c) {
        if (skipChars_ > 0)
            --skipChars_;
        else
            pendingAnsi_ += c;
    }

    void openGroup() {
        flushAnsi();
        // A new group starts as a copy of the enclosing one, so it inherits hidden and uc. A "{\*"
        // group is hidden whatever its word is. Pending fallback skipping ends at any brace.
        stack_.push_back(stack_.back());
        skipChars_ = 0;
        ++i_;
        if (i_ + 1 < n_ && rtf_[i_] == '\\' && rtf_[i_ + 1] == '*')
            stack_.back().hidden = true;
    }

    void closeGroup() {
        flushAnsi();
        // The bottom group is never popped, so unmatched closing braces leave the reader with a
        // valid current state.
        if (stack_.size() > 1)
            stack_.pop_back();
        skipChars_ = 0;
        ++i_;
    }

    void plainChar(char c) {
        ansiChar(c);
        ++i_;
    }

    // A backslash and one character that is not a letter.
    void controlSymbol() {
        const char next = rtf_[i_ + 1];
        if (next == '\\' || next == '{' || next == '}') {
            ansiChar(next);
            i_ += 2;
        } else if (next == '\'') {
            // A \' with two hex digits becomes one ANSI byte, for example \'e9 is byte 0xE9.
            // Without valid digits the four characters are still passed over and no byte is added.
            if (i_ + 3 < n_ && isHex(rtf_[i_ + 2]) && isHex(rtf_[i_ + 3]))
                ansiChar(char(QByteArray(rtf_.constData() + i_ + 2, 2).toInt(nullptr, 16)));
            i_ += 4;
        } else if (next == '~') {
            emitText(QString(QChar(0xA0)));
            i_ += 2;
        } else {
            i_ += 2; // other control symbols (\-, \_, \*, ...)
        }
    }

    // A backslash, letters, an optional number and an optional delimiting blank.
    void controlWord() {
        qsizetype j = i_ + 1;
        while (j < n_ && isLetter(rtf_[j]))
            ++j;
        const QByteArray word = rtf_.mid(i_ + 1, j - i_ - 1);
        bool hasParam = false;
        qsizetype k = j;
        if (k < n_ && (rtf_[k] == '-' || (rtf_[k] >= '0' && rtf_[k] <= '9'))) {
            ++k;
            while (k < n_ && rtf_[k] >= '0' && rtf_[k] <= '9')
                ++k;
            hasParam = true;
        }
        const int param = hasParam ? rtf_.mid(j, k - j).toInt() : 0;
        if (k < n_ && rtf_[k] == ' ')
            ++k; // the delimiting blank belongs to the word
        i_ = k;

        if (word == "par" || word == "line") {
            emitText(QStringLiteral("\n"));
        } else if (word == "tab") {
            emitText(QStringLiteral("\t"));
        } else if (word == "u" && hasParam) {
            // RTF writes code units above 32767 as negative numbers. Adding 65536 restores them:
            // -255 + 65536 = 65281, U+FF01. The current group's uc sets how many following
            // characters to skip, here the "?".
            emitText(QString(QChar(char16_t(param < 0 ? param + 65536 : param))));
            skipChars_ = stack_.back().uc;
        } else if (word == "uc" && hasParam) {
            stack_.back().uc = std::max(0, param);
        } else if (isHiddenDestination(word)) {
            flushAnsi();
            stack_.back().hidden = true;
        }
    }

    const QByteArray& rtf_;
    const qsizetype n_;
    qsizetype i_ = 0;
    std::vector<Group> stack_{Group{}};
    QString out_;
    QByteArray pendingAnsi_; // \'hh bytes, decoded together
    int skipChars_ = 0;      // fallback characters after \u still to skip
};
} // namespace

bool looksLikeRtf(const QByteArray& content) {
    return content.startsWith("{\\rtf");
}

QString rtfToPlainText(const QByteArray& rtf) {
    return RtfReader(rtf).read();
}

QStringList commandsFromBytes(const QByteArray& content) {
    if (looksLikeRtf(content))
        return splitCommandLines(rtfToPlainText(content));
    // Stateless decoding of the whole content at once; any invalid UTF-8 sequence sets hasError,
    // and the text is then decoded again as ANSI from the same bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(content);
    if (utf8.hasError())
        text = fromAnsi(content);
    return splitCommandLines(text);
}

QByteArray commandsToRtf(const QStringList& lines) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
                     "\\uc1\\pard\\b\\f0\\fs17 ";
    for (const QString& line : lines) {
        for (QChar ch : line) {
            const char16_t u = ch.unicode();
            // Backslash and braces are escaped so that the reader takes them as text and not as
            // control words or groups.
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u >= 32 && u < 128) {
                out += char(u);
            } else {
                const QByteArray ansi = toAnsi(QString(ch));
                if (u >= 128 && ansi != "?") {
                    out += "\\'" + ansi.toHex();
                } else {
                    out += "\\u" + QByteArray::number(qint16(u)) + '?';
                }
            }
        }
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

bool readCommandsFile(const QString& path, QStringList& lines) {
    QFile file(path);
    // lines is assigned only after a successful open; a missing or unreadable file leaves it as it
    // was.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    lines = commandsFromBytes(file.readAll());
    return true;
}

void writeCommandsFile(const QString& path, const QStringList& lines) {
    const QByteArray rtf = commandsToRtf(lines);
    writeReplacedFile(path, std::string_view(rtf.constData(), std::size_t(rtf.size())));
}
