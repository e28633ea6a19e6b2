#include "RowOrder.h"

#include <QCollator>
#include <gtest/gtest.h>

namespace {
// A small data set: name, number, status.
const std::vector<std::vector<QString>> kRows = {
    {"delta", "  10", "ok"},    // 0
    {"Alpha", "2", "error"},    // 1
    {"charlie", "33", "ok"},    // 2
    {"alpha", "1", "warn"},     // 3 equals row 1 without regard to case
    {"bravo", "2", "ok"},       // 4
    {"Echo|1,5", "7", "error"}, // 5
};

RowOrderRequest Request(TSortDir dir = TSortDir::sdUp, int column = 0) {
    RowOrderRequest r;
    r.count = int(kRows.size());
    r.columns = 3;
    r.sortColumn = column;
    r.sortDir = dir;
    r.filters = QStringList(3, QString());
    r.fieldText = [](int d, int c) { return kRows[d][c]; };
    return r;
}

std::vector<int> Reversed(std::vector<int> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

class RowOrderInLocale : public ::testing::TestWithParam<const char*> {
protected:
    TextOrder order{QLocale(QString::fromLatin1(GetParam()))};
};
} // namespace

TEST_P(RowOrderInLocale, SortsByAnyColumnWithoutRegardToCase) {
    struct Case {
        int column;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // alpha/Alpha tie on the name and are ordered by the following fields ("1" before "2").
        {0, {3, 1, 4, 2, 0, 5}},
        // The fields are trimmed; "1" < "10" < "2" as texts; the tie on "2" goes to the status.
        {1, {3, 0, 1, 4, 2, 5}},
        // "error" rows, then "ok", then "warn"; the fields after the status break ties in order.
        {2, {1, 5, 4, 2, 0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeRowOrder(Request(TSortDir::sdUp, c.column), order), c.expected) << "column " << c.column;
}

TEST_P(RowOrderInLocale, DownIsTheReverseOfUp) {
    // Rows that tie completely (case only) must still come out exactly reversed.
    RowOrderRequest up = Request(TSortDir::sdUp);
    up.count = 4;
    const std::vector<QString> names = {"b", "A", "a", "B"};
    up.columns = 1;
    up.fieldText = [&](int d, int) { return names[d]; };
    RowOrderRequest down = up;
    down.sortDir = TSortDir::sdDown;
    const std::vector<int> upRows = computeRowOrder(up, order);
    EXPECT_EQ(upRows, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(computeRowOrder(down, order), Reversed(upRows));
}

INSTANTIATE_TEST_SUITE_P(Locales, RowOrderInLocale, ::testing::Values("C", "en_US", "nl_NL"));

TEST(RowOrder, SearchMatchesAnyFieldWithOrWithoutCase) {
    const TextOrder order(QLocale::c());
    struct Case {
        QString search;
        bool caseSensitive;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"ALPHA", false, {3, 1}}, {"Alpha", true, {1}},
        {"ok", false, {4, 2, 0}}, {"\tok", false, {4, 2, 0}}, // a field start: the key has a TAB before every field
        {"a\t1", false, {3, 0}},                              // across two fields: "alpha", 1 and "delta", 10
        {"zzz", false, {}},
    };
    for (const Case& c : cases) {
        RowOrderRequest r = Request();
        r.searchString = c.search;
        r.searchCaseSensitive = c.caseSensitive;
        EXPECT_EQ(computeRowOrder(r, order), c.expected) << c.search.toStdString();
    }
}

TEST(RowOrder, NoneKeepsDataOrderAndHidesNothing) {
    const TextOrder order(QLocale::c());
    RowOrderRequest r = Request(TSortDir::sdNone);
    r.searchString = "zzz";
    r.filters[2] = "|-OK|";
    EXPECT_EQ(computeRowOrder(r, order), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(RowOrder, ValueFilters) {
    const TextOrder order(QLocale::c());
    struct Case {
        const char* what;
        QStringList filters;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"hide one status", {"", "", "|-OK|"}, {3, 1, 5}},
        {"hide two statuses", {"", "", "|-OK|-ERROR|"}, {3}},
        {"value with bar and comma", {"|-ECHO%7C1%2C5|", "", ""}, {3, 1, 4, 2, 0}},
        // A grayed value shows its rows even though another column hides them.
        {"grayed overrides", {"|+BRAVO|", "", "|-OK|"}, {3, 1, 4, 5}},
        {"grayed alone hides nothing", {"|+BRAVO|", "", ""}, {3, 1, 4, 2, 0, 5}},
        {"no filter under 2 characters", {"|", "", "-"}, {3, 1, 4, 2, 0, 5}},
    };
    for (const Case& c : cases) {
        RowOrderRequest r = Request();
        r.filters = c.filters;
        EXPECT_EQ(computeRowOrder(r, order), c.expected) << c.what;
    }
}

TEST(RowOrder, SpecialSortKeysForUsedColumnsOnly) {
    const TextOrder order(QLocale::c());
    RowOrderRequest r = Request(TSortDir::sdUp, 1);
    // Numbers padded so that they sort by value.
    r.sortText = [](int d, int c) { return c == 1 ? kRows[d][1].trimmed().rightJustified(5, '0') : QString("x"); };
    r.sortColumnUsed = {false, true, false};
    // 1, 2 (tie, data order kept), 2, 7, 10, 33; the name column sorts as "-" and breaks no tie.
    EXPECT_EQ(computeRowOrder(r, order), (std::vector<int>{3, 1, 4, 5, 0, 2}));
    // The search still looks at the shown texts, not at the sort keys.
    r.searchString = "00010";
    EXPECT_TRUE(computeRowOrder(r, order).empty());
}

TEST(RowOrder, WithoutFieldTextsEveryKeyIsEmpty) {
    const TextOrder order(QLocale::c());
    RowOrderRequest r = Request();
    r.fieldText = nullptr;
    EXPECT_EQ(computeRowOrder(r, order), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    r.count = 0;
    EXPECT_TRUE(computeRowOrder(r, order).empty());
    r.count = -1;
    EXPECT_TRUE(computeRowOrder(r, order).empty());
}

TEST(RowOrder, DistinctColumnTextsIgnoreCase) {
    const TextOrder order(QLocale::c());
    EXPECT_EQ(distinctColumnTexts(Request(), 0, order),
              (QStringList{"Alpha", "bravo", "charlie", "delta", "Echo|1,5"}));
    EXPECT_EQ(distinctColumnTexts(Request(), 2, order), (QStringList{"error", "ok", "warn"}));
}

// A pop-up entry must carry the key its rows are matched on: the fields are trimmed for both, so
// blanks round a value neither add an entry nor leave rows that hiding the entry does not hide.
TEST(RowOrder, DistinctColumnTextsAreTrimmedLikeTheMatchedFields) {
    const TextOrder order(QLocale::c());
    const std::vector<QString> statuses = {"\tok", " ok", "ok ", "error"};
    RowOrderRequest r = Request();
    r.count = int(statuses.size());
    r.columns = 1;
    r.filters = QStringList(1, QString());
    r.fieldText = [&](int d, int) { return statuses[d]; };
    const QStringList entries = distinctColumnTexts(r, 0, order);
    EXPECT_EQ(entries, (QStringList{"error", "ok"}));
    // Hiding the entries one by one, as the pop-up does, hides all their rows.
    for (const QString& entry : entries) {
        r.filters[0] = ValueFilter::build({{filterValueKey(entry), FilterMark::Hidden}});
        const std::vector<int> shown = computeRowOrder(r, order);
        for (int d : shown)
            EXPECT_NE(TrimBlanks(statuses[d]), entry) << "row " << d << " still shown";
        EXPECT_EQ(shown.size(), entry == "ok" ? 1u : 3u) << entry.toStdString();
    }
}

namespace {
// Random short texts from a pool of characters, some of them outside ASCII when `pool` has them.
std::vector<QString> RandomTexts(const QString& pool, int count, quint32 seed) {
    std::vector<QString> texts;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        QString t;
        for (quint32 n = (seed >> 24) % 7; n > 0; --n) {
            seed = seed * 1664525u + 1013904223u;
            t += pool[int((seed >> 16) % quint32(pool.size()))];
        }
        texts.push_back(t);
    }
    return texts;
}
} // namespace

// The byte keys must order texts exactly as comparing the texts themselves does, with ties in the
// order the texts were added. Danish joins "aa" into one letter, so it takes the collation's keys.
TEST(TextOrder, KeysOrderLikeComparingTheTexts) {
    const QString ascii = QString::fromLatin1("aAbBcCzZ 0159-_.,;|\tiI");
    const QString mixed = ascii + QString::fromUtf8("\xC3\xA5\xC3\xA4\xC3\xA9\xC3\x85\xC3\xA6\xC5\x93");
    for (const char* localeName : {"C", "en_US", "nl_NL", "da_DK", "sv_SE", "hu_HU"}) {
        const QLocale locale{QString::fromLatin1(localeName)};
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const bool plain = locale.language() == QLocale::C;
        auto compare = [&](const QString& a, const QString& b) {
            return plain ? a.toCaseFolded().compare(b.toCaseFolded()) : collator.compare(a, b);
        };
        const TextOrder order(locale);
        for (const QString& pool : {ascii, mixed}) {
            // The mixed pool brings its first non-ASCII text somewhere along the way.
            std::vector<QString> texts = RandomTexts(pool, 3000, 7);
            const std::vector<int> sorted = order.sortedPositions(texts);
            ASSERT_EQ(sorted.size(), texts.size());
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                const int c = compare(texts[sorted[i - 1]], texts[sorted[i]]);
                ASSERT_LE(c, 0) << localeName << ": '" << texts[sorted[i - 1]].toStdString() << "' before '"
                                << texts[sorted[i]].toStdString() << "'";
                if (c == 0) {
                    ASSERT_LT(sorted[i - 1], sorted[i]) << localeName << ": ties keep their order";
                }
            }
        }
    }
}
