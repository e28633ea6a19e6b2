/*
 * Drives a shown JsonPage with real key clicks and checks four things: the find bar, a search over
 * a huge pane done in slices, the Pretty view of a held reply, and the layout of a large reply
 * away from the window. The fixture shows and activates the window before each test so that key
 * clicks reach their widgets and focus checks hold. It hands the page its reply through a lambda
 * that reads the fixture's reply field when called, so a test sets reply before asking for Pretty.
 * selected() reads whichever pane is shown, so the same check serves both the raw and the pretty
 * view.
 */
#include "JsonPage.h"
#include "LogPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One pane line's text and colour as a single comparable value, so two panes can be compared whole
// with EXPECT_EQ.
struct Shown {
    QString text;
    QColor color;
    bool operator==(const Shown&) const = default;
};

// Snapshot of every line of the pane in order, taken from lineCount, Line and lineColor.
std::vector<Shown> Lines(const LogPane& pane) {
    std::vector<Shown> lines;
    for (int i = 0; i < pane.lineCount(); ++i)
        lines.push_back({pane.Line(i), pane.lineColor(i)});
    return lines;
}

class JsonPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(700, 300);
        page.show();
        page.activateWindow();
        // Without an active window, key clicks and hasFocus checks would fail; ASSERT here stops
        // the test before any check runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        // The lambda captures this, so the reply is read when the page asks for it, not when SetUp
        // runs.
        page.setReplySource([this] { return reply; });
    }
    // Where the selection of the pane on show starts, and what it holds.
    std::pair<TextPlace, QString> selected() const {
        return {page.shownPane()->selectionStart(), page.shownPane()->selectedText()};
    }

    JsonPage page;
    QString reply;
};

TEST_F(JsonPageTest, TheFindBarFindsOnBackAndRoundAndSaysWhenNothingIsThere) {
    page.pane()->appendText(QStringLiteral("alpha\nbeta needle\ngamma\nNeedle delta"));
    EXPECT_FALSE(page.findEdit()->isVisible());
    page.pane()->setFocus();
    QTest::keyClick(page.pane(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(page.findEdit()->isVisible());
    EXPECT_TRUE(page.findEdit()->hasFocus());

    // Each typed letter searches again from the top, so after the last letter the first match, {1,
    // 5}, is selected.
    QTest::keyClicks(page.findEdit(), QStringLiteral("needle")); // found as it is typed
    EXPECT_EQ(selected(), std::pair(TextPlace{1, 5}, QStringLiteral("needle")));
    // The steps run in order, each going on from the previous match: forward to {3, 0}, forward
    // wrapping to {1, 5}, back wrapping to {3, 0}, forward again, then back again.
    const struct {
        const char* step;
        std::function<void()> keys;
        TextPlace match;
    } steps[] = {
        {"Enter", [&] { QTest::keyClick(page.findEdit(), Qt::Key_Return); }, {3, 0}},
        {"Enter round the end", [&] { QTest::keyClick(page.findEdit(), Qt::Key_Return); }, {1, 5}},
        {"Shift+Enter", [&] { QTest::keyClick(page.findEdit(), Qt::Key_Return, Qt::ShiftModifier); }, {3, 0}},
        {"F3 in the pane", [&] { QTest::keyClick(page.pane(), Qt::Key_F3); }, {1, 5}},
        {"Shift+F3", [&] { QTest::keyClick(page.pane(), Qt::Key_F3, Qt::ShiftModifier); }, {3, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.keys();
        EXPECT_EQ(selected().first, s.match);
        EXPECT_EQ(selected().second.toLower(), QStringLiteral("needle"));
        EXPECT_TRUE(page.findStatus()->text().isEmpty());
    }

    // Typing "x" makes the query "needlex", which matches nowhere.
    QTest::keyClicks(page.findEdit(), QStringLiteral("x"));
    EXPECT_EQ(page.findStatus()->text(), QStringLiteral("Not found"));
    // Escape hides the bar and gives focus back to the pane.
    QTest::keyClick(page.findEdit(), Qt::Key_Escape);
    EXPECT_FALSE(page.findEdit()->isVisible());
    EXPECT_TRUE(page.pane()->hasFocus());
}

// A search through a big pane goes in slices, the window answering between them, and the lines
// going (a new request) end it.
TEST_F(JsonPageTest, ABigPaneIsSearchedInSlices) {
    page.pane()->appendText(QString(40'000'000, u'x') + QStringLiteral("needle"));
    page.openFind();
    QSignalSpy ended(&page, &JsonPage::SearchEnded);
    page.findEdit()->setText(QStringLiteral("needle"));
    page.findNext();
    EXPECT_TRUE(page.searching()); // the rest comes on later turns of the event loop
    // SearchEnded's first argument is true when a match was found; 20 seconds bounds the wait.
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(ended.at(0).at(0).toBool(), true);
    EXPECT_EQ(selected().first, (TextPlace{0, 40'000'000}));
    EXPECT_GT(page.pane()->horizontalScrollBar()->value(), 0); // scrolled to the match

    page.pane()->setFocus();
    // Ctrl+Home goes back to the start, so the search for "absent" must cross the whole line again
    // and is still running when the lines are cleared.
    QTest::keyClick(page.pane(), Qt::Key_Home, Qt::ControlModifier);
    page.findEdit()->setText(QStringLiteral("absent"));
    page.findNext();
    ASSERT_TRUE(page.searching());
    page.pane()->clearAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.searching(); }, 5000));
    // A search ended by clearing the lines reports nothing, not "Not found".
    EXPECT_TRUE(page.findStatus()->text().isEmpty());
}

TEST_F(JsonPageTest, PrettyShowsTheReplyLaidOutAndLeavesThePaneAsItWas) {
    reply = QStringLiteral(R"({"_DevEUI":"0004A30B001C2F5A","Logs":[{"Rssi":-97,"Lat":50.1},{"Rssi":-80}]})");
    // The pane is built as a request would log it: coloured lines around the raw reply, plus a
    // selection of 6 characters inside the reply line.
    page.pane()->appendLine(QString(), QColor(0, 128, 128));
    page.pane()->appendLine(QStringLiteral("200:HTTP/1.1 200 OK"), QColor(0, 255, 255));
    page.pane()->appendText(reply);
    page.pane()->appendLine(QStringLiteral("Ready."), QColor(128, 255, 128));
    page.pane()->select({2, 3}, 6);
    const std::vector<Shown> before = Lines(*page.pane());
    const QString selectedBefore = page.pane()->selectedText();

    // The toggle stays disabled until setReplyHeld(true).
    EXPECT_FALSE(page.prettyToggle()->isEnabled()); // nothing held yet
    page.setReplyHeld(true);
    page.prettyToggle()->click();
    ASSERT_TRUE(page.pretty());
    EXPECT_EQ(page.shownPane(), page.prettyPane());
    QStringList pretty;
    for (const Shown& line : Lines(*page.prettyPane()))
        pretty << line.text;
    // Each nesting level adds four spaces and each key is followed by ": ", giving 12 lines.
    EXPECT_EQ(pretty, QStringList({"{", R"(    "_DevEUI": "0004A30B001C2F5A",)", R"(    "Logs": [)", "        {",
                                   R"(            "Rssi": -97,)", R"(            "Lat": 50.1)", "        },",
                                   "        {", R"(            "Rssi": -80)", "        }", "    ]", "}"}));
    // The find bar searches what is shown.
    page.openFind();
    page.findEdit()->setText(QStringLiteral("-80"));
    page.findNext();
    EXPECT_EQ(selected().first, (TextPlace{8, 20}));

    page.prettyToggle()->click();
    EXPECT_EQ(page.shownPane(), page.pane());
    EXPECT_EQ(Lines(*page.pane()), before);
    EXPECT_EQ(page.pane()->selectedText(), selectedBefore);

    // The reply going takes the Pretty view with it.
    page.prettyToggle()->click();
    // Dropping the held reply turns Pretty off, unchecks the toggle and disables it.
    page.setReplyHeld(false);
    EXPECT_FALSE(page.pretty());
    EXPECT_FALSE(page.prettyToggle()->isChecked());
    EXPECT_FALSE(page.prettyToggle()->isEnabled());
}

TEST_F(JsonPageTest, ALargeReplyIsLaidOutBesideTheWindow) {
    QString logs;
    for (int i = 0; i < 40'000; ++i)
        logs += QStringLiteral(R"({"MsgID":%1,"Rssi":-97,"StationDT":"2026-12-15 00:00:00"},)").arg(i);
    // Removes the comma after the last entry.
    logs.chop(1);
    reply = QStringLiteral(R"({"Logs":[%1]})").arg(logs);
    // Above kIndentAtOnceChars, the layout runs apart from the window and Pretty waits for it.
    ASSERT_GT(reply.size(), JsonPage::kIndentAtOnceChars);
    page.setReplyHeld(true);

    // Switched off before it is done: nothing of it shows.
    page.setPretty(true);
    EXPECT_TRUE(page.prettyPending());
    page.setPretty(false);
    EXPECT_FALSE(page.prettyPending());
    // A layout switched off before it finishes leaves the pretty pane empty.
    EXPECT_EQ(page.prettyPane()->lineCount(), 0);

    QSignalSpy shown(&page, &JsonPage::prettyShown);
    page.setPretty(true);
    // A placeholder line is shown while the layout runs.
    EXPECT_EQ(page.prettyPane()->Line(0), QStringLiteral("Laying out the reply..."));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_FALSE(page.prettyPending());
    EXPECT_EQ(page.prettyPane()->lineCount(), 4 + 40'000 * 5);
    EXPECT_EQ(page.prettyPane()->Line(3), QStringLiteral(R"(            "MsgID": 0,)"));
}

} // namespace
