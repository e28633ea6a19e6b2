#include "MessageArchive.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to
// another missing file rather than failing the test here.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE only leaves this helper on failure, not the calling test, so a failed open shows up
// as a test failure while the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A reply of the service's form with messages number first..last, one every minute, every other one
// with a position.
QByteArray makeReply(const QString& eui, int first, int last) {
    // The EUI is pasted in unescaped, so a caller that wants quotes in it must pass them already
    // JSON-escaped. The device name carries escaped quotes so that tests can check it is stored
    // and given back unescaped.
    QByteArray json = "{\"_DevEUI\":\"" + eui.toUtf8() + "\",\"DevName\":\"Tracker \\\"7\\\"\",\"Logs\":[";
    for (int i = first; i <= last; ++i) {
        // Hour is 10 plus i/60 and minute is i%60, both padded to two digits; for example i=75
        // gives hour 11 and minute 15, and i=299 gives hour 14 and minute 59.
        json += QStringLiteral("{\"StationDT\":\"2026-12-06 %1:%2:00\",\"MsgID\":%3")
                    .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .toUtf8();
        // Only even-numbered messages get a position; i=2 gives Lat 52.2 and Lon 5.2, which the
        // reply test expects back.
        if (i % 2 == 0)
            json += ",\"Lat\":52." + QByteArray::number(i) + ",\"Lon\":5." + QByteArray::number(i);
        // No comma after the last entry, so the result stays valid JSON.
        json += i < last ? "}," : "}";
    }
    return json + "]}";
}

// Reads the archive with a connection of the test's own.
class Reader {
public:
    // The connection name is fixed, so only one Reader may be alive at a time; the tests in this
    // file create at most one each.
    explicit Reader(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    // The handle returned by database() is a temporary that is gone before removeDatabase runs, so
    // Qt does not see the connection as still in use.
    ~Reader() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Gives the first column of the first row, or an invalid QVariant when the query yields no
    // row.
    QVariant value(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    // Exposes the raw connection for statements that must share one session, such as holding a
    // write transaction open.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_ = QStringLiteral("test-reader");
};

} // namespace

class Archive : public ::testing::Test {
protected:
    // A failed temporary folder would make every path below meaningless, so the test stops at
    // once.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name = QStringLiteral("archive.gpkg")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(Archive, StoresEachMessageOfTheReplyAsReceived) {
    // Before the edit, the fixture holds a number too large for a double; storing that untouched
    // reply must fail and leave nothing usable.
    QByteArray reply = readFile(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.json"));
    ASSERT_TRUE(reply.contains("-1e400"));
    const ArchiveResult refused = MessageArchive(path()).storeReply(reply);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("could not be read")) << refused.error.toStdString();
    reply.replace("-1e400", "-1e300"); // beyond the range of a double, the reader refuses the reply
    const ArchiveResult result = MessageArchive(path()).storeReply(reply);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Only objects count as messages; a bare number among the logs is skipped, so five records
    // yield four additions.
    EXPECT_EQ(result.added, 4); // the number 5 among the records is no message

    Reader db(path());
    EXPECT_EQ(db.value("PRAGMA application_id").toInt(), 0x47504B47);
    EXPECT_EQ(db.value("PRAGMA user_version").toInt(), 10300);
    EXPECT_EQ(db.value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(db.value("SELECT srs_id FROM gpkg_geometry_columns WHERE table_name='dev_0004A30B001C2D3E'").toInt(),
              4326);
    // gpkg_contents' description takes the reply's device name, with its JSON escapes resolved.
    EXPECT_EQ(db.value("SELECT description FROM gpkg_contents").toString(), "Vrachtwagen \"Noord\" 7");
    const QString t = QStringLiteral(" FROM dev_0004A30B001C2D3E WHERE MsgID=");
    // The table name is dev_ followed by the EUI in upper case, and MsgID picks a single message.
    const QByteArray record = db.value("SELECT Record" + t + "1000001").toString().toUtf8();
    EXPECT_TRUE(record.startsWith("{\"MsgID\": 1000001, \"StationDT\"")) << record.toStdString();
    EXPECT_TRUE(record.endsWith("\"  spaced value  \"}")) << record.toStdString();
    // The stored Record must be a substring of the reply, so it is the original bytes, spacing
    // included, and not a re-serialised copy.
    EXPECT_TRUE(reply.contains(record)) << "the record's text as received";
    // pointGeometry takes longitude first and latitude second, as the arguments here follow Lon
    // and Lat.
    EXPECT_EQ(db.value("SELECT geom" + t + "1000001").toByteArray(), MessageArchive::pointGeometry(5.1, 52.123456));
    EXPECT_TRUE(db.value("SELECT geom" + t + "1000002").isNull()) << "Lon null: no position";
    EXPECT_EQ(db.value("SELECT Lat" + t + "1000002").toDouble(), 0.0);
    EXPECT_EQ(db.value("SELECT geom" + t + "1000003").toByteArray(), MessageArchive::pointGeometry(5.2, 52.2));
    // An empty object is stored as a message of its own, with Record '{}'.
    EXPECT_EQ(db.value("SELECT count(*) FROM dev_0004A30B001C2D3E WHERE Record = '{}'").toInt(), 1);
}

TEST_F(Archive, PointGeometryIsGeoPackageBinary) {
    const QByteArray g = MessageArchive::pointGeometry(5.5, 52.25);
    // Every field in the blob is little-endian, so 5.5 is laid out with its least significant byte
    // first.
    EXPECT_EQ(g.toHex(), QByteArray("47500001e6100000"    // GP, version, little-endian, SRS 4326
                                    "0101000000"          // WKB point, little-endian
                                    "0000000000001640"    // 5.5
                                    "0000000000204a40")); // 52.25
}

TEST_F(Archive, StoringAgainOrOverlappingKeepsEachMessageOnce) {
    const MessageArchive archive(path());
    // The first store uses a lower-case EUI and the later ones use upper case; the single device
    // found below shows that both name the same device.
    EXPECT_EQ(archive.storeReply(makeReply("0004a30b00000001", 0, 99)).added, 100);
    EXPECT_EQ(archive.storeReply(makeReply("0004a30b00000001", 0, 99)).added, 0);

    // Two downloads at once, on threads of their own, that share 0..149 with the first and each other.
    ArchiveResult a, b;
    // The two ranges together cover 50..299, of which 100..299 are new. The total of 200 is fixed,
    // but how it splits between a and b depends on the thread timing.
    std::thread first([&] { a = archive.storeReply(makeReply("0004A30B00000001", 50, 249)); });
    std::thread second([&] { b = archive.storeReply(makeReply("0004A30B00000001", 0, 299)); });
    first.join();
    second.join();
    ASSERT_TRUE(a.ok && b.ok) << a.error.toStdString() << b.error.toStdString();
    EXPECT_EQ(a.added + b.added, 200);

    QString error;
    // One device with 300 messages remains: 0..299 each stored once, first at minute 0 and last at
    // hour 14, minute 59.
    const QList<ArchivedDevice> devices = archive.devices(&error);
    ASSERT_EQ(devices.size(), 1) << error.toStdString();
    EXPECT_EQ(devices[0].eui, "0004A30B00000001");
    EXPECT_EQ(devices[0].name, "Tracker \"7\"");
    EXPECT_EQ(devices[0].count, 300);
    EXPECT_EQ(devices[0].first, "2026-12-06 10:00:00");
    EXPECT_EQ(devices[0].last, "2026-12-06 14:59:00");
}

TEST_F(Archive, GivesADevicesMessagesBackAsAReplyAndForgetsIt) {
    const MessageArchive archive(path());
    ASSERT_TRUE(archive.storeReply(makeReply("0004A30B00000002", 0, 9)).ok);
    ASSERT_TRUE(archive.storeReply(makeReply("0004A30B00000003", 0, 3)).ok);
    QString error;
    // Both time bounds are inclusive. The messages come back newest first, in the same JSON form
    // that makeReply produces, and a lower-case EUI finds the upper-case device.
    const QByteArray reply = archive.reply("0004a30b00000002", "2026-12-06 10:02:00", "2026-12-06 10:03:00", &error);
    EXPECT_EQ(reply, "{\"_DevEUI\":\"0004A30B00000002\",\"DevName\":\"Tracker \\\"7\\\"\",\"Logs\":["
                     "{\"StationDT\":\"2026-12-06 10:03:00\",\"MsgID\":3},"
                     "{\"StationDT\":\"2026-12-06 10:02:00\",\"MsgID\":2,\"Lat\":52.2,\"Lon\":5.2}]}")
        << error.toStdString();

    // forget drops the whole device, so the other device stays listed and a later reply for the
    // forgotten one is empty with an error.
    ASSERT_TRUE(archive.forget("0004A30B00000002", &error)) << error.toStdString();
    const QList<ArchivedDevice> devices = archive.devices(&error);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].eui, "0004A30B00000003");
    // Empty bounds are passed here; the error comes from the device being gone, whatever the
    // bounds.
    EXPECT_TRUE(archive.reply("0004A30B00000002", {}, {}, &error).isEmpty());
    EXPECT_TRUE(error.contains("no messages of the device")) << error.toStdString();
}

TEST_F(Archive, AnEuiNeverBecomesSql) {
    // clang-format off
    const struct { const char* eui; const char* table; } cases[] = {
        {"0004a30b001c2d3e",            "dev_0004A30B001C2D3E"},
        {"ABC",                         "dev_ABC"},
        {"",                            ""},
        {"x\"; DROP TABLE gpkg_contents; --", ""},
        {"0004A30B 001C2D3E",           ""},
        {"0004A30B001C2D3E0004A30B001C2D3E0", ""}, // 33 characters
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(MessageArchive::tableName(QString::fromUtf8(c.eui)), QString::fromUtf8(c.table)) << c.eui;

    // In C++ the EUI is x\"..., which as JSON decodes to x"; DROP TABLE t; --. tableName rejects
    // that, so the whole reply is refused before any SQL is built from it.
    const ArchiveResult result = MessageArchive(path()).storeReply(makeReply("x\\\"; DROP TABLE t; --", 0, 1));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("names no device")) << result.error.toStdString();
    // A reply without Logs is accepted because there is nothing to store, and neither this call
    // nor the refused one creates the archive file.
    EXPECT_TRUE(MessageArchive(path()).storeReply("{\"Error\":\"no such device\"}").ok) << "nothing to keep";
    EXPECT_FALSE(QFile::exists(path()));
}

// A file that is not an archive of ours, or cannot be written, is named with the reason and left as
// it was; the next reply is kept in a good file all the same.
TEST_F(Archive, ABadFileIsNamedAndLeftAlone) {
    // Builds test files with a bare SQLite connection of its own. The handle is reset before
    // removeDatabase so Qt does not see the connection as still in use.
    const auto sqlite = [&](const QString& name, const QStringList& statements) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path(name));
        EXPECT_TRUE(db.open());
        for (const QString& sql : statements)
            EXPECT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    };
    writeFile(path("text.gpkg"), QByteArray(4096, 'x'));
    // Sixteen bytes of an SQLite header followed by filler, so it looks like SQLite at first but
    // is cut short.
    writeFile(path("cut.gpkg"), QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\1'));
    // 1196444487 is 0x47504B47, the application_id checked in the first test, so this file passes
    // that check while holding only a bare gpkg_contents table.
    sqlite("other.gpkg", {"PRAGMA application_id = 1196444487", "CREATE TABLE gpkg_contents (table_name TEXT)"});
    sqlite("plain.sqlite", {"CREATE TABLE t (a)", "INSERT INTO t VALUES (1)"});
    // A plain file named afile stands where a folder is needed, so the archive's parent folder
    // cannot be created.
    writeFile(path("afile"), "not a folder");
    sqlite("locked.gpkg", {});
    // locked.gpkg starts as an empty SQLite file and becomes a real archive here, with table
    // dev_01.
    ASSERT_TRUE(MessageArchive(path("locked.gpkg")).storeReply(makeReply("01", 0, 1)).ok);

    Reader holder(path("locked.gpkg"));
    // BEGIN IMMEDIATE takes the write lock, and the uncommitted insert keeps it held for the rest
    // of the test.
    ASSERT_TRUE(QSqlQuery(holder.db()).exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(QSqlQuery(holder.db()).exec("INSERT INTO dev_01 (Record, MsgKey) VALUES ('{}', 'held')"));

    // clang-format off
    const struct { const char* file; const char* reason; } cases[] = {
        {"text.gpkg",          "not an SQLite database"},
        {"cut.gpkg",           "not an SQLite database"},
        {"other.gpkg",         "not a message archive of this program"},
        {"plain.sqlite",       "not a message archive of this program"},
        {"afile/archive.gpkg", "folder cannot be made"},
        {"locked.gpkg",        "in use by another program"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const QString file = path(QString::fromUtf8(c.file));
        // A snapshot of the bytes before the call, compared after it, proves the refused file was
        // not touched; for afile/archive.gpkg both reads are empty.
        const QByteArray before = readFile(file);
        // The second constructor argument is 50 for every bad file, in place of the default used
        // elsewhere.
        const ArchiveResult result = MessageArchive(file, 50).storeReply(makeReply("0004A30B00000004", 0, 2));
        EXPECT_FALSE(result.ok) << c.file;
        // Each error starts with the file's path and a colon, then gives the reason.
        EXPECT_TRUE(result.error.startsWith(file + ": ")) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.reason))) << result.error.toStdString();
        EXPECT_EQ(readFile(file), before) << c.file << " was changed";
        if (QString::fromUtf8(c.file) == "locked.gpkg")
            continue; // a reader does not wait for a writer
        QString error;
        EXPECT_TRUE(MessageArchive(file, 50).devices(&error).isEmpty());
        EXPECT_FALSE(error.isEmpty()) << c.file;
    }
    // After every failure above, a store into a fresh path in the same folder still works.
    EXPECT_TRUE(MessageArchive(path()).storeReply(makeReply("0004A30B00000004", 0, 2)).ok);
}

TEST_F(Archive, OgrinfoListsTheDevicesWithTheirMessageCounts) {
    // Skipped rather than failed when GDAL's ogrinfo is not on PATH.
    if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
        GTEST_SKIP() << "ogrinfo is not installed (scripts/setup --extra installs it)";
    const MessageArchive archive(path());
    ASSERT_TRUE(archive.storeReply(makeReply("0004A30B00000005", 0, 9)).ok);
    ASSERT_TRUE(archive.storeReply(makeReply("0004A30B00000006", 0, 2)).ok);
    QProcess ogrinfo;
    // -ro opens read-only, -so prints only a summary and -al covers every layer, so each device
    // table shows its layer name and feature count.
    ogrinfo.start(QStringLiteral("ogrinfo"), {"-ro", "-so", "-al", path()});
    ASSERT_TRUE(ogrinfo.waitForFinished(60000));
    const QString out = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    const QString errors = QString::fromUtf8(ogrinfo.readAllStandardError());
    EXPECT_EQ(ogrinfo.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("ERROR") || errors.contains("Warning")) << errors.toStdString();
    EXPECT_TRUE(out.contains("Layer name: dev_0004A30B00000005\n")) << out.toStdString();
    // Ten features for messages 0..9 and three for 0..2. Every message is a feature, whether or
    // not it has a position.
    EXPECT_TRUE(out.contains("Geometry: Point\nFeature Count: 10\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("Layer name: dev_0004A30B00000006\n"));
    EXPECT_TRUE(out.contains("Geometry: Point\nFeature Count: 3\n"));
}
