#include "CommandsFile.h"

#include "Ansi.h"
#include "ReplacedFile.h"

#include <QFile>
#include <QStringDecoder>
#include <vector>

QStringList SplitCommandLines(const QString& text) {
    QString t = text;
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
} // namespace

bool LooksLikeRtf(const QByteArray& content) {
    return content.startsWith("{\\rtf");
}

QString RtfToPlainText(const QByteArray& rtf) {
    struct Group {
        bool hidden = false;
        int uc = 1; // characters that stand in for a \u character
    };
    std::vector<Group> stack{Group{}};
    QString out;
    QByteArray pendingAnsi; // \'hh bytes, decoded together
    int skipChars = 0;      // fallback characters after \u still to skip
    const qsizetype n = rtf.size();

    auto flushAnsi = [&] {
        if (!pendingAnsi.isEmpty()) {
            if (!stack.back().hidden)
                out += FromAnsi(pendingAnsi);
            pendingAnsi.clear();
        }
    };
    auto emitText = [&](const QString& s) {
        flushAnsi();
        if (!stack.back().hidden)
            out += s;
    };

    for (qsizetype i = 0; i < n;) {
        const char c = rtf[i];
        if (c == '{') {
            flushAnsi();
            stack.push_back(stack.back());
            skipChars = 0;
            ++i;
            if (i + 1 < n && rtf[i] == '\\' && rtf[i + 1] == '*')
                stack.back().hidden = true;
            continue;
        }
        if (c == '}') {
            flushAnsi();
            if (stack.size() > 1)
                stack.pop_back();
            skipChars = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipChars > 0) {
                --skipChars;
            } else {
                pendingAnsi += c;
            }
            ++i;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= n)
            break;
        const char next = rtf[i + 1];
        if (next == '\\' || next == '{' || next == '}') {
            if (skipChars > 0)
                --skipChars;
            else
                pendingAnsi += next;
            i += 2;
            continue;
        }
        if (next == '\'') {
            if (i + 3 < n && isHex(rtf[i + 2]) && isHex(rtf[i + 3])) {
                if (skipChars > 0)
                    --skipChars;
                else
                    pendingAnsi += char(QByteArray(rtf.constData() + i + 2, 2).toInt(nullptr, 16));
            }
            i += 4;
            continue;
        }
        if (next == '~') {
            emitText(QString(QChar(0xA0)));
            i += 2;
            continue;
        }
        if (!((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) {
            i += 2; // other control symbols (\-, \_, \*, ...)
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        bool hasParam = false;
        qsizetype k = j;
        if (k < n && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) {
            ++k;
            while (k < n && rtf[k] >= '0' && rtf[k] <= '9')
                ++k;
            hasParam = true;
        }
        const int param = hasParam ? rtf.mid(j, k - j).toInt() : 0;
        if (k < n && rtf[k] == ' ')
            ++k; // the delimiting blank belongs to the word
        i = k;

        if (word == "par" || word == "line") {
            emitText(QStringLiteral("\n"));
        } else if (word == "tab") {
            emitText(QStringLiteral("\t"));
        } else if (word == "u" && hasParam) {
            emitText(QString(QChar(char16_t(param < 0 ? param + 65536 : param))));
            skipChars = stack.back().uc;
        } else if (word == "uc" && hasParam) {
            stack.back().uc = std::max(0, param);
        } else if (isHiddenDestination(word)) {
            flushAnsi();
            stack.back().hidden = true;
        }
    }
    flushAnsi();
    return out;
}

QStringList CommandsFromBytes(const QByteArray& content) {
    if (LooksLikeRtf(content))
        return SplitCommandLines(RtfToPlainText(content));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(content);
    if (utf8.hasError())
        text = FromAnsi(content);
    return SplitCommandLines(text);
}

QByteArray CommandsToRtf(const QStringList& lines) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
                     "\\uc1\\pard\\b\\f0\\fs17 ";
    for (const QString& line : lines) {
        for (QChar ch : line) {
            const char16_t u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u >= 32 && u < 128) {
                out += char(u);
            } else {
                const QByteArray ansi = ToAnsi(QString(ch));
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

bool ReadCommandsFile(const QString& path, QStringList& lines) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    lines = CommandsFromBytes(file.readAll());
    return true;
}

void WriteCommandsFile(const QString& path, const QStringList& lines) {
    const QByteArray rtf = CommandsToRtf(lines);
    WriteReplacedFile(path, std::string_view(rtf.constData(), std::size_t(rtf.size())));
}
