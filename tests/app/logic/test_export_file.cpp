/*
 * Tests the export writers by running them on real files in a temporary folder and comparing the
 * bytes read back. CrLfWriter turns every line end into CR LF, even when a CR LF is split across
 * pieces. JSON exports are written as UTF-8 and TSF tables as Windows-1252. Replies are parsed
 * into a LogTable by buildLogTable, written by writeJsonExport, writeTsfExport, writeFormatExport
 * or writeCommandsFile, and checked with ReadAll. When a write fails or its progress callback says
 * stop, the tests expect the old file untouched and no other entry left in the folder.
 */
#include "CommandsFile.h"
#include "Exceptions.h"
#include "ExportFile.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Feeds each piece to the writer in order and returns what reached the sink. The expectations rely
// on finish() to flush a held CR and to end a last line that has no line end.
QByteArray Through(const std::vector<std::string>& pieces) {
    QByteArray out;
    // The sink appends the view's bytes as they are; the cast matches the size type
    // QByteArray::append takes.
    CrLfWriter writer([&out](std::string_view b) { out.append(b.data(), qsizetype(b.size())); });
    for (const std::string& p : pieces)
        writer.write(p);
    writer.finish();
    return out;
}

// A file that cannot be opened reads as "<missing>", so it never equals any expected content, the
// empty one included.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(CrLfWriter, EveryLineEndsWithCrLf) {
    struct Case {
        std::vector<std::string> pieces;
        QByteArray expected;
    };
    // Empty input and a single empty piece give nothing. A bare CR counts as a line end, so
    // "\r\r\n\n" is three ends: CR, CR LF, LF.
    const Case cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"a"}, "a\r\n"},
        {{"a\n"}, "a\r\n"},
        {{"a\nb"}, "a\r\nb\r\n"},
        {{"a\r\nb\r\n"}, "a\r\nb\r\n"},
        {{"a\rb"}, "a\r\nb\r\n"},
        {{"\n"}, "\r\n"},
        {{"a\n\n"}, "a\r\n\r\n"},
        {{"\r\r\n\n"}, "\r\n\r\n\r\n"},
        // A CR LF split between two pieces is still one line end.
        {{"a\r", "\nb"}, "a\r\nb\r\n"},
        {{"a\r", "", "\n"}, "a\r\n"},
        {{"a\r", "b"}, "a\r\nb\r\n"},
        {{"ab", "cd"}, "abcd\r\n"},
    };
    for (const Case& c : cases) {
        // Traces the expected output so a failure shows which case it was.
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(Through(c.pieces), c.expected);
    }
}

TEST(ExportFile, TheReplyIsWrittenAsUtf8WithCrLfAndReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.json"));
    // The text holds characters that take two, three and four UTF-8 bytes; the last is outside the
    // Basic Multilingual Plane and is one surrogate pair in QString.
    writeJsonExport(path, QStringLiteral("{\"a\":\"d\u00E9mo \u20AC \U0001F600\",\n\"b\":1}"));
    EXPECT_EQ(ReadAll(path), QByteArray("{\"a\":\"d\xC3\xA9mo \xE2\x82\xAC \xF0\x9F\x98\x80\",\r\n\"b\":1}\r\n"));
    // Empty text writes an empty file, with no CR LF, and replaces the earlier content whole.
    writeJsonExport(path, QString());
    EXPECT_EQ(ReadAll(path), QByteArray());
    EXPECT_EQ(jsonExportBytes(QStringLiteral("x\ny")), QByteArray("x\r\ny\r\n"));

    // The parent folders do not exist, so the write must throw an Exception that names the path
    // and must not create the file.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/reply.json"));
    try {
        writeJsonExport(missing, QStringLiteral("{}"));
        // Reached only when the write did not throw.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(ExportFile, TheTableIsWrittenInWindows1252) {
    // Names kept from earlier replies may hold characters the replies' copies never do.
    ColumnList columns = ColumnList::fromHdrText(QStringLiteral("Stra\u00DFe|"));
    LogTable table;
    ASSERT_TRUE(
        buildLogTable(QStringLiteral("{\"DevName\":\"T1\",\"Logs\":[{\"Lat\":1},{\"Lat\":2}]}"), columns, table));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.tsf"));
    writeTsfExport(path, table);
    // The literal is split after \xDF because a hex escape would also take the following "e",
    // which is a hex digit.
    EXPECT_EQ(ReadAll(path), QByteArray("Cnt\tDevName\tLat\tStra\xDF"
                                        "e\t\r\n1\tT1\t1\t\t\r\n1\tT1\t2\t\t\r\n"));
}

TEST(ExportFile, AFailedWriteKeepsTheOldFileAndNamesTheFileAndTheReason) {
    // Each writer, with an output that fails only when the last bytes are flushed and with one that
    // fails while it is written.
    QString reply = QStringLiteral("{\"Logs\":[");
    // 100 records push every output past the 1024-byte limit set below.
    for (int i = 0; i < 100; ++i)
        reply += QStringLiteral("{\"Lat\":%1,\"Name\":\"tracker number %1\"},").arg(i);
    reply += QStringLiteral("{}]}");
    ColumnList columns;
    LogTable table;
    ASSERT_TRUE(buildLogTable(reply, columns, table));
    // 100 copies of the line make the commands file exceed the limit too.
    const QStringList commands(100, QStringLiteral("GetDownlinkStatus?Company=Teko&DevEUI=0004A30B001C2F5A"));
    struct Case {
        const char* what;
        std::function<void(const QString& path)> write;
    };
    const Case cases[] = {
        {"JSON, small", [&](const QString& path) { writeJsonExport(path, reply); }},
        {"JSON, large", [&](const QString& path) { writeJsonExport(path, reply.repeated(200)); }},
        {"TSF", [&](const QString& path) { writeTsfExport(path, table); }},
        {"commands", [&](const QString& path) { writeCommandsFile(path, commands); }},
        {"CSV", [&](const QString& path) { writeFormatExport(path, ReplyText(reply), ExportFormat::Csv); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old\r\n");
        }
        QString message;
        {
            // While this guard lives, writes past 1024 bytes are expected to fail with "File too
            // large". The block ends it before the old file is read back.
            const ScopedFileSizeLimit limit(1024);
            ASSERT_TRUE(limit.ok());
            try {
                c.write(path);
            } catch (const Exception& e) {
                message = e.message();
            }
        }
        EXPECT_TRUE(message.contains(path) && message.contains(QLatin1String("File too large")))
            << message.toStdString();
        // The old content is still whole, and the folder holds only out.txt, so no temporary file
        // was left.
        EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("out.txt")});
    }
}

// Cancel stops the export on its way: the old file stays, no temporary file is left.
TEST(ExportFile, ACancelledFormatExportKeepsTheOldFile) {
    QByteArray reply = "{\"Logs\":[";
    // 5000 records give the KML export enough work to report progress more than once.
    for (int i = 0; i < 5000; ++i)
        reply += "{\"Lat\":52,\"Lon\":5,\"Name\":\"tracker\"},";
    reply += "{}]}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    int calls = 0;
    // The callback goes on at its first call, then only below 500 per mille, so the export stops
    // partway. The {} argument fills the parameter before the callback.
    EXPECT_THROW(writeFormatExport(path, ReplyText(QString::fromUtf8(reply)), ExportFormat::Kml, {},
                                   [&calls](int permille) { return ++calls < 2 || permille < 500; }),
                 ExportCancelled);
    EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("out.kml")});

    // Run again without a callback, it completes and returns the number of bytes written, which
    // must equal the file size.
    const qint64 bytes = writeFormatExport(path, ReplyText(QString::fromUtf8(reply)), ExportFormat::Kml);
    EXPECT_EQ(bytes, QFileInfo(path).size());
    // 2048 bytes are shown as "2 KB".
    EXPECT_EQ(savedMessage(path, 2048), QStringLiteral("Saved %1 (2 KB).").arg(path));
}

// The JSON and TSF exports and the TSF copy tell their progress, rising, and a stop keeps the old
// file whole with no temporary file left; run to the end they write what they did before.
TEST(ExportFile, TheJsonAndTsfWritersTellTheirProgressAndAStopKeepsTheOldFile) {
    QByteArray reply = "{\"Logs\":[";
    // 40000 records make both writers report progress several times.
    for (int i = 0; i < 40000; ++i)
        reply += "{\"StationDT\":\"2026-12-17 08:00:00\",\"Lat\":52,\"Lon\":5,\"Name\":\"tracker\"},";
    reply += "{}]}";
    ColumnList columns;
    LogTable table;
    ASSERT_TRUE(buildLogTable(QString::fromUtf8(reply), columns, table));
    const ReplyText text(QString::fromUtf8(reply));
    struct Case {
        const char* name;
        std::function<qint64(const QString&, const ExportProgress&)> write;
    };
    const Case cases[] = {
        {"json", [&](const QString& path, const ExportProgress& p) { return writeJsonExport(path, text, p); }},
        {"tsf", [&](const QString& path, const ExportProgress& p) { return writeTsfExport(path, table, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old\r\n");
        }
        std::vector<int> told;
        // Returning false at the second report must stop the write with ExportCancelled.
        EXPECT_THROW(c.write(path,
                             [&told](int permille) {
                                 told.push_back(permille);
                                 return told.size() < 2;
                             }),
                     ExportCancelled);
        EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("out")});

        told.clear();
        // Run to the end: more than one report, never falling, all within 1 to 999 per mille.
        const qint64 bytes = c.write(path, [&told](int permille) {
            told.push_back(permille);
            return true;
        });
        EXPECT_EQ(bytes, QFileInfo(path).size());
        EXPECT_GT(told.size(), 1u);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_GE(told.front(), 1);
        EXPECT_LE(told.back(), 999);
    }
    // The clipboard text, built with a callback that always goes on, must equal GetTSFText; a
    // callback that stops at once throws.
    EXPECT_EQ(tsfClipboardText(table, [](int) { return true; }), table.GetTSFText());
    EXPECT_THROW(tsfClipboardText(table, [](int) { return false; }), ExportCancelled);
}

// "Export as..." proposes the device and the period of the held records, so a second period does not
// replace the first; an opened file keeps its own name.
TEST(ExportFile, ExportAsProposesTheDeviceAndThePeriod) {
    ColumnList columns;
    LogTable table;
    // The record with "x" as its StationDT and the one without the field are skipped. The period
    // is the earliest and latest date, whatever the order of the records.
    ASSERT_TRUE(buildLogTable(QStringLiteral(R"({"Logs":[{"StationDT":"2026-12-17 08:00:00"},{"StationDT":"x"},)"
                                             R"({"StationDT":"2026-12-01 23:59:59"},{}]})"),
                              columns, table));
    const auto period = stationPeriod(table, columns);
    EXPECT_EQ(period, std::make_pair(QStringLiteral("2026-12-01"), QStringLiteral("2026-12-17")));
    const QString device = QStringLiteral("0004A30B001C2F5A");
    // With no opened file the name is device, first date and last date joined by "_". An opened
    // file gives its base name without suffix. With no period the device stands alone.
    EXPECT_EQ(exportAsFileName(QString(), device, period), QStringLiteral("0004A30B001C2F5A_2026-12-01_2026-12-17"));
    EXPECT_EQ(exportAsFileName(QStringLiteral("/tmp/saved.json"), device, period), QStringLiteral("saved"));
    EXPECT_EQ(exportAsFileName(QString(), device, {}), device);
    // Export JSON and Export TSF keep the device alone.
    EXPECT_EQ(exportFileName(QString(), device), device);

    // The columns are reused, and a table without StationDT gives an empty pair.
    ASSERT_TRUE(buildLogTable(QStringLiteral(R"({"Logs":[{"Lat":1}]})"), columns, table));
    EXPECT_EQ(stationPeriod(table, columns), (std::pair<QString, QString>()));
}
