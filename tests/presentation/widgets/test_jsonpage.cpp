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

struct Shown {
    QString text;
    QColor color;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> Lines(const LogPane& pane) {
    std::vector<Shown> lines;
    for (int i = 0; i < pane.lineCount(); ++i)
        lines.push_back({pane.Line(i), pane.LineColor(i)});
    return lines;
}

class JsonPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(700, 300);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        page.SetReplySource([this] { return reply; });
    }
    // Where the selection of the pane on show starts, and what it holds.
    std::pair<TextPlace, QString> selected() const {
        return {page.ShownPane()->SelectionStart(), page.ShownPane()->SelectedText()};
    }

    JsonPage page;
    QString reply;
};

TEST_F(JsonPageTest, TheFindBarFindsOnBackAndRoundAndSaysWhenNothingIsThere) {
    page.Pane()->AppendText(QStringLiteral("alpha\nbeta needle\ngamma\nNeedle delta"));
    EXPECT_FALSE(page.FindEdit()->isVisible());
    page.Pane()->setFocus();
    QTest::keyClick(page.Pane(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(page.FindEdit()->isVisible());
    EXPECT_TRUE(page.FindEdit()->hasFocus());

    QTest::keyClicks(page.FindEdit(), QStringLiteral("needle")); // found as it is typed
    EXPECT_EQ(selected(), std::pair(TextPlace{1, 5}, QStringLiteral("needle")));
    const struct {
        const char* step;
        std::function<void()> keys;
        TextPlace match;
    } steps[] = {
        {"Enter", [&] { QTest::keyClick(page.FindEdit(), Qt::Key_Return); }, {3, 0}},
        {"Enter round the end", [&] { QTest::keyClick(page.FindEdit(), Qt::Key_Return); }, {1, 5}},
        {"Shift+Enter", [&] { QTest::keyClick(page.FindEdit(), Qt::Key_Return, Qt::ShiftModifier); }, {3, 0}},
        {"F3 in the pane", [&] { QTest::keyClick(page.Pane(), Qt::Key_F3); }, {1, 5}},
        {"Shift+F3", [&] { QTest::keyClick(page.Pane(), Qt::Key_F3, Qt::ShiftModifier); }, {3, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.keys();
        EXPECT_EQ(selected().first, s.match);
        EXPECT_EQ(selected().second.toLower(), QStringLiteral("needle"));
        EXPECT_TRUE(page.FindStatus()->text().isEmpty());
    }

    QTest::keyClicks(page.FindEdit(), QStringLiteral("x"));
    EXPECT_EQ(page.FindStatus()->text(), QStringLiteral("Not found"));
    QTest::keyClick(page.FindEdit(), Qt::Key_Escape);
    EXPECT_FALSE(page.FindEdit()->isVisible());
    EXPECT_TRUE(page.Pane()->hasFocus());
}

// A search through a big pane goes in slices, the window answering between them, and the lines
// going (a new request) end it.
TEST_F(JsonPageTest, ABigPaneIsSearchedInSlices) {
    page.Pane()->AppendText(QString(40'000'000, u'x') + QStringLiteral("needle"));
    page.OpenFind();
    QSignalSpy ended(&page, &JsonPage::SearchEnded);
    page.FindEdit()->setText(QStringLiteral("needle"));
    page.FindNext();
    EXPECT_TRUE(page.Searching()); // the rest comes on later turns of the event loop
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(ended.at(0).at(0).toBool(), true);
    EXPECT_EQ(selected().first, (TextPlace{0, 40'000'000}));
    EXPECT_GT(page.Pane()->horizontalScrollBar()->value(), 0); // scrolled to the match

    page.Pane()->setFocus();
    QTest::keyClick(page.Pane(), Qt::Key_Home, Qt::ControlModifier);
    page.FindEdit()->setText(QStringLiteral("absent"));
    page.FindNext();
    ASSERT_TRUE(page.Searching());
    page.Pane()->clearAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.Searching(); }, 5000));
    EXPECT_TRUE(page.FindStatus()->text().isEmpty());
}

TEST_F(JsonPageTest, PrettyShowsTheReplyLaidOutAndLeavesThePaneAsItWas) {
    reply = QStringLiteral(R"({"_DevEUI":"0004A30B001C2F5A","Logs":[{"Rssi":-97,"Lat":50.1},{"Rssi":-80}]})");
    page.Pane()->AppendLine(QString(), QColor(0, 128, 128));
    page.Pane()->AppendLine(QStringLiteral("200:HTTP/1.1 200 OK"), QColor(0, 255, 255));
    page.Pane()->AppendText(reply);
    page.Pane()->AppendLine(QStringLiteral("Ready."), QColor(128, 255, 128));
    page.Pane()->Select({2, 3}, 6);
    const std::vector<Shown> before = Lines(*page.Pane());
    const QString selectedBefore = page.Pane()->SelectedText();

    EXPECT_FALSE(page.PrettyToggle()->isEnabled()); // nothing held yet
    page.SetReplyHeld(true);
    page.PrettyToggle()->click();
    ASSERT_TRUE(page.Pretty());
    EXPECT_EQ(page.ShownPane(), page.PrettyPane());
    QStringList pretty;
    for (const Shown& line : Lines(*page.PrettyPane()))
        pretty << line.text;
    EXPECT_EQ(pretty, QStringList({"{", R"(    "_DevEUI": "0004A30B001C2F5A",)", R"(    "Logs": [)", "        {",
                                   R"(            "Rssi": -97,)", R"(            "Lat": 50.1)", "        },",
                                   "        {", R"(            "Rssi": -80)", "        }", "    ]", "}"}));
    // The find bar searches what is shown.
    page.OpenFind();
    page.FindEdit()->setText(QStringLiteral("-80"));
    page.FindNext();
    EXPECT_EQ(selected().first, (TextPlace{8, 20}));

    page.PrettyToggle()->click();
    EXPECT_EQ(page.ShownPane(), page.Pane());
    EXPECT_EQ(Lines(*page.Pane()), before);
    EXPECT_EQ(page.Pane()->SelectedText(), selectedBefore);

    // The reply going takes the Pretty view with it.
    page.PrettyToggle()->click();
    page.SetReplyHeld(false);
    EXPECT_FALSE(page.Pretty());
    EXPECT_FALSE(page.PrettyToggle()->isChecked());
    EXPECT_FALSE(page.PrettyToggle()->isEnabled());
}

TEST_F(JsonPageTest, ALargeReplyIsLaidOutBesideTheWindow) {
    QString logs;
    for (int i = 0; i < 40'000; ++i)
        logs += QStringLiteral(R"({"MsgID":%1,"Rssi":-97,"StationDT":"2026-12-15 00:00:00"},)").arg(i);
    logs.chop(1);
    reply = QStringLiteral(R"({"Logs":[%1]})").arg(logs);
    ASSERT_GT(reply.size(), JsonPage::IndentAtOnceChars);
    page.SetReplyHeld(true);

    // Switched off before it is done: nothing of it shows.
    page.SetPretty(true);
    EXPECT_TRUE(page.PrettyPending());
    page.SetPretty(false);
    EXPECT_FALSE(page.PrettyPending());
    EXPECT_EQ(page.PrettyPane()->lineCount(), 0);

    QSignalSpy shown(&page, &JsonPage::PrettyShown);
    page.SetPretty(true);
    EXPECT_EQ(page.PrettyPane()->Line(0), QStringLiteral("Laying out the reply..."));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_FALSE(page.PrettyPending());
    EXPECT_EQ(page.PrettyPane()->lineCount(), 4 + 40'000 * 5);
    EXPECT_EQ(page.PrettyPane()->Line(3), QStringLiteral(R"(            "MsgID": 0,)"));
}

} // namespace
