#include "CommandsFile.h"
#include "Exceptions.h"
#include "ExportFile.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray Through(const std::vector<std::string>& pieces) {
    QByteArray out;
    CrLfWriter writer([&out](std::string_view b) { out.append(b.data(), qsizetype(b.size())); });
    for (const std::string& p : pieces)
        writer.write(p);
    writer.finish();
    return out;
}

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
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(Through(c.pieces), c.expected);
    }
}

TEST(ExportFile, TheReplyIsWrittenAsUtf8WithCrLfAndReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.json"));
    WriteJsonExport(path, QStringLiteral("{\"a\":\"d\u00E9mo \u20AC \U0001F600\",\n\"b\":1}"));
    EXPECT_EQ(ReadAll(path), QByteArray("{\"a\":\"d\xC3\xA9mo \xE2\x82\xAC \xF0\x9F\x98\x80\",\r\n\"b\":1}\r\n"));
    WriteJsonExport(path, QString());
    EXPECT_EQ(ReadAll(path), QByteArray());
    EXPECT_EQ(JsonExportBytes(QStringLiteral("x\ny")), QByteArray("x\r\ny\r\n"));

    const QString missing = dir.filePath(QStringLiteral("no/such/folder/reply.json"));
    try {
        WriteJsonExport(missing, QStringLiteral("{}"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(ExportFile, TheTableIsWrittenInWindows1252) {
    // Names kept from earlier replies may hold characters the replies' copies never do.
    ColumnList columns = ColumnList::FromHdrText(QStringLiteral("Stra\u00DFe|"));
    LogTable table;
    ASSERT_TRUE(
        BuildLogTable(QStringLiteral("{\"DevName\":\"T1\",\"Logs\":[{\"Lat\":1},{\"Lat\":2}]}"), columns, table));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.tsf"));
    WriteTsfExport(path, table);
    EXPECT_EQ(ReadAll(path), QByteArray("Cnt\tDevName\tLat\tStra\xDF"
                                        "e\t\r\n1\tT1\t1\t\t\r\n1\tT1\t2\t\t\r\n"));
}

TEST(ExportFile, AFailedWriteKeepsTheOldFileAndNamesTheFileAndTheReason) {
    // Each writer, with an output that fails only when the last bytes are flushed and with one that
    // fails while it is written.
    QString reply = QStringLiteral("{\"Logs\":[");
    for (int i = 0; i < 100; ++i)
        reply += QStringLiteral("{\"Lat\":%1,\"Name\":\"tracker number %1\"},").arg(i);
    reply += QStringLiteral("{}]}");
    ColumnList columns;
    LogTable table;
    ASSERT_TRUE(BuildLogTable(reply, columns, table));
    const QStringList commands(100, QStringLiteral("GetDownlinkStatus?Company=Teko&DevEUI=0004A30B001C2F5A"));
    struct Case {
        const char* what;
        std::function<void(const QString& path)> write;
    };
    const Case cases[] = {
        {"JSON, small", [&](const QString& path) { WriteJsonExport(path, reply); }},
        {"JSON, large", [&](const QString& path) { WriteJsonExport(path, reply.repeated(200)); }},
        {"TSF", [&](const QString& path) { WriteTsfExport(path, table); }},
        {"commands", [&](const QString& path) { WriteCommandsFile(path, commands); }},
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
        EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("out.txt")});
    }
}
