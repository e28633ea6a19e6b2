#include "ExportFormats.h"
#include "LogTable.h"
#include "ReplyTable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <ctime>
#include <gtest/gtest.h>

namespace {

QByteArray ReadData(const QString& name) {
    QFile file(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The tricky reply under a fixed zone, so that the offsets in the files are those of Amsterdam.
class ExportFormats : public ::testing::Test {
protected:
    void SetUp() override {
        oldTz_ = qgetenv("TZ");
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Amsterdam");
        tzset();
        ASSERT_TRUE(BuildLogTableUtf8(ReadData(QStringLiteral("reply-tricky.json")), slHdr_, table_));
    }
    void TearDown() override {
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }

    ColumnList slHdr_;
    LogTable table_;
    QByteArray oldTz_;
    bool hadTz_ = false;
};

struct FormatCase {
    ExportFormat format;
    const char* golden;
};

TEST_F(ExportFormats, TrickyReplyMatchesItsGoldenFile) {
    // clang-format off
    const FormatCase cases[] = {
        {ExportFormat::Csv,     "reply-tricky.csv"},
        {ExportFormat::Gpx,     "reply-tricky.gpx"},
        {ExportFormat::Kml,     "reply-tricky.kml"},
        {ExportFormat::GeoJson, "reply-tricky.geojson"},
    };
    // clang-format on
    for (const FormatCase& c : cases)
        EXPECT_EQ(WriteExport(c.format, table_, slHdr_).toStdString(),
                  ReadData(QString::fromLatin1(c.golden)).toStdString())
            << c.golden;
}

TEST_F(ExportFormats, TimesCarryTheOffsetOfTheirDate) {
    // clang-format off
    const struct { const char* in; const char* local; const char* utc; } cases[] = {
        {"2024-03-05 13:05:09", "2024-03-05T13:05:09+01:00", "2024-03-05T12:05:09Z"},
        {"2024-07-05 13:05:09", "2024-07-05T13:05:09+02:00", "2024-07-05T11:05:09Z"},
        {"2024-03-31 02:30:00", "2024-03-31 02:30:00",       ""}, // skipped by the clock
        {"5 March",             "5 March",                   ""},
        {"",                    "",                          ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(ExportLocalTime(QString::fromLatin1(c.in)), QString::fromLatin1(c.local)) << c.in;
        EXPECT_EQ(ExportUtcTime(QString::fromLatin1(c.in)), QString::fromLatin1(c.utc)) << c.in;
    }
}

// The text of the first element named element whose attribute "name" is field; the markup inside
// (KML's <value>) is read through. Fails the test when the document is not well-formed XML.
QString XmlField(const QByteArray& xml, const QString& element, const QString& field) {
    QXmlStreamReader reader(xml);
    QString found;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element &&
            reader.attributes().value(QStringLiteral("name")) == field && found.isNull())
            found = reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

TEST(ExportFormatsText, MarkupAndControlCharactersSurviveEveryFormat) {
    ColumnList slHdr;
    LogTable table;
    ASSERT_TRUE(
        BuildLogTableUtf8(R"({"Logs":[{"Lat":52,"Lon":5,"Msg":"a<b & 'c'\t\r\n\u0001 d\u00e9mo"}]})", slHdr, table));
    const QString written = QStringLiteral("a<b & 'c'\t\r\n\uFFFD d\u00E9mo"); // XML cannot hold U+0001
    EXPECT_EQ(XmlField(WriteGpx(table, slHdr), QStringLiteral("field"), QStringLiteral("Msg")), written);
    EXPECT_EQ(XmlField(WriteKml(table, slHdr), QStringLiteral("Data"), QStringLiteral("Msg")), written);
    const QJsonObject feature =
        QJsonDocument::fromJson(WriteGeoJson(table, slHdr))[QStringLiteral("features")][0].toObject();
    EXPECT_EQ(feature[QStringLiteral("properties")][QStringLiteral("Msg")].toString(),
              QStringLiteral("a<b & 'c'\t\r\n\u0001 d\u00E9mo"));
    EXPECT_EQ(WriteCsv(table, slHdr),
              QStringLiteral("Cnt,Lat,Lon,Msg\r\n3,52,5,\"a<b & 'c'\t\r\n\u0001 d\u00E9mo\"\r\n").toUtf8());
}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The feature counts ogrinfo reports, in the order of its layers.
QStringList FeatureCounts(const QString& path, const QStringList& extra = {}) {
    const QString out =
        RunTool(QStringLiteral("ogrinfo"), QStringList{"-ro", "-so", "-al"} + extra + QStringList{path});
    QStringList counts;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Feature Count: ")))
            counts << line.mid(15).trimmed();
    return counts;
}

TEST_F(ExportFormats, RealReadersAcceptEveryFile) {
    const QStringList tools = {QStringLiteral("ogrinfo"), QStringLiteral("gpsbabel"), QStringLiteral("python3")};
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup --extra installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](ExportFormat format, const QString& name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WriteExport(format, table_, slHdr_));
        return file.fileName();
    };
    // Two rows of the reply have a usable position; the CSV holds all five records.
    EXPECT_EQ(FeatureCounts(write(ExportFormat::Gpx, QStringLiteral("log.gpx"))),
              (QStringList{"0", "0", "1", "0", "2"})); // waypoints, routes, tracks, route and track points
    EXPECT_EQ(FeatureCounts(write(ExportFormat::Kml, QStringLiteral("log.kml"))), (QStringList{"2", "1"}));
    EXPECT_EQ(FeatureCounts(write(ExportFormat::GeoJson, QStringLiteral("log.geojson")),
                            {QStringLiteral("-where"), QStringLiteral("OGR_GEOMETRY='POINT'")}),
              QStringList{"2"});
    const QString csv = write(ExportFormat::Csv, QStringLiteral("log.csv"));
    EXPECT_EQ(FeatureCounts(csv), QStringList{"5"});

    const QString babel =
        RunTool(QStringLiteral("gpsbabel"), {"-i", "gpx", "-f", dir.filePath("log.gpx"), "-o", "csv", "-F", "-"});
    EXPECT_EQ(babel.count(QLatin1Char('\n')), 2) << babel.toStdString(); // one line per point

    // Every cell read back as written: python's csv module against the table itself.
    const QString cells =
        RunTool(QStringLiteral("python3"), {"-c",
                                            "import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                                            "newline='', encoding='utf-8')))))",
                                            csv});
    QStringList expected;
    const int timeCol = slHdr_.indexOf(QStringLiteral("StationDT"));
    for (int r = 0; r < table_.RowCount(); ++r)
        for (int c = 0; c < table_.ColCount(); ++c)
            expected << (r > 0 && c == timeCol ? ExportLocalTime(table_.Cell(c, r)) : table_.Cell(c, r));
    QStringList read;
    const QJsonArray rows = QJsonDocument::fromJson(cells.toUtf8()).array();
    for (const QJsonValue& row : rows) {
        EXPECT_EQ(row.toArray().size(), table_.ColCount());
        for (const QJsonValue& cell : row.toArray())
            read << cell.toString();
    }
    EXPECT_EQ(read, expected);
}

} // namespace
