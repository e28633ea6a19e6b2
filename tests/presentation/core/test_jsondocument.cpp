#include "JsonDocument.h"
#include "common/JsonTesting.h"

#include <gtest/gtest.h>

namespace {

QStringList flatten(const QString& json) {
    FlatJsonList sl;
    JsonToStringlist(json, sl);
    return sl.toStringList();
}

QStringList FlattenUtf8(const QByteArray& json, QString* error = nullptr) {
    FlatJsonList sl;
    jsonToStringlistUtf8(json, sl, error);
    return sl.toStringList();
}

QStringList Lines(const char* slashSeparated) {
    return QString::fromUtf8(slashSeparated).split(QStringLiteral(" / "));
}

struct FlattenCase {
    const char* json;
    const char* lines; // " / " between lines
};

class Flattening : public testing::TestWithParam<FlattenCase> {};

TEST_P(Flattening, GivesTheLinesInDocumentOrder) {
    const FlattenCase& c = GetParam();
    const QString json = QString::fromUtf8(c.json);
    EXPECT_EQ(flatten(json), Lines(c.lines)) << c.json;
    EXPECT_EQ(FlattenUtf8(json.toUtf8()), Lines(c.lines)) << c.json;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Flattening,
    testing::Values(
        FlattenCase{"{}", "{}.Cnt=0"}, FlattenCase{"[]", "[].Cnt=0"}, FlattenCase{"5", "=5"},
        FlattenCase{"[[1,2]]", "[].Cnt=1 / [0][].Cnt=2 / [0][0]=1 / [0][1]=2"},
        FlattenCase{R"({"Logs":[{"Rssi":-97,"Lat":52.1}]})",
                    "{}.Cnt=1 / Logs[].Cnt=1 / Logs[0]{}.Cnt=2 / Logs[0].Rssi=-97 / Logs[0].Lat=52.1"},
        // A quote inside a string or a name is escaped; a backslash or a control character stands as itself.
        FlattenCase{R"({"DevName":"\"x\""})", R"({}.Cnt=1 / DevName="\"x\"")"},
        FlattenCase{R"({"a\"b":"c\\d\te\u00e9"})", "{}.Cnt=1 / a\\\"b=\"c\\d\te\xC3\xA9\""},
        // White space between tokens makes no difference; inside strings it stays, also after an escaped quote.
        FlattenCase{" {\n\t\"a\" : [ 1 ,\r\n 2 ] , \"b\" : \"x \\\"  y \" } ",
                    "{}.Cnt=2 / a[].Cnt=2 / a[0]=1 / a[1]=2 / b=\"x \\\"  y \""},
        // White space goes wherever it stands outside strings, also inside a number or literal.
        FlattenCase{"[1 2, t rue, - 0.5]", "[].Cnt=3 / [0]=12 / [1]=true / [2]=-0.5"},
        FlattenCase{"{\"a\":\v1\f}", "{}.Cnt=1 / a=1"},
        FlattenCase{"{\"a\":\xC2\xA0\"x\xC2\xA0y\"\xE2\x80\xA8}", "{}.Cnt=1 / a=\"x\xC2\xA0y\""},
        // Values holding "=" or ".[" are carried unchanged; numbers keep their text.
        FlattenCase{R"({"s":"a=b.[c","n":1.50E+3,"m":-0,"t":true,"f":false,"z":null})",
                    "{}.Cnt=6 / s=\"a=b.[c\" / n=1.50E+3 / m=-0 / t=true / f=false / z=null"},
        // Names lose leading and trailing blanks and control characters.
        FlattenCase{R"({"  Lat\t":1,"\nLon":2})", "{}.Cnt=2 / Lat=1 / Lon=2"},
        // An empty path stays empty below it: a member of a member named "" has its name alone.
        FlattenCase{R"({"":{"a":[true]}})", "{}.Cnt=1 / {}.Cnt=1 / a[].Cnt=1 / a[0]=true"},
        FlattenCase{R"([{"k":{}},[]])", "[].Cnt=2 / [0]{}.Cnt=1 / [0].k{}.Cnt=0 / [1][].Cnt=0"},
        FlattenCase{R"({"x":"\ud83d\ude00"})", "{}.Cnt=1 / x=\"\xF0\x9F\x98\x80\""},
        // An escape of half a surrogate pair is the replacement character; the rest reads as it is.
        FlattenCase{R"({"x":"\ud83d"})", "{}.Cnt=1 / x=\"\xEF\xBF\xBD\""},
        FlattenCase{R"(["a\udc00z","\ud83dx","\uD83D\u005A","\udbff\ud83d\ude00","\ude00\ud83d"])",
                    "[].Cnt=5 / [0]=\"a\xEF\xBF\xBDz\" / [1]=\"\xEF\xBF\xBDx\" / [2]=\"\xEF\xBF\xBDZ\" / "
                    "[3]=\"\xEF\xBF\xBD\xF0\x9F\x98\x80\" / [4]=\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        FlattenCase{R"({"k\ud800":"\\ud800","q":"\"\udc00\""})",
                    "{}.Cnt=2 / k\xEF\xBF\xBD=\"\\ud800\" / q=\"\\\"\xEF\xBF\xBD\\\"\""},
        // Numbers beyond the range of a double keep their text.
        FlattenCase{"[1e309,-1e400,1e-400,0.000001e310,1E+99999999999]",
                    "[].Cnt=5 / [0]=1e309 / [1]=-1e400 / [2]=1e-400 / [3]=0.000001e310 / [4]=1E+99999999999"},
        FlattenCase{"{\"n\": -1e400 , \"x\":\"\\ud83d\"\f}", "{}.Cnt=2 / n=-1e400 / x=\"\xEF\xBF\xBD\""}));

TEST(Flattening, TextsThatAreNotExactlyOneValueGiveNoLines) {
    const QByteArray texts[] = {
        "",
        " \n ",
        "{} x",
        "{}{}",
        "[1,",
        R"({"a":"unterminated)",
        "tru",
        "{'a':1}",
        QByteArray("{\"a\":1}\0", 8),       // NUL after the value
        QByteArray("{\"a\":\"x\0y\"}", 11), // NUL inside a string
        "{\"a\":\"x\ty\"}",                 // raw control character inside a string
        "{\"a\":\"\xC3\x28\"}",             // invalid UTF-8
        "{\"/A+\xF4",                       // a UTF-8 sequence cut short by the end of the text
        "{\"a\":\"\xED\xA0\x80\"}",         // an encoded surrogate
        R"({"a":"\u12"})",                  // an escape of too few digits
        R"({"a":1,})",
        "{\"a\":1}\xC2\xA0x",
        "\xEF\xBB\xBF[1]", // no white space: replaceNonAsciiUtf8 drops a byte-order mark first
        // Numbers the grammar refuses.
        "[-]",
        "[1.]",
        "[1.e5]",
        "[1e]",
        "[1e+]",
        "[01]",
        "[+1]",
        "[.5]",
        "[0x1F]",
        "[NaN]",
    };
    for (const QByteArray& text : texts) {
        QString error;
        EXPECT_TRUE(FlattenUtf8(text, &error).isEmpty()) << text.toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
    EXPECT_TRUE(flatten(QStringLiteral("\uFEFF[1]")).isEmpty()); // the same when given a QString
}

TEST(Flattening, DeepNestingGivesNoLinesAndAReason) {
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QString error;
    EXPECT_TRUE(FlattenUtf8(deep, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("nested deeper"))) << error.toStdString();
    EXPECT_TRUE(flatten(QString::fromLatin1(deep)).isEmpty());

    const QByteArray deepest = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
    const QStringList lines = FlattenUtf8(deepest);
    ASSERT_EQ(lines.size(), kMaxJsonDepth);
    EXPECT_EQ(lines.last(), QString(QStringLiteral("[0]")).repeated(kMaxJsonDepth - 1) + QStringLiteral("[].Cnt=0"));
    EXPECT_TRUE(FlattenUtf8("[" + deepest + "]").isEmpty());
}

TEST(Flattening, ALineWithManyElementsCountsInDecimal) {
    QString json = QStringLiteral("[");
    for (int i = 0; i < 1234; ++i)
        json += (i ? QStringLiteral(",") : QString()) + QString::number(i);
    json += QLatin1Char(']');
    const QStringList lines = flatten(json);
    ASSERT_EQ(lines.size(), 1235);
    EXPECT_EQ(lines.first(), QStringLiteral("[].Cnt=1234"));
    EXPECT_EQ(lines.last(), QStringLiteral("[1233]=1233"));
}

TEST(JsonDocument, HoldsTheTextAndTellsOfEveryChange) {
    TextJsonDocument doc;
    int changes = 0;
    doc.setOnChange([&changes](TJSONDocument&) { ++changes; });
    EXPECT_FALSE(doc.IsActive());
    EXPECT_EQ(doc.EstimatedByteSize(), 0);

    doc.SetJsonText(QStringLiteral(" { \"a\" : [1, \"x\"] } "));
    EXPECT_TRUE(doc.IsActive());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.EstimatedByteSize(), QByteArray(R"({"a":[1,"x"]})").size());
    doc.SetJsonText(QStringLiteral(" { \"a\" : [1, \"x\"] } ")); // the same text: nothing happens
    EXPECT_EQ(changes, 1);

    const TJSONValue root = doc.RootValue();
    ASSERT_EQ(root.kind(), JsonKind::Object);
    ASSERT_EQ(root.count(), 1);
    const TJSONValue a = root.child(0);
    EXPECT_EQ(a.key(), QStringLiteral("a"));
    EXPECT_EQ(a.kind(), JsonKind::Array);
    EXPECT_EQ(a.child(0).value(), QStringLiteral("1"));
    EXPECT_EQ(a.child(1).value(), QStringLiteral("x"));
    EXPECT_TRUE(a.child(2).isNull());
    EXPECT_TRUE(TextJsonDocument::IsSimpleJsonValue(a.child(1)));
    EXPECT_FALSE(TextJsonDocument::IsSimpleJsonValue(a));

    doc.SetJsonText(QStringLiteral("not json"));
    EXPECT_FALSE(doc.IsActive());
    EXPECT_FALSE(doc.parseError().isEmpty());
    EXPECT_EQ(changes, 2);
    doc.SetJsonText(QString()); // empty: no parse, no change call
    EXPECT_FALSE(doc.IsActive());
    EXPECT_EQ(changes, 2);
}

TEST(JsonDocument, TakesATreeAndStoresItsCompactText) {
    JsonTreeBuilder b;
    b.StartObject();
    b.Key(QStringLiteral("n\"ame"));
    b.String(QStringLiteral("line\nbreak \\ \x01"));
    b.Key(QStringLiteral("list"));
    b.StartArray();
    b.Number(QStringLiteral("-1.5e3"));
    b.Bool(true);
    b.Bool(false);
    b.Null();
    b.StartObject();
    b.EndObject();
    b.EndArray();
    b.EndObject();

    TextJsonDocument doc;
    int changes = 0;
    doc.setOnChange([&changes](TJSONDocument&) { ++changes; });
    doc.SetRootValue(b.finish());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.JsonText(),
              QStringLiteral(R"({"n\"ame":"line\nbreak \\ \u0001","list":[-1.5e3,true,false,null,{}]})"));

    // The stored text reads back to the same lines.
    FlatJsonList fromTree;
    FlattenTree(*doc.tree(), fromTree);
    EXPECT_EQ(fromTree.toStringList(), flatten(doc.JsonText()));
    doc.SetRootValue(nullptr);
    EXPECT_FALSE(doc.IsActive());
}

TEST(JsonDocument, BuilderRefusesWhatIsNoTree) {
    const std::function<void(JsonTreeBuilder&)> misuses[] = {
        [](JsonTreeBuilder& b) { b.finish(); },
        [](JsonTreeBuilder& b) {
            b.StartObject();
            b.Null();
        },
        [](JsonTreeBuilder& b) {
            b.StartArray();
            b.Key(QStringLiteral("k"));
        },
        [](JsonTreeBuilder& b) {
            b.StartArray();
            b.EndObject();
        },
        [](JsonTreeBuilder& b) {
            b.StartArray();
            b.finish();
        },
        [](JsonTreeBuilder& b) {
            b.Null();
            b.Null();
        },
        [](JsonTreeBuilder& b) { b.Number(QStringLiteral("1.")); },
        [](JsonTreeBuilder& b) { b.Number(QStringLiteral("0x1F")); },
        [](JsonTreeBuilder& b) {
            for (int i = 0; i <= kMaxJsonDepth; ++i)
                b.StartArray();
        },
    };
    for (const auto& misuse : misuses) {
        JsonTreeBuilder b;
        EXPECT_THROW(misuse(b), EJSONDocument);
    }
    EXPECT_EQ(EUnknownJsonValueDescendant().message(), QStringLiteral("Unknown TJSONValue descendant"));
}

TEST(JsonDocument, StripNonJsonRemovesUnicodeWhiteSpaceOutsideStringsOnly) {
    const QString in = QStringLiteral("\u00A0{\u2028\"a b\\\" \u3000c\" :\v[ 1 ,\f2 ]\u2029}\u0085");
    EXPECT_EQ(TextJsonDocument::StripNonJson(in), QStringLiteral("{\"a b\\\" \u3000c\":[1,2]}"));
    // An escaped backslash ends the escape: the quote after it closes the string.
    EXPECT_EQ(TextJsonDocument::StripNonJson(QStringLiteral("[\"a\\\\\" , \"b\"]")),
              QStringLiteral("[\"a\\\\\",\"b\"]"));
    // The same on UTF-8 bytes.
    QByteArray bytes = in.toUtf8();
    TextJsonDocument::StripNonJsonUtf8(bytes);
    EXPECT_EQ(QString::fromUtf8(bytes), TextJsonDocument::StripNonJson(in));

    EXPECT_EQ(TextJsonDocument::UnQuote(QStringLiteral("[abc]")), QStringLiteral("abc"));
    EXPECT_EQ(TextJsonDocument::UnQuote(QStringLiteral("x")), QString());
}

TEST(FlatJsonList, BehavesAsAListOfLines) {
    FlatJsonList sl;
    sl.append(QStringLiteral("a=1"));
    sl.append(std::string_view("b=\xC3\xA9"));
    sl.append(QString());
    ASSERT_EQ(sl.count(), 3);
    EXPECT_EQ(sl[1], QStringLiteral("b=\u00E9"));
    EXPECT_EQ(sl.at(2), QString());
    JsonToStringlist(QStringLiteral("[true]"), sl); // cleared first
    EXPECT_EQ(sl.toStringList(), Lines("[].Cnt=1 / [0]=true"));
    JsonToStringlist(QStringLiteral("]"), sl);
    EXPECT_TRUE(sl.isEmpty());
}

} // namespace
