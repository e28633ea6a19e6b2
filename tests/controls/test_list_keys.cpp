#include "ListKeys.h"

#include <gtest/gtest.h>

TEST(ListKeys, fnencodeEscapesWhatBreaksFilterTextsAndIniLines) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"plain Text 123", "plain Text 123"},
        {"a|b", "a%7Cb"},
        {"1,5", "1%2C5"},
        {"\"%*,./:;=[\\]|", "%22%25%2A%2C%2E%2F%3A%3B%3D%5B%5C%5D%7C"},
        {QString("tab\there"), "tab%09here"},
        {QString::fromUtf8("caf\xC3\xA9"), "caf%E9"},                               // e-acute, code 233
        {QString::fromUtf8("\xE2\x82\xAC 5"), QString::fromUtf8("\xE2\x82\xAC 5")}, // euro sign, above 255
        {"-+ _", "-+ _"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnencode(c.in), c.out) << c.in.toStdString();
}

TEST(ListKeys, UpperLabelAndValueKey) {
    EXPECT_EQ(MakeUpperLabel("Dev EUI (hex)_2"), "DEVEUIHEX_2");
    EXPECT_EQ(MakeUpperLabel(QString::fromUtf8("Temp \xC2\xB0"
                                               "C")),
              "TEMPC");
    EXPECT_EQ(filterValueKey("  a|b,c  "), "A%7CB%2CC");
    EXPECT_EQ(filterValueKey("x.y"), "X%2EY");
}

TEST(ListKeys, FilterTextRoundTrip) {
    const QString text = ValueFilter::build({{filterValueKey("a|b"), FilterMark::Hidden},
                                             {filterValueKey("keep"), FilterMark::Shown},
                                             {filterValueKey("1,5"), FilterMark::ShownAlways}});
    EXPECT_EQ(text, "|-A%7CB|+1%2C5|");
    const ValueFilter filter(text);
    EXPECT_TRUE(filter.active());
    EXPECT_EQ(filter.markOf(filterValueKey("A|B")), FilterMark::Hidden);
    EXPECT_EQ(filter.markOf(filterValueKey("1,5")), FilterMark::ShownAlways);
    EXPECT_EQ(filter.markOf(filterValueKey("keep")), FilterMark::Shown);
    EXPECT_EQ(filter.markOf(filterValueKey("A")), FilterMark::Shown); // no partial matches
}

TEST(ListKeys, ShortOrBrokenFilterTexts) {
    // Fewer than 2 characters: no filter; a pop-up with every value checked leaves just "|".
    EXPECT_FALSE(ValueFilter::IsActive(""));
    EXPECT_FALSE(ValueFilter::IsActive("|"));
    EXPECT_EQ(ValueFilter::build({{"A", FilterMark::Shown}}), "|");
    // An entry needs a bar on both sides, as a hand-edited or cut-off INI value may lack.
    const ValueFilter cut("|-A|-B");
    EXPECT_EQ(cut.markOf("A"), FilterMark::Hidden);
    EXPECT_EQ(cut.markOf("B"), FilterMark::Shown);
    // An empty field value has a key too.
    EXPECT_EQ(ValueFilter("|-|").markOf(filterValueKey("   ")), FilterMark::Hidden);
}

TEST(ListKeys, StoredColumnWidths) {
    struct Case {
        QString stored;
        std::vector<int> designed;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"50,60,", {100, 100}, {50, 60}},
        {"3,0,-20,", {100, 100, 100}, {8, 8, 8}},       // below 8 becomes 8
        {"abc,,7x,", {120, 130, 140}, {100, 100, 100}}, // unreadable becomes 100
        {"", {120, 130}, {120, 130}},                   // nothing stored: the designed widths
        {"70,", {120, 130}, {70, 130}},                 // a stored list for fewer columns
        {"70,80,90,", {120}, {70}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColumnWidths(c.stored, c.designed), c.expected) << c.stored.toStdString();
    EXPECT_EQ(formatColumnWidths({50, 60, 300}), "50,60,"); // the last column stretches and is not kept
}

TEST(ListKeys, ColumnChecks) {
    EXPECT_EQ(formatColumnChecks({true, false, true}), "1,0,1,");
    EXPECT_EQ(parseColumnChecks("1,0,1,", 3), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(parseColumnChecks("0,x,", 4), (std::vector<bool>{false, true, true, true}));
}
