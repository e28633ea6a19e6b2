/*
 * Keeps the messages of device log replies in a GeoPackage file, one point layer per device, and
 * reads them back. storeReply parses a reply with a streaming rapidjson reader that notes the
 * device's EUI and name and the byte span of each object of "Logs". Then, in one immediate
 * transaction, it makes the GeoPackage tables in an empty file, makes or updates the device's
 * layer and inserts each message once, keyed by its time and number. devices, reply and forget
 * list, rebuild and drop layers. Each operation opens its own Connection, refuses files that are
 * not this program's archive, and reports failures as "path: reason" text.
 */
#include "MessageArchive.h"

#include "IniFile.h"
#include "JsonReading.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <QtEndian>
#include <cmath>
#include <optional>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

const QString kArchiveSection = QStringLiteral("Archive");

namespace {

// "GPKG" and GeoPackage 1.3.
constexpr int kGpkgApplicationId = 0x47504B47;
// createArchive writes these into a new file; kindOf checks the application id, but not the user
// version.
constexpr int kGpkgUserVersion = 10300;
// The version of this program's archive, in its own table.
const QString kArchiveVersion = QStringLiteral("1");
// Prefix of every device layer's table name; tableName adds it, and devices strips it to check the
// rest.
const QString kLayerPrefix = QStringLiteral("dev_");

// SQLite's result codes for a file that is no database, or a damaged one.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Something that stops the archive's work, with the reason in plain words.
struct ArchiveError {
    QString reason;
};

// The native code is masked to its low byte, which is SQLite's primary result code, so extended
// codes count too: 267 & 0xff gives 11, a damaged file. Locked or busy files are recognised by
// their text, and the driver's text is preferred to Qt's.
QString reasonOf(const QSqlError& error) {
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    if (number && (code == kSqliteCorrupt || code == kSqliteNotADatabase))
        return QStringLiteral("the file is not an SQLite database, or it is damaged");
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (text.contains(QLatin1String("locked")) || text.contains(QLatin1String("busy")))
        return QStringLiteral("the file is in use by another program (%1)").arg(text);
    return text;
}

// One Qt SQL connection to the file, on the calling thread, closed when it goes.
class Connection {
public:
    // Each connection gets a unique name, so connections opened at the same time by different
    // objects or threads get separate entries in Qt's registry. A missing file is an error unless
    // create is set; then only its folder is made, and SQLite makes the file when it opens. busyMs
    // is how long a locked file is waited for.
    Connection(const QString& path, int busyMs, bool create)
        : name_(QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const QFileInfo info(path);
        if (!info.exists()) {
            if (!create)
                throw ArchiveError{QStringLiteral("the file does not exist")};
            if (!QDir().mkpath(info.absolutePath()))
                throw ArchiveError{QStringLiteral("its folder cannot be made")};
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!db.isValid())
            throw ArchiveError{QStringLiteral("Qt's SQLite driver is not installed")};
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
        if (!db.open())
            throw ArchiveError{reasonOf(db.lastError())};
        opened_ = true;
    }
    // Only an opened connection is closed; the name is unregistered in either case.
    ~Connection() {
        if (opened_)
            QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // exec, prepare and run turn each failing step into an ArchiveError carrying reasonOf's text,
    // so callers catch only that one exception.
    QSqlQuery exec(const QString& sql) const {
        QSqlQuery query(db());
        if (!query.exec(sql))
            throw ArchiveError{reasonOf(query.lastError())};
        return query;
    }
    QSqlQuery prepare(const QString& sql) const {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            throw ArchiveError{reasonOf(query.lastError())};
        return query;
    }
    static void run(QSqlQuery& query) {
        if (!query.exec())
            throw ArchiveError{reasonOf(query.lastError())};
    }
    // Gives the first column of the first row, or an invalid QVariant when there is no row.
    QVariant value(const QString& sql) const {
        QSqlQuery query = exec(sql);
        return query.next() ? query.value(0) : QVariant();
    }

private:
    QString name_;
    bool opened_ = false;
};

// Quotes a table or index name as an SQL identifier. The names come from tableName and hold only
// the prefix, letters and digits, so no quote inside needs escaping.
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// What the file is: empty (new), this program's archive, or something else that is left alone.
enum class FileKind { Empty, Archive, Foreign };

// Example: a fresh file has application id 0 and no schema entries, so it is Empty. A file with
// tables but id 0, a GeoPackage without the brimfold_archive table, or one whose version entry is
// not "1" is Foreign.
FileKind kindOf(const Connection& c) {
    const int application = c.value(QStringLiteral("PRAGMA application_id")).toInt();
    const int tables = c.value(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt();
    if (application == 0 && tables == 0)
        return FileKind::Empty;
    if (application != kGpkgApplicationId)
        return FileKind::Foreign;
    const int own = c.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                           "name='brimfold_archive'"))
                        .toInt();
    if (own == 0)
        return FileKind::Foreign;
    const QVariant version =
        c.value(QStringLiteral("SELECT value FROM brimfold_archive WHERE key='version'")).toString();
    return version == kArchiveVersion ? FileKind::Archive : FileKind::Foreign;
}

void checkArchive(FileKind kind) {
    if (kind == FileKind::Foreign)
        throw ArchiveError{QStringLiteral("the file is not a message archive of this program (another "
                                          "GeoPackage or database); it is left as it is")};
}

// The GeoPackage's own tables and this program's mark, in a new file.
void createArchive(const Connection& c) {
    // Sets the GeoPackage marks that kindOf reads back; the brimfold_archive table at the end
    // holds the version that kindOf compares.
    c.exec(QStringLiteral("PRAGMA application_id = %1").arg(kGpkgApplicationId));
    c.exec(QStringLiteral("PRAGMA user_version = %1").arg(kGpkgUserVersion));
    c.exec(QStringLiteral("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, "
                          "organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, "
                          "definition TEXT NOT NULL, description TEXT)"));
    c.exec(QStringLiteral(
        "INSERT INTO gpkg_spatial_ref_sys VALUES "
        "('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),"
        "('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),"
        "('WGS 84 geodetic', 4326, 'EPSG', 4326, 'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
        "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
        "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS["
        "\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]', "
        "'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid')"));
    c.exec(QStringLiteral("CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, "
                          "identifier TEXT UNIQUE, description TEXT DEFAULT '', last_change DATETIME NOT NULL "
                          "DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, "
                          "max_y DOUBLE, srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES "
                          "gpkg_spatial_ref_sys(srs_id))"));
    // gpkg_geometry_columns refers to gpkg_contents, so ensureLayer inserts a layer's contents row
    // before its geometry row.
    c.exec(QStringLiteral("CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
                          "geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT "
                          "NOT NULL, CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), CONSTRAINT "
                          "fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name), CONSTRAINT "
                          "fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))"));
    c.exec(QStringLiteral("CREATE TABLE brimfold_archive (key TEXT PRIMARY KEY, value TEXT)"));
    c.exec(QStringLiteral("INSERT INTO brimfold_archive VALUES ('version', '%1')").arg(kArchiveVersion));
}

// The device's layer, made when it is new; its description is the device's name of the latest reply.
void ensureLayer(const Connection& c, const QString& table, const QString& eui, const QString& name) {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QSqlQuery known = c.prepare(QStringLiteral("SELECT count(*) FROM gpkg_contents WHERE table_name = ?"));
    known.addBindValue(table);
    Connection::run(known);
    // A known layer keeps its table; only its description and last_change change. A null name
    // binds as NULL, which coalesce turns into the old description, so a reply without DevName
    // keeps the stored name.
    if (known.next() && known.value(0).toInt() > 0) {
        QSqlQuery update =
            c.prepare(QStringLiteral("UPDATE gpkg_contents SET description = coalesce(?, description), last_change = ? "
                                     "WHERE table_name = ?"));
        update.addBindValue(name.isNull() ? QVariant() : QVariant(name));
        update.addBindValue(now);
        update.addBindValue(table);
        Connection::run(update);
        return;
    }
    const QString t = quoted(table);
    // MsgKey is UNIQUE so that insertMessages can skip repeated messages with INSERT OR IGNORE.
    // The StationDT index serves the range and the order in reply, and the span in devices.
    c.exec(QStringLiteral("CREATE TABLE %1 (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, StationDT TEXT, "
                          "MsgID INTEGER, Lat DOUBLE, Lon DOUBLE, Record TEXT NOT NULL, MsgKey TEXT NOT NULL UNIQUE)")
               .arg(t));
    c.exec(QStringLiteral("CREATE INDEX %1 ON %2 (StationDT)").arg(quoted(table + QStringLiteral("_StationDT")), t));
    // Registers the layer as features in WGS 84 (srs 4326), with the upper-case EUI as its
    // identifier.
    QSqlQuery contents = c.prepare(QStringLiteral(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change, srs_id) "
        "VALUES (?, 'features', ?, ?, ?, 4326)"));
    contents.addBindValue(table);
    contents.addBindValue(eui);
    contents.addBindValue(name.isNull() ? QString() : name);
    contents.addBindValue(now);
    Connection::run(contents);
    QSqlQuery geometry =
        c.prepare(QStringLiteral("INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', 'POINT', 4326, 0, 0)"));
    geometry.addBindValue(table);
    Connection::run(geometry);
}

// One message of a reply: where its JSON lies in the reply and the fixed columns' values.
struct Message {
    // begin is the offset of the message's "{" and end the offset just past its "}", both in the
    // bytes that were parsed.
    qsizetype begin = 0;
    qsizetype end = 0;
    QString stationDt;
    QString msgId;
    std::optional<double> lat;
    std::optional<double> lon;
};

// Takes a number given as number text or as a string, with blanks around it allowed. Text that is
// not a number, or that gives infinity or NaN, yields no value.
std::optional<double> numberOf(const char* text, rapidjson::SizeType length) {
    bool ok = false;
    const double value = QByteArray::fromRawData(text, qsizetype(length)).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Reads a device log's reply: the device's EUI and name at the top, each object of "Logs" with its
// place in the text. Numbers are read as their text.
class ReplyReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ReplyReader> {
public:
    // The stream must be the one being parsed, because its Tell() gives the message offsets; only
    // a reference to it is kept.
    explicit ReplyReader(const rapidjson::MemoryStream& stream) : stream_(stream) {}

    QString eui;
    QString name;
    bool hasLogs = false;
    std::vector<Message> messages;

    // Nulls and booleans land here, because numbers arrive as RawNumber under
    // kParseNumbersAsStringsFlag; they set nothing.
    bool Default() { return value(nullptr, 0, false); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return value(text, length, true); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return value(text, length, false); }
    // The last key is kept until the next one, so each value is read against the key just before
    // it.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        key_ = QByteArray(text, qsizetype(length));
        return true;
    }
    // The root object is at depth 1, the Logs array at 2 and each message at 3. An object opened
    // at depth 2 inside Logs starts a message; its "{" has already been taken, so its offset is
    // Tell() - 1.
    bool StartObject() {
        if (depth_ == 2 && inLogs_) {
            messages.emplace_back();
            messages.back().begin = qsizetype(stream_.Tell()) - 1;
        }
        ++depth_;
        return true;
    }
    // After "}" has been taken, Tell() points just past it. With the depth back at 2, this closes
    // a message, not an object nested inside one.
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        if (depth_ == 2 && inLogs_)
            messages.back().end = qsizetype(stream_.Tell());
        return endValue();
    }
    // Only an array under the root's key "Logs" marks a device log; hasLogs stays set after that
    // array closes.
    bool StartArray() {
        if (depth_ == 1 && key_ == "Logs") {
            inLogs_ = true;
            hasLogs = true;
        }
        ++depth_;
        return true;
    }
    // Any array that closes back to the root's level ends the Logs span.
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        if (depth_ == 1)
            inLogs_ = false;
        return endValue();
    }

private:
    bool endValue() { return true; }
    bool value(const char* text, rapidjson::SizeType length, bool number) {
        if (!text)
            return true;
        // At the top level, a string gives the EUI (from "_DevEUI" or "DevEUI", whichever comes
        // last) or the name; numbers there are ignored. Inside a message, StationDT must be a
        // string, MsgID may be a string or a number, and Lat and Lon go through numberOf. Values
        // nested deeper in a message are not read.
        if (depth_ == 1 && !number) {
            if (key_ == "_DevEUI" || key_ == "DevEUI")
                eui = QString::fromUtf8(text, qsizetype(length));
            else if (key_ == "DevName")
                name = QString::fromUtf8(text, qsizetype(length));
        } else if (depth_ == 3 && inLogs_) {
            Message& m = messages.back();
            if (key_ == "StationDT" && !number)
                m.stationDt = QString::fromUtf8(text, qsizetype(length));
            else if (key_ == "MsgID")
                m.msgId = QString::fromUtf8(text, qsizetype(length));
            else if (key_ == "Lat")
                m.lat = numberOf(text, length);
            else if (key_ == "Lon")
                m.lon = numberOf(text, length);
        }
        return true;
    }

    const rapidjson::MemoryStream& stream_;
    int depth_ = 0;
    bool inLogs_ = false;
    QByteArray key_;
};

void insertMessages(const Connection& c, const QString& table, const QByteArray& reply,
                    const std::vector<Message>& messages, ArchiveResult& result) {
    QSqlQuery insert =
        c.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 (geom, StationDT, MsgID, Lat, Lon, Record, MsgKey) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)")
                      .arg(quoted(table)));
    for (const Message& m : messages) {
        // A point geometry is written only when both coordinates are present and lie within ±90
        // and ±180. Otherwise geom is NULL, while Lat and Lon still keep whatever was read.
        const bool position = m.lat && m.lon && std::abs(*m.lat) <= 90 && std::abs(*m.lon) <= 180;
        // The record is the message's exact JSON text as it stood in the parsed bytes, so reply
        // can put it back unchanged.
        const QString record = QString::fromUtf8(reply.constData() + m.begin, m.end - m.begin);
        bool integer = false;
        const qlonglong id = m.msgId.toLongLong(&integer);
        // A message is known by its time and number; one without either by its whole text.
        const QString key = m.stationDt.isEmpty() && m.msgId.isEmpty() ? QStringLiteral("#") + record
                                                                       : m.stationDt + QLatin1Char('\t') + m.msgId;
        insert.bindValue(0, position ? MessageArchive::pointGeometry(*m.lon, *m.lat) : QVariant());
        insert.bindValue(1, m.stationDt.isEmpty() ? QVariant() : QVariant(m.stationDt));
        // MsgID is stored as an integer when its whole text is one (e.g. "17"), otherwise as text,
        // or as NULL when it is absent; the key uses the text in every case.
        insert.bindValue(2, integer ? QVariant(id) : m.msgId.isEmpty() ? QVariant() : QVariant(m.msgId));
        insert.bindValue(3, m.lat ? QVariant(*m.lat) : QVariant());
        insert.bindValue(4, m.lon ? QVariant(*m.lon) : QVariant());
        insert.bindValue(5, record);
        insert.bindValue(6, key);
        Connection::run(insert);
        // INSERT OR IGNORE changes no row for a message whose key is already stored, so added
        // counts only new messages: a reply of 10 messages, 4 of them stored before, adds 6.
        result.added += insert.numRowsAffected() > 0 ? 1 : 0;
    }
}

// Example: path "C:/x/archive.gpkg" with reason "the file does not exist" gives
// "C:\x\archive.gpkg: the file does not exist" on Windows.
QString failure(const QString& path, const QString& reason) {
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

} // namespace

// Example: "/x/brimfold.ini" gives "/x/brimfold_Data/archive.gpkg"; completeBaseName drops only
// the last suffix, so "a.b.ini" gives "a.b_Data".
QString defaultArchivePath(const QString& iniFile) {
    const QFileInfo ini(iniFile);
    return ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() + QStringLiteral("_Data/archive.gpkg");
}

// Archiving is on unless it is switched off; an empty stored path means the default path beside
// the current settings file.
ArchiveSettings archiveSettings(const NamedSettings& settings) {
    ArchiveSettings result;
    result.enabled = settings.LoadRegBool(QStringLiteral("Enabled"), true, false);
    result.path = settings.LoadRegString(QStringLiteral("Path"), QString(), false);
    if (result.path.isEmpty())
        result.path = defaultArchivePath(iniPath());
    return result;
}

// Settings are read once, here; the returned function keeps the path and opens a new
// MessageArchive for each reply. When archiving is disabled, the function is empty. Otherwise it
// returns empty text on success and a message on failure.
std::function<QString(const QByteArray&)> replyArchiver(const NamedSettings& settings) {
    const ArchiveSettings archive = archiveSettings(settings);
    if (!archive.enabled)
        return {};
    return [path = archive.path](const QByteArray& reply) {
        const ArchiveResult result = MessageArchive(path).storeReply(reply);
        return result.ok ? QString() : QStringLiteral("The reply was not archived: ") + result.error;
    };
}

MessageArchive::MessageArchive(QString path, int busyMs) : path_(std::move(path)), busyMs_(busyMs) {}

// Example: "0004a30b001c2d3e" gives "dev_0004A30B001C2D3E". An EUI that is empty, longer than 32
// characters or holds anything but letters and digits gives an empty name, which callers treat as
// no device.
QString MessageArchive::tableName(const QString& eui) {
    static const QRegularExpression kEui(QStringLiteral("^[0-9A-Za-z]{1,32}$"));
    return kEui.match(eui).hasMatch() ? kLayerPrefix + eui.toUpper() : QString();
}

// Builds a GeoPackage geometry blob of 29 bytes: an 8-byte header (magic "GP", version 0, flags
// for little-endian without envelope, srs id 4326), then a 21-byte WKB point (byte order, type 1,
// x, y). x is the longitude, so lon is written before lat.
QByteArray MessageArchive::pointGeometry(double lon, double lat) {
    QByteArray g(8 + 21, '\0');
    char* p = g.data();
    p[0] = 'G';
    p[1] = 'P';
    p[2] = 0;    // version 1
    p[3] = 0x01; // little-endian, no envelope
    qToLittleEndian<qint32>(4326, p + 4);
    p[8] = 1; // WKB little-endian
    qToLittleEndian<quint32>(1, p + 9);
    qToLittleEndian<double>(lon, p + 13);
    qToLittleEndian<double>(lat, p + 21);
    return g;
}

ArchiveResult MessageArchive::storeReply(const QByteArray& reply) const {
    ArchiveResult result;
    QByteArray text = reply;
    std::optional<ReplyReader> reader;
    bool parsed = false;
    QString parseError;
    // A \u escape of half a surrogate pair stops the reader; such a reply is read once more with the
    // escape mended, as its table is.
    for (int pass = 0; pass < 2 && !parsed; ++pass) {
        if (pass == 1)
            mendLoneSurrogates(text);
        // Each pass parses from the start with a fresh reader, so the messages of the second pass
        // replace those of the first.
        rapidjson::MemoryStream stream(text.constData(), size_t(text.size()));
        reader.emplace(stream);
        rapidjson::Reader parser;
        // Numbers come as text, keeping their digits. Parsing stops after the root value, so any
        // text after it is not read.
        const rapidjson::ParseResult read =
            parser.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(stream, *reader);
        parsed = !read.IsError();
        if (!parsed)
            parseError = parseErrorText(read);
    }
    // received counts the messages seen, even when parsing failed part way.
    result.received = qint64(reader->messages.size());
    if (!parsed && reader->hasLogs) {
        // The table may have been made all the same (a number beyond the range of a double, say).
        result.error = failure(path_, QStringLiteral("the reply could not be read: ") + parseError);
        return result;
    }
    // A reply whose parsing failed before any Logs array was reached also takes this way, and
    // counts as stored.
    if (!reader->hasLogs) {
        result.ok = true; // a reply that is no device log has nothing to keep
        return result;
    }
    const QString table = tableName(reader->eui);
    if (table.isEmpty()) {
        result.error = failure(path_, QStringLiteral("the reply names no device (no usable \"_DevEUI\")"));
        return result;
    }
    try {
        const Connection c(path_, busyMs_, true);
        FileKind kind = kindOf(c);
        checkArchive(kind);
        // The journal mode is set before BEGIN, because SQLite cannot switch into WAL inside a
        // transaction.
        c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // A reply of a million messages touches many pages of its indexes: keep them in memory, and
        // sync at checkpoints only (a crash may lose the last reply, never the file).
        c.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A negative cache size is given in KiB: 131072 KiB is 128 MiB.
        c.exec(QStringLiteral("PRAGMA cache_size=-131072"));
        // BEGIN IMMEDIATE takes the write lock at once, waiting up to busyMs while another writer
        // holds it.
        c.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            kind = kindOf(c); // another writer may have made it meanwhile
            checkArchive(kind);
            if (kind == FileKind::Empty)
                createArchive(c);
            ensureLayer(c, table, reader->eui.toUpper(), reader->name);
            insertMessages(c, table, text, reader->messages, result);
            c.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // Any failure, including an exception that is not an ArchiveError, rolls back the
            // whole reply, so no tables or messages are left half written.
            QSqlQuery(c.db()).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        result.ok = true;
    } catch (const ArchiveError& e) {
        result.error = failure(path_, e.reason);
        // added is reset because the rolled-back inserts are gone.
        result.added = 0;
    }
    return result;
}

// The file must exist, and an empty one lists no devices. Only feature layers whose table name
// equals tableName of its own EUI part are listed: "dev_ABC" is, but "dev_abc" and other programs'
// layers are not. first and last are the smallest and largest StationDT, compared as text.
QList<ArchivedDevice> MessageArchive::devices(QString* error) const {
    QList<ArchivedDevice> list;
    try {
        const Connection c(path_, busyMs_, false);
        const FileKind kind = kindOf(c);
        checkArchive(kind);
        if (kind == FileKind::Empty)
            return list;
        QSqlQuery layers = c.exec(QStringLiteral("SELECT table_name, identifier, description FROM gpkg_contents "
                                                 "WHERE data_type = 'features' ORDER BY description, identifier"));
        while (layers.next()) {
            const QString table = layers.value(0).toString();
            if (tableName(table.mid(kLayerPrefix.size())) != table)
                continue;
            ArchivedDevice device{layers.value(1).toString(), layers.value(2).toString(), {}, {}, 0};
            QSqlQuery span =
                c.exec(QStringLiteral("SELECT min(StationDT), max(StationDT), count(*) FROM %1").arg(quoted(table)));
            if (span.next()) {
                device.first = span.value(0).toString();
                device.last = span.value(1).toString();
                device.count = span.value(2).toLongLong();
            }
            list.append(device);
        }
    } catch (const ArchiveError& e) {
        if (error)
            *error = failure(path_, e.reason);
        // On failure the list is empty, and the reason goes to error when one is given.
        return {};
    }
    return list;
}

QByteArray MessageArchive::reply(const QString& eui, const QString& from, const QString& to, QString* error) const {
    const QString table = tableName(eui);
    try {
        if (table.isEmpty())
            throw ArchiveError{QStringLiteral("\"%1\" is no DevEUI").arg(eui)};
        const Connection c(path_, busyMs_, false);
        checkArchive(kindOf(c));
        QSqlQuery name =
            c.prepare(QStringLiteral("SELECT identifier, description FROM gpkg_contents WHERE table_name = ?"));
        name.addBindValue(table);
        Connection::run(name);
        if (!name.next())
            throw ArchiveError{QStringLiteral("no messages of the device %1 are stored").arg(eui)};
        // Rebuilds a reply in the shape ReplyReader reads: the stored EUI and name, then each kept
        // record unchanged.
        QByteArray out = "{\"_DevEUI\":";
        appendJsonString(out, name.value(0).toString().toStdString());
        out += ",\"DevName\":";
        appendJsonString(out, name.value(1).toString().toStdString());
        out += ",\"Logs\":[";
        // Bounds are inclusive and compared as text, and an empty bound drops its test. Rows come
        // newest StationDT first, with ties in insertion order.
        QSqlQuery records = c.prepare(QStringLiteral("SELECT Record FROM %1 WHERE (? = '' OR StationDT >= ?) AND "
                                                     "(? = '' OR StationDT <= ?) ORDER BY StationDT DESC, fid")
                                          .arg(quoted(table)));
        for (const QString& bound : {from, from, to, to})
            records.addBindValue(bound.isNull() ? QStringLiteral("") : bound);
        records.setForwardOnly(true);
        Connection::run(records);
        bool first = true;
        while (records.next()) {
            if (!first)
                out += ',';
            first = false;
            out += records.value(0).toString().toUtf8();
        }
        out += "]}";
        return out;
    } catch (const ArchiveError& e) {
        if (error)
            *error = failure(path_, e.reason);
        return {};
    }
}

// Drops the device's layer and its two metadata rows in one transaction; the geometry row goes
// first, because it refers to the contents row. In an existing archive, a device that is not
// stored still gives true, because the deletes match nothing and the drop has IF EXISTS.
bool MessageArchive::forget(const QString& eui, QString* error) const {
    const QString table = tableName(eui);
    try {
        if (table.isEmpty())
            throw ArchiveError{QStringLiteral("\"%1\" is no DevEUI").arg(eui)};
        const Connection c(path_, busyMs_, false);
        checkArchive(kindOf(c));
        c.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (const QString& meta : {QStringLiteral("gpkg_geometry_columns"), QStringLiteral("gpkg_contents")}) {
                QSqlQuery drop = c.prepare(QStringLiteral("DELETE FROM %1 WHERE table_name = ?").arg(meta));
                drop.addBindValue(table);
                Connection::run(drop);
            }
            c.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(table)));
            c.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery(c.db()).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        return true;
    } catch (const ArchiveError& e) {
        if (error)
            *error = failure(path_, e.reason);
        return false;
    }
}
