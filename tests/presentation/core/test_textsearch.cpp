/*
 * Tests an incremental, case-insensitive search over lines reached through a callback, and a JSON
 * indenter that lays text out one member or element per line. Each search case builds a TextSearch
 * from a needle, a start place, a direction and a line count, then calls Step with a character
 * budget until it stops returning Running, and checks the final state and match place. The cases
 * show that a forward search counts a match at the start place itself, while a backward one looks
 * only before it. Both directions wrap round the end or start of the text.
 */
#include "JsonIndent.h"
#include "TextSearch.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The text under search; at() hands the search a callback that reads one line by index.
struct Lines {
    QStringList lines;
    // The lambda captures this, so the Lines object must outlive every Step or run that uses the
    // callback.
    TextSearch::LineAt at() const {
        return [this](qsizetype i) { return QStringView(lines[i]); };
    }
};

// One row of the table: where to start, which way to go, how many characters one Step may examine,
// and the state and place expected at the end.
struct SearchCase {
    const char* name;
    TextPlace from;
    bool backward;
    qsizetype budget; // characters per step
    TextSearch::State state;
    TextPlace match;
};

TEST(TextSearch, FindsOnFromAPlaceRoundTheEndInEitherDirection) {
    // "ab" at (0,0), (1,4), (3,1) and (3,5); matched without regard to case.
    const Lines text{{QStringLiteral("ab.."), QStringLiteral("....AB"), QString(), QStringLiteral("xab..ab")}};
    using S = TextSearch::State;
    // clang-format off
    const SearchCase cases[] = {
        {"from the start",                {0, 0}, false, 1000, S::Found, {0, 0}},
        {"after a match",                 {0, 1}, false, 1000, S::Found, {1, 4}},
        {"past an empty line",            {1, 5}, false, 1000, S::Found, {3, 1}},
        {"round the end",                 {3, 6}, false, 1000, S::Found, {0, 0}},
        {"one character per step",        {1, 0}, false, 1,    S::Found, {1, 4}},
        {"match across a step's border",  {3, 2}, false, 3,    S::Found, {3, 5}},
        {"back from a match",             {3, 1}, true,  1000, S::Found, {1, 4}},
        {"back within the line",          {3, 5}, true,  1000, S::Found, {3, 1}},
        {"back round the start",          {0, 0}, true,  1000, S::Found, {3, 5}},
        {"back by two characters a step", {3, 5}, true,  2,    S::Found, {3, 1}},
    };
    // clang-format on
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the number of lines the callback can serve; the search wraps round
        // at it.
        TextSearch search(QStringLiteral("ab"), c.from, c.backward, text.lines.size());
        int steps = 0;
        // Each Running return is one bounded step. The limit of 100 below catches a search that
        // never settles. "After a match" starts at (0,1), which is past the match at (0,0), so it
        // lands on "AB" at (1,4).
        while (search.Step(text.at(), c.budget) == TextSearch::State::Running)
            ++steps;
        EXPECT_LT(steps, 100);
        EXPECT_EQ(search.state(), c.state);
        EXPECT_EQ(search.match(), c.match) << search.match().line << "," << search.match().col;
    }
}

// A lone match is found again after a full round. Forward from (1,5), nothing lies after column 5
// anywhere, so the search wraps and returns (1,4). Backward from (1,5), (1,4) lies before the
// start and is found at once.
TEST(TextSearch, ALoneMatchIsFoundFromItselfAndNothingEndsTheRound) {
    const Lines text{{QStringLiteral("one"), QStringLiteral("two needle"), QStringLiteral("three")}};
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward);
        TextSearch again(QStringLiteral("NEEDLE"), {1, 5}, backward, 3);
        EXPECT_EQ(again.run(text.at()), TextSearch::State::Found);
        EXPECT_EQ(again.match(), (TextPlace{1, 4}));
        TextSearch none(QStringLiteral("absent"), {1, 2}, backward, 3);
        EXPECT_EQ(none.run(text.at()), TextSearch::State::NotFound);
    }
    // An empty needle or a text of zero lines ends as NotFound at construction, before any step.
    EXPECT_EQ(TextSearch(QString(), {}, false, 3).state(), TextSearch::State::NotFound);
    EXPECT_EQ(TextSearch(QStringLiteral("x"), {}, false, 0).state(), TextSearch::State::NotFound);
}

// A step stays within its budget however long the line, so a big pane is searched in slices.
TEST(TextSearch, ALongLineIsSearchedInBoundedSteps) {
    // The line holds 1,000,006 characters. Ten steps of 100,000 cover the million 'a's, and the
    // eleventh step finds "needle" at column 1,000,000.
    const QString hay = QString(1'000'000, u'a') + QStringLiteral("needle");
    const Lines text{{hay}};
    TextSearch search(QStringLiteral("needle"), {0, 0}, false, 1);
    int steps = 0;
    while (search.Step(text.at(), 100'000) == TextSearch::State::Running)
        ++steps;
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(search.match(), (TextPlace{0, 1'000'000}));
}

// The cases show a four-space indent, and that empty containers stay on one line even with blanks
// inside ("[ ]" becomes "[]"). Text that is not JSON keeps its words with runs of white space
// collapsed to one space. A raw line break inside a string splits the output line.
TEST(JsonIndent, LaysOutMembersAndElementsOnePerLine) {
    const struct {
        const char* name;
        const char* json;
        QStringList lines;
    } cases[] = {
        {"object and array",
         R"({"a":1, "b":[true,null],"c":{},"d":[ ]})",
         {"{", R"(    "a": 1,)", R"(    "b": [)", "        true,", "        null", "    ],", R"(    "c": {},)",
          R"(    "d": [])", "}"}},
        {"strings keep brackets, commas and escapes",
         R"(["x,{y}:\"z\"\\",""])",
         {"[", R"(    "x,{y}:\"z\"\\",)", R"(    "")", "]"}},
        {"text that is not JSON", "Not  found:\tgone", {"Not found: gone"}},
        {"a line break inside a string", "[\"a\nb\"]", {"[", "    \"a", "b\"", "]"}},
        {"unbalanced", "}]{", {"}", "]{"}},
        {"empty", "", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // indentJsonLines returns a std::vector, so it is copied into a QStringList to compare
        // with the expected lines.
        const std::vector<QString> lines = indentJsonLines(QString::fromUtf8(c.json));
        EXPECT_EQ(QStringList(lines.begin(), lines.end()), c.lines);
    }
}

} // namespace
