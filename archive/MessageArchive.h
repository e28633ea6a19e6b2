#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class NamedSettings;

// The settings section of the archive, its keys and the file's default place (the data folder beside
// the settings file).
extern const QString kArchiveSection;
struct ArchiveSettings {
    bool enabled = true;
    QString path;
};
// Enabled (default 1) and Path (default "<data folder>/archive.gpkg") of the [Archive] section.
ArchiveSettings archiveSettings(const NamedSettings& settings);
// What keeps each device log's reply in the archive of the settings, on the request's thread: it
// returns "The reply was not archived: FILE: reason" when it could not, else an empty text. None when
// the archive is off.
std::function<QString(const QByteArray& reply)> replyArchiver(const NamedSettings& settings);
// "<settings file's folder>/<its base name>_Data/archive.gpkg".
QString defaultArchivePath(const QString& iniFile);

// One device in the archive.
struct ArchivedDevice {
    QString eui;
    QString name;
    QString first; // StationDT of the earliest and latest message, as stored
    QString last;
    qint64 count = 0;
};

// What storing a reply did: the number of messages new to the archive, or why nothing was stored.
struct ArchiveResult {
    bool ok = false;
    qint64 added = 0;
    qint64 received = 0; // the reply's messages
    QString error;       // names the file and the reason
};

// The archive file: a GeoPackage with one point layer per device (EPSG:4326), its columns StationDT,
// MsgID, Lat, Lon and the message's JSON text as received; a message stored twice is stored once.
// A file that is no SQLite database, or a database that is not such an archive, is never changed.
// Each call opens the file on the calling thread and closes it before it returns; a file another
// program writes is waited for up to busyMs.
class MessageArchive {
public:
    static constexpr int kBusyMs = 10000;

    explicit MessageArchive(QString path, int busyMs = kBusyMs);

    const QString& path() const { return path_; }

    // Stores the messages of a device log's reply (UTF-8 JSON) in one transaction. A reply without a
    // "Logs" list stores nothing and is no error.
    ArchiveResult storeReply(const QByteArray& reply) const;
    // The devices stored, by name.
    QList<ArchivedDevice> devices(QString* error) const;
    // The messages of a device between from and to (StationDT as stored, both included; empty: open),
    // by time, as a reply of the service's form; empty with *error set when it cannot be read.
    QByteArray reply(const QString& eui, const QString& from, const QString& to, QString* error) const;
    // Deletes the device's layer; false with *error set when it cannot.
    bool forget(const QString& eui, QString* error) const;

    // The layer's name of a device's EUI, or empty when the EUI is not 1 to 32 letters and digits.
    static QString tableName(const QString& eui);
    // A point as GeoPackage binary geometry (SRS 4326, no envelope, little-endian).
    static QByteArray pointGeometry(double lon, double lat);

private:
    QString path_;
    int busyMs_;
};
