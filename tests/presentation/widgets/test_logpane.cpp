/*
 * Tests LogPane and the free functions DarkLogColor and ColLog. They cover the mapping of classic
 * colours, the filtering of control characters, trimming to what fits the client height, the
 * horizontal scroll range, and appendText's splitting, tab expansion and cut note. They also cover
 * a reply's block of lines mixed with logged lines, and selection with the clipboard. Tests whose
 * result depends on how many lines fit first give the text area an exact pixel height with
 * setClientHeight.
 */
#include "LogPane.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {
// The pane reports QColor while ColLog takes TColor, so expected colours are built with this.
QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

// Gives the pane a text area of exactly the given height.
void setClientHeight(LogPane& pane, int h) {
    pane.show(); // the text area gets its size when the pane is laid out
    pane.resize(600, 200);
    // Corrects by the difference the first resize showed: if 200 gave a client height of 180, the
    // second resize asks for 200 + h - 180.
    pane.resize(600, 200 + h - pane.clientHeight());
    ASSERT_EQ(pane.clientHeight(), h);
}
} // namespace

TEST(LogPane, DarkLogColorMapsTheClassicColoursAndKeepsTheRest) {
    struct Case {
        TColor in, out;
    };
    // Black, red, dark green, navy and blue map to brighter colours; any other value passes
    // unchanged, even (1, 0, 0), one step from black.
    const Case cases[] = {
        {rgbColor(0, 0, 0), rgbColor(0, 128, 128)},     {rgbColor(255, 0, 0), rgbColor(255, 100, 100)},
        {rgbColor(0, 128, 0), rgbColor(40, 255, 40)},   {rgbColor(0, 0, 128), rgbColor(0, 255, 255)},
        {rgbColor(0, 0, 255), rgbColor(0, 255, 255)},   {rgbColor(128, 255, 128), rgbColor(128, 255, 128)},
        {rgbColor(0, 255, 255), rgbColor(0, 255, 255)}, {rgbColor(1, 0, 0), rgbColor(1, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DarkLogColor(c.in), c.out) << std::hex << c.in;
}

TEST(LogPane, ColLogAddsOneFilteredLineInTheMappedColour) {
    LogPane pane;
    // Each of \r, \n, \t and \x01 becomes one '|', so "\r\n" gives "||".
    const QString original = QStringLiteral("first\r\nsecond\tthird\x01");
    ColLog(&pane, original, rgbColor(255, 0, 0), true, false);
    // An empty black line still counts as a line, shown in teal.
    ColLog(&pane, QString(), rgbColor(0, 0, 0), false, false);
    ASSERT_EQ(pane.lineCount(), 2);
    EXPECT_EQ(pane.Line(0), QStringLiteral("first||second|third|"));
    EXPECT_EQ(original, QStringLiteral("first\r\nsecond\tthird\x01")); // the caller's text stays
    EXPECT_EQ(pane.lineColor(0), rgb(255, 100, 100));
    EXPECT_EQ(pane.Line(1), QString());
    EXPECT_EQ(pane.lineColor(1), rgb(0, 128, 128));
}

TEST(LogPane, LimitLinesKeepsWhatFitsTheClientHeight) {
    struct Case {
        int height;
        int kept;
    };
    // 455 / 14 = 32, so at most 31 lines; below 28 pixels (26 at least) no line stays.
    const Case cases[] = {{455, 31}, {28, 1}, {27, 0}, {10, 0}};
    // Each case uses a new pane and logs 100 lines with limiting on; the newest lines are the ones
    // kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        LogPane pane;
        setClientHeight(pane, c.height);
        for (int i = 0; i < 100; ++i)
            ColLog(&pane, QStringLiteral("line %1").arg(i), rgbColor(0, 255, 255), false, true);
        EXPECT_EQ(pane.lineCount(), c.kept);
        if (c.kept > 0) {
            EXPECT_EQ(pane.Line(c.kept - 1), QStringLiteral("line 99"));
            EXPECT_EQ(pane.Line(0), QStringLiteral("line %1").arg(100 - c.kept));
        }
    }
}

TEST(LogPane, TheScrollRangeShrinksWhenTheLongestLineIsDeleted) {
    LogPane pane;
    setClientHeight(pane, 455);
    // With 31 lines fitting, after 30 more lines the pane would hold 32, so only the 300-character
    // line is dropped.
    ColLog(&pane, QString(300, QLatin1Char('x')), rgbColor(0, 255, 255), false, true);
    ColLog(&pane, QString(200, QLatin1Char('y')), rgbColor(0, 255, 255), false, true);
    const int longest = pane.horizontalScrollBar()->maximum();
    EXPECT_GT(longest, 0);
    for (int i = 0; i < 30; ++i)
        ColLog(&pane, QStringLiteral("line %1").arg(i), rgbColor(0, 255, 255), false, true);
    ASSERT_EQ(pane.Line(0), QString(200, QLatin1Char('y'))); // the longest line has scrolled away
    const int second = pane.horizontalScrollBar()->maximum();
    EXPECT_GT(second, 0);
    EXPECT_LT(second, longest);
    // The 33rd line pushes out the 200-character line as well.
    ColLog(&pane, QStringLiteral("one more"), rgbColor(0, 255, 255), false, true);
    EXPECT_EQ(pane.horizontalScrollBar()->maximum(), 0); // only short lines are left
}

TEST(LogPane, WithoutLimitThePaneGrowsAndFollowsTheNewestLine) {
    LogPane pane;
    setClientHeight(pane, 455);
    pane.show();
    for (int i = 0; i < 500; ++i)
        ColLog(&pane, QStringLiteral("line %1").arg(i), rgbColor(0, 255, 255), true, false);
    EXPECT_EQ(pane.lineCount(), 500);
    // Whole lines that fit; a scroll value of 500 minus that puts the last line at the bottom.
    const int visible = pane.clientHeight() / pane.lineHeight();
    EXPECT_EQ(pane.verticalScrollBar()->value(), 500 - visible);
}

TEST(LogPane, AppendTextSplitsAtEveryKindOfLineBreak) {
    LogPane pane;
    // "\r\n", "\n" and a lone "\r" each end a line, a trailing break adds no empty line, and a tab
    // at column 0 becomes four spaces.
    pane.appendText(QStringLiteral("{\r\n\t\"a\": 1,\n\"b\": 2\r}\r\n"));
    ASSERT_EQ(pane.lineCount(), 4);
    EXPECT_EQ(pane.Line(0), QStringLiteral("{"));
    EXPECT_EQ(pane.Line(1), QStringLiteral("    \"a\": 1,"));
    EXPECT_EQ(pane.Line(2), QStringLiteral("\"b\": 2"));
    EXPECT_EQ(pane.Line(3), QStringLiteral("}"));
    EXPECT_EQ(pane.lineColor(0), LogPane::defaultColor());
}

TEST(LogPane, AVeryLargeTextIsShownInPartAndSaysSo) {
    LogPane pane;
    const QString line(1000, QLatin1Char('x'));
    QString text;
    for (int i = 0; i < 60; ++i)
        text += line + QStringLiteral("\r\n");
    // The limit counts line characters without breaks: 50 lines of 1000 fill 50,000, and the 51st
    // line gets the remaining 500; one more line holds the note.
    pane.appendText(text, 50'500);
    ASSERT_EQ(pane.lineCount(), 50 + 1 + 1);
    EXPECT_EQ(pane.Line(50), QString(500, QLatin1Char('x')));
    EXPECT_TRUE(pane.Line(pane.lineCount() - 1).contains(QStringLiteral("shows the first")));
    // The note gives the full length, breaks included: 60 × 1002 characters.
    EXPECT_TRUE(pane.Line(pane.lineCount() - 1).contains(QString::number(text.size())));
}

// The lines a reply becomes, laid out on a worker thread as one block: every kind of line break, tabs
// counted from each line's start, and the cut, which shows the line that crosses the limit up to it
// (a reply on one line longer than the limit shows its beginning).
TEST(LogPane, AReplyBecomesTheSameLinesWhateverItsBreaksTabsAndSize) {
    // %1 is the limit, %2 the reply's full length.
    const QString note = QStringLiteral(
        "[The pane shows the first %1 of %2 characters of the reply. Export or copy gives the full reply.]");
    struct Case {
        QString text;
        qsizetype limit;
        QStringList lines; // the last one red when the text is cut
        bool cut = false;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"",                      100, {""}},
        {"\n",                    100, {""}},
        {"a\r\rb",                100, {"a", "", "b"}},
        {"a\n\r\nb\r",             100, {"a", "", "b"}},
        {"\r\n\r\n",               100, {"", ""}},
        {"\tx\ty\r\nab\tc\t",       100, {"    x   y", "ab  c   "}},
        {"aaa\nbbb\nccc",          9,   {"aaa", "bbb", "ccc"}},
        {"aaa\nbbb\nccc",          8,   {"aaa", "bbb", "cc", note.arg(8).arg(11)}, true},
        {"a\tb\ncc\tdd",           3,   {"a   b", note.arg(3).arg(9)}, true},
        {"toolong",               3,   {"too", note.arg(3).arg(7)}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        LogPane pane;
        // Green lines on each side check that the block starts and ends cleanly and that colours
        // stay with the right lines.
        pane.appendLine(QStringLiteral("before"), Qt::green);
        pane.appendText(c.text, c.limit);
        pane.appendLine(QStringLiteral("after"), Qt::green);
        QStringList lines;
        for (int i = 1; i < pane.lineCount() - 1; ++i)
            lines << pane.Line(i);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(pane.lineColor(1), c.lines.size() == 1 && c.cut ? rgb(255, 100, 100) : LogPane::defaultColor());
        // When the text is cut, the last reply line is the note, in red.
        EXPECT_EQ(pane.lineColor(pane.lineCount() - 2), c.cut ? rgb(255, 100, 100) : LogPane::defaultColor());
        EXPECT_EQ(pane.Line(0), QStringLiteral("before"));
        EXPECT_EQ(pane.Line(pane.lineCount() - 1), QStringLiteral("after"));
    }
}

// A reply's lines are held as one block among the logged lines: reading, deleting from the front,
// selecting and the search's view of the lines go through the block and past its ends alike.
TEST(LogPane, TheLinesOfAReplyMixWithLoggedLines) {
    LogPane pane;
    pane.appendLine(QStringLiteral("Getting"), Qt::green);
    pane.appendText(QStringLiteral("one\ntwo\t2\nthree"));
    pane.appendLine(QStringLiteral("Ready."), Qt::green);
    ASSERT_EQ(pane.lineCount(), 5);
    // The tab after "two" at column 3 moves to column 4, so one space.
    EXPECT_EQ(pane.lineText(2), QStringLiteral("two 2"));
    EXPECT_EQ(pane.lineColor(3), LogPane::defaultColor());
    EXPECT_EQ(pane.lineColor(4), QColor(Qt::green));
    // The second delete removes "one", the first line of the block.
    pane.deleteFirstLine();
    pane.deleteFirstLine();
    ASSERT_EQ(pane.lineCount(), 3);
    EXPECT_EQ(pane.Line(0), QStringLiteral("two 2"));
    pane.selectAll();
    EXPECT_EQ(pane.selectedText(), QStringLiteral("two 2\nthree\nReady."));
    pane.select({1, 2}, 3);
    EXPECT_EQ(pane.selectedText(), QStringLiteral("ree"));
    for (int i = 0; i < 3; ++i)
        pane.deleteFirstLine();
    EXPECT_EQ(pane.lineCount(), 0);
    // Asking for a line on an empty pane gives an empty string.
    EXPECT_EQ(pane.Line(0), QString());
    // A new block can be added after the last one has been deleted whole.
    pane.appendText(QStringLiteral("again"));
    EXPECT_EQ(pane.Line(0), QStringLiteral("again"));
}

TEST(LogPane, SelectionCopiesTheSelectedText) {
    LogPane pane;
    ColLog(&pane, QStringLiteral("alpha"), 0, false, false);
    ColLog(&pane, QStringLiteral("beta"), 0, false, false);
    pane.selectAll();
    EXPECT_EQ(pane.selectedText(), QStringLiteral("alpha\nbeta"));
    // The clipboard gets the selected lines joined by "\n".
    pane.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha\nbeta"));
    // Deleting the first line shrinks the selection to what is left.
    pane.deleteFirstLine();
    EXPECT_EQ(pane.selectedText(), QStringLiteral("beta"));
    pane.clearAll();
    EXPECT_EQ(pane.lineCount(), 0);
    EXPECT_EQ(pane.selectedText(), QString());
}
