/*
 * Tests the signing helpers, which append a time part and a token to a query and escape what is
 * sent. Reference tokens come from a tab-separated vector file that each test using them loads
 * anew, so a broken or short file fails every such test. Every signing call takes the fixed
 * kTimePart, which keeps tokens repeatable. Across these cases the expected token is computed from
 * the unescaped parameters, while the expected sent text carries the escapes.
 */
#include "Conversions.h"
#include "Signing.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Fixed time part for deterministic tokens; it equals what timePart gives for the first case of
// TimePartFormsEveryFieldWithLeadingZeros.
const QString kTimePart = QStringLiteral("&Time=2024-03-05T13:05:09UTC");

// One vector row: parameters without time part, password, and the token without its &Token=
// prefix.
struct Vector {
    QString parameters;
    QString password;
    QString token;
};

// Tokens computed outside the program (see the header of the file).
std::vector<Vector> LoadVectors() {
    QFile file(QStringLiteral(BRIMFOLD_TEST_DATA "/service/token_vectors.tsv"));
    // EXPECT rather than ASSERT, so a failed open only yields no rows, and the count check below
    // reports it.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<Vector> vectors;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Skips blank lines, including the empty piece after a final newline, and lines starting
        // with '#'.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        // A row without exactly three tab-separated fields is reported and then dropped.
        EXPECT_EQ(f.size(), 3) << line.toStdString();
        if (f.size() == 3)
            vectors.push_back({f[0], f[1], f[2]});
    }
    // Five rows are required, so a truncated file cannot pass the loops silently.
    EXPECT_EQ(vectors.size(), 5u);
    return vectors;
}

} // namespace

TEST(Signing, TokenMatchesIndependentlyComputedVectors) {
    // Each vector token covers the parameters followed by the time part; tokenPart returns it
    // behind &Token=.
    for (const Vector& v : LoadVectors())
        EXPECT_EQ(tokenPart(v.parameters + kTimePart, v.password), QStringLiteral("&Token=") + v.token)
            << v.parameters.toStdString();
}

TEST(Signing, SignedQueryKeepsPrefixAndSendsBlanksAsPercent20) {
    for (const Vector& v : LoadVectors()) {
        QString sent = v.parameters;
        // The expected sent form escapes only blanks and U+00FC, so any vector needing other
        // escapes would fail here.
        sent.replace(QLatin1Char(' '), QStringLiteral("%20")).replace(QChar(0xFC), QStringLiteral("%C3%BC"));
        // The "Op?" prefix is sent but not signed: the token comes from the parameters alone.
        EXPECT_EQ(signQuery(QStringLiteral("Op?") + v.parameters, v.password, kTimePart),
                  QStringLiteral("Op?") + sent + kTimePart + QStringLiteral("&Token=") + v.token);
    }
}

TEST(Signing, QueryTextCases) {
    // Token shared by every case whose signed text reduces to Company=Teko&dev=1.
    const QString token = tokenPart(QStringLiteral("Company=Teko&dev=1") + kTimePart, QStringLiteral("pw"));
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Control characters go before the split; a later '?' stays inside the signed part; with no
    // '?' or a leading '?', the signed part is all text after any leading '?'.
    const Case cases[] = {
        {"control characters are removed wherever they stand", QStringLiteral("\tOp?Company=Te\r\nko&dev=1\x01"),
         QStringLiteral("Op?Company=Teko&dev=1") + kTimePart + token},
        {"split at the first question mark only", QStringLiteral("Op?Company=Teko&dev=1?x"),
         QStringLiteral("Op?Company=Teko&dev=1?x") + kTimePart +
             tokenPart(QStringLiteral("Company=Teko&dev=1?x") + kTimePart, QStringLiteral("pw"))},
        {"no question mark: the whole text is signed", QStringLiteral("Company=Teko&dev=1"),
         QStringLiteral("Company=Teko&dev=1") + kTimePart + token},
        {"a question mark first gives an empty operation", QStringLiteral("?Company=Teko&dev=1"),
         QStringLiteral("?Company=Teko&dev=1") + kTimePart + token},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signQuery(c.text, QStringLiteral("pw"), kTimePart), c.expected) << c.name;
}

// Every value as a server that percent-decodes the query reads it back; the token covers the value as
// typed (characters above 127 as their Windows-1252 bytes).
TEST(Signing, SignedQueryIsSentAsAQueryCanHoldIt) {
    struct Case {
        const char* name;
        QString value;
        QString sent;
    };
    const Case cases[] = {
        {"a hash would begin a fragment", QStringLiteral("Te#ko"), QStringLiteral("Te%23ko")},
        {"a percent sign is no escape of its own", QStringLiteral("%41%zz100%"), QStringLiteral("%2541%25zz100%25")},
        {"a plus sign is no blank", QStringLiteral("a+b"), QStringLiteral("a%2Bb")},
        {"DEL", QStringLiteral("a\x7F"), QStringLiteral("a%7F")},
        {"characters above 127 as UTF-8", QStringLiteral("M\u00FCller \u20AC\u0141"),
         QStringLiteral("M%C3%BCller%20%E2%82%AC%C5%81")},
        {"other printable ASCII stays", QStringLiteral("a?b/c:d@e!$'()*,;=~[]{}|\\^`\"<>"),
         QStringLiteral("a?b/c:d@e!$'()*,;=~[]{}|\\^`\"<>")},
    };
    for (const Case& c : cases) {
        // The value sits between other parameters, so escaping is checked mid-query while the
        // token uses the raw text.
        const QString parameters = QStringLiteral("Company=") + c.value + QStringLiteral("&dev=1");
        EXPECT_EQ(signQuery(QStringLiteral("Op?") + parameters, QStringLiteral("pw"), kTimePart),
                  QStringLiteral("Op?Company=") + c.sent + QStringLiteral("&dev=1") + kTimePart +
                      tokenPart(parameters + kTimePart, QStringLiteral("pw")))
            << c.name;
    }
}

TEST(Signing, AddressIsSignedAsTyped) {
    // The test path keeps control characters and blanks in what it signs; its query carries them escaped.
    const QString url = QStringLiteral("https://h/services/Op?a=b c\td");
    EXPECT_EQ(signAddress(url, QStringLiteral("pw"), kTimePart),
              QStringLiteral("https://h/services/Op?a=b%20c%09d") + kTimePart +
                  tokenPart(QStringLiteral("a=b c\td") + kTimePart, QStringLiteral("pw")));
    // An empty address yields just the time part and a token over the time part alone.
    EXPECT_EQ(signAddress(QString(), QStringLiteral("pw"), kTimePart),
              kTimePart + tokenPart(kTimePart, QStringLiteral("pw")));
}

TEST(Signing, AnUnsignedAddressKeepsItsTypedEscapes) {
    struct Case {
        QString typed;
        QString sent;
    };
    // Only text after the first '?' is escaped: the path's blank and '#' stay, typed %41 and '+'
    // stay, while blank, '#', é as UTF-8 and \x01 are escaped.
    const Case cases[] = {
        {QStringLiteral("https://h/a b#x/Op?a=%41+b c#d\u00E9\x01"),
         QStringLiteral("https://h/a b#x/Op?a=%41+b%20c%23d%C3%A9%01")},
        {QStringLiteral("https://h/Op#frag"), QStringLiteral("https://h/Op#frag")}, // no query: as typed
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeAddressQuery(c.typed, QueryEscapes::AsTyped), c.sent);
}

TEST(Signing, PasswordCharactersOutsideWindows1252AreSignedAsQuestionMarks) {
    // U+0141 has no Windows-1252 byte and signs like '?', while é has one and signs differently.
    EXPECT_EQ(tokenPart(QStringLiteral("a"), QStringLiteral("p\u0141w")),
              tokenPart(QStringLiteral("a"), QStringLiteral("p?w")));
    EXPECT_NE(tokenPart(QStringLiteral("a"), QStringLiteral("p\u00E9w")),
              tokenPart(QStringLiteral("a"), QStringLiteral("p?w")));
}

TEST(Signing, TimePartFormsEveryFieldWithLeadingZeros) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
        const char* expected;
    };
    const Case cases[] = {
        {2024, 3, 5, 13, 5, 9, 0, "&Time=2024-03-05T13:05:09UTC"},
        {2024, 12, 31, 23, 59, 59, 600, "&Time=2024-12-31T23:59:59UTC"}, // fractions are dropped, not rounded
        {2000, 1, 1, 0, 0, 0, 0, "&Time=2000-01-01T00:00:00UTC"},
    };
    // The date and time encodings are added into one value; 600 ms gives :59 with no carry into
    // the next day.
    for (const Case& c : cases)
        EXPECT_EQ(timePart(encodeDate(c.y, c.mo, c.d) + encodeTime(c.h, c.mi, c.s, c.ms)), QLatin1String(c.expected));
}

TEST(Signing, HashAStrIsSha256) {
    // Expected digests are SHA-256 of empty input and of "abc".
    EXPECT_EQ(HashAStr(QByteArray()).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(HashAStr("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
