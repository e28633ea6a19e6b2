// The log pane's block of a reply held as UTF-8 against the same reply laid out from its QString.

#include "LogBlock.h"
#include "ReplyText.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The lines the pane showed of a reply held as a QString: split at CR LF, CR or LF (a last line
// break ends the last line), tabs as blanks to the next multiple of four, and only the first maxShown
// characters: the line that crosses the limit up to it, a character outside the 16-bit range whole.
struct Layout {
    QStringList lines;
    qsizetype shown = 0;
    bool cut = false;
};

Layout QStringLayout(const QString& text, qsizetype maxShown) {
    QStringList raw = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (raw.size() > 1 && raw.last().isEmpty())
        raw.removeLast();
    Layout out;
    for (QString line : raw) {
        if (out.shown + line.size() > maxShown) {
            out.cut = true;
            qsizetype keep = maxShown - out.shown;
            if (keep > 0 && line[keep - 1].isHighSurrogate())
                --keep;
            if (keep == 0)
                break;
            line.truncate(keep);
        }
        out.shown += line.size();
        QString expanded;
        for (QChar ch : line) {
            if (ch == QLatin1Char('\t')) {
                do
                    expanded += QLatin1Char(' ');
                while (expanded.size() % 4 != 0);
            } else {
                expanded += ch;
            }
        }
        out.lines << expanded;
        if (out.cut)
            break;
    }
    return out;
}

struct Case {
    const char* name;
    QByteArray bytes;
    qsizetype maxShown = 1000;
};

// clang-format off
const Case kCases[] = {
    {"ASCII, LF", "{\"a\":1,\n\"b\":2}\n"},
    {"empty", ""},
    {"only a line break", "\n"},
    {"two bytes, three bytes", "{\"Name\":\"Logística \xE2\x82\xAC\"}\r\n{\"x\":\"\xC3\xA9\"}"},
    {"outside the 16-bit range", "\xF0\x9F\x98\x80\t\xF0\x9F\x98\x80x\n\xF0\x9F\x9A\x9A"},
    {"invalid bytes", "a\xFF" "b\xC3\n\xED\xA0\x80 \xC0\xAF end \xE2\x82"},
    {"byte-order mark", "\xEF\xBB\xBF{\"Logs\":[]}\r\n"},
    {"tabs", "\t{\n a\tb\t\tc\n\xC3\xA9\tx\n\xF0\x9F\x98\x80\ty\r\r\n\t"},
    {"CR LF and CR", "one\r\ntwo\rthree\r\rfour\r\n\r\n"},
    {"cut within the line that crosses the limit", "short\nthis line is too long to be shown\nafter", 20},
    {"cut counts UTF-16 units", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n\xC3\xA9\xC3\xA9\xC3\xA9\n", 6},
    {"a first line over the limit", "0123456789", 5},
    {"one line over the limit, tabs and wide characters", "a\tb\xC3\xA9\tc\xF0\x9F\x98\x80" "d\te", 6},
    {"cut before a wide character", "abcde\xF0\x9F\x98\x80" "f", 6},
    {"a limit of nothing", "abc", 0},
};
// clang-format on

} // namespace

TEST(LogBlock, ShowsWhatTheReplysQStringShowed) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString today = QString::fromUtf8(c.bytes);
        const ReplyText text = ReplyText::fromUtf8(c.bytes);
        EXPECT_EQ(text.toString(), today);
        EXPECT_EQ(text.utf8(), today.toUtf8());

        const Layout want = QStringLayout(today, c.maxShown);
        const LogBlock block = LogBlock::fromText(text, c.maxShown);
        ASSERT_EQ(block.lineCount(), want.lines.size());
        qsizetype maxLength = 0;
        for (qsizetype i = 0; i < block.lineCount(); ++i) {
            const QString& line = want.lines[i];
            EXPECT_EQ(block.Line(i), line) << i;
            EXPECT_EQ(block.lineLength(i), line.size()) << i;
            maxLength = std::max(maxLength, line.size());
            // Every part a screen may draw, as the line's own mid.
            for (qsizetype from = 0; from <= line.size() + 1; ++from)
                for (qsizetype count : {0, 1, 2, 3, 5, 100})
                    EXPECT_EQ(block.linePart(i, from, count), line.mid(from, count))
                        << i << " " << from << " " << count;
        }
        EXPECT_EQ(block.MaxLength(), maxLength);
        const QString note = want.cut ? QStringLiteral("[The pane shows the first %1 of %2 characters of the reply. "
                                                       "Export or copy gives the full reply.]")
                                            .arg(want.shown)
                                            .arg(today.size())
                                      : QString();
        EXPECT_EQ(block.cutNote(), note);
    }
}

TEST(ReplyText, ValidUtf8IsHeldAsItCameAndEverythingElseAsItsDecodedText) {
    const QByteArray valid = "{\"x\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
    EXPECT_EQ(ReplyText::fromUtf8(valid).utf8().constData(), valid.constData()); // shared, not copied
    const QByteArray bom = "\xEF\xBB\xBF{}";
    EXPECT_EQ(ReplyText::fromUtf8(bom).toString(), QString::fromUtf8(bom));
    // A text given as a QString comes back as it was, lone surrogates aside.
    const QString text = QStringLiteral(u"a\u00E9\U0001F600\t\r\n");
    EXPECT_EQ(ReplyText(text).toString(), text);
    EXPECT_EQ(utf16Length(valid.constData(), valid.size()), QString::fromUtf8(valid).size());
}
