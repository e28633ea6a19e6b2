#include "MBTilesFile.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString Driver = QStringLiteral("QSQLITE");

// SQLite's result codes for a file that is no database, or a damaged one.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

bool NotADatabase(const QSqlError& error) {
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff; // the primary code of an extended one
    return number && (code == SqliteCorrupt || code == SqliteNotADatabase);
}

} // namespace

struct MBTilesFile::Connection {
    QSqlDatabase db;
    QSqlQuery tile; // prepared once; goes before the database
};

MBTilesFile::~MBTilesFile() {
    if (!thread_.isRunning())
        return;
    QMetaObject::invokeMethod(
        &context_, [this] { close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

std::unique_ptr<MBTilesFile> MBTilesFile::Open(const QString& path, QString& error) {
    if (!QSqlDatabase::isDriverAvailable(Driver)) {
        error = QObject::tr("%1 cannot be read: the SQLite driver of Qt is missing (Debian package libqt6sql6-sqlite)")
                    .arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    std::unique_ptr<MBTilesFile> file(new MBTilesFile);
    file->name_ = QStringLiteral("brimfold-mbtiles-%1").arg(quintptr(file.get()), 0, 16);
    file->thread_.setObjectName(QStringLiteral("MBTiles"));
    file->context_.moveToThread(&file->thread_);
    file->thread_.start();
    bool opened = false;
    QMetaObject::invokeMethod(
        &file->context_, [&] { opened = file->open(path, error); }, Qt::BlockingQueuedConnection);
    return opened ? std::move(file) : nullptr; // a file not opened is closed again on its thread
}

bool MBTilesFile::open(const QString& path, QString& error) {
    const QString shown = QDir::toNativeSeparators(path);
    connection_ = std::make_unique<Connection>();
    QSqlDatabase& db = connection_->db;
    db = QSqlDatabase::addDatabase(Driver, name_);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.setDatabaseName(path);
    if (!db.open()) {
        error = QObject::tr("%1 cannot be read (%2)").arg(shown, db.lastError().databaseText());
        return false;
    }
    // The first read of the file's schema tells whether it is an SQLite database at all.
    QSqlQuery check(db);
    check.setForwardOnly(true);
    const bool found =
        check.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'tiles' AND type IN ('table', 'view')")) &&
        check.next();
    if (!found) {
        const QSqlError failure = check.lastError();
        if (!failure.isValid())
            error = QObject::tr("%1 is not an MBTiles file (it has no tiles table)").arg(shown);
        else if (NotADatabase(failure))
            error = QObject::tr("%1 is not an MBTiles file (not an SQLite database, or damaged)").arg(shown);
        else
            error = QObject::tr("%1 cannot be read (%2)").arg(shown, failure.databaseText());
        return false;
    }
    check.finish();
    QSqlQuery& tile = connection_->tile;
    tile = QSqlQuery(db);
    tile.setForwardOnly(true);
    if (!tile.prepare(
            QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?"))) {
        error = QObject::tr("%1 is not an MBTiles file (%2)").arg(shown, tile.lastError().databaseText());
        return false;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT name, value FROM metadata")))
        while (query.next())
            metadata_.insert(query.value(0).toString().toLower(), query.value(1).toString());
    bool number = false;
    maxZoom_ = metadata_.value(QStringLiteral("maxzoom")).toInt(&number);
    if (!number) { // not in the metadata: the tiles' own (the index makes it quick)
        maxZoom_ = -1;
        if (query.exec(QStringLiteral("SELECT MAX(zoom_level) FROM tiles")) && query.next() && !query.isNull(0))
            maxZoom_ = query.value(0).toInt();
    }
    return true;
}

void MBTilesFile::close() {
    connection_.reset(); // no query nor copy of the database may outlive its removal
    QSqlDatabase::removeDatabase(name_);
}

bool MBTilesFile::Read(int z, int x, int row, QByteArray& data) const {
    bool found = false;
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            QSqlQuery& tile = connection_->tile;
            tile.bindValue(0, z);
            tile.bindValue(1, x);
            tile.bindValue(2, row);
            found = tile.exec() && tile.next();
            if (found)
                data = tile.value(0).toByteArray();
            tile.finish(); // lets go of the file until the next read
        },
        Qt::BlockingQueuedConnection);
    return found;
}
