#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

// An MBTiles file, read only, through Qt SQL's SQLite driver. A Qt SQL connection may be used only by
// the thread that made it, so each file has a thread of its own that opens it, runs every query on it
// and closes it again; a caller on any other thread waits there for its answer. Reads of one file
// thus come one after another, as they did on one SQLite connection. Never call it from its own thread.
class MBTilesFile {
public:
    ~MBTilesFile();
    MBTilesFile(const MBTilesFile&) = delete;
    MBTilesFile& operator=(const MBTilesFile&) = delete;

    // Opens an existing file; nullptr with a reason naming the file in error when Qt's SQLite driver
    // is missing, the file cannot be read, is no SQLite database or has no tiles table.
    static std::unique_ptr<MBTilesFile> Open(const QString& path, QString& error);

    // The metadata's values by their name in lower case; empty when the file has none.
    const QHash<QString, QString>& Metadata() const { return metadata_; }
    // The deepest zoom level: the metadata's "maxzoom", else the deepest one of its tiles; -1 when it
    // holds no tiles.
    int MaxZoom() const { return maxZoom_; }
    // The bytes of the tile at zoom z, column x and row counted from the south, as stored; false when
    // the file has none there or it cannot be read.
    bool Read(int z, int x, int row, QByteArray& data) const;

private:
    MBTilesFile() = default;
    struct Connection;
    bool open(const QString& path, QString& error); // on thread_
    void close();                                   // on thread_

    QString name_; // of the Qt SQL connection
    QHash<QString, QString> metadata_;
    int maxZoom_ = -1;
    QThread thread_;
    mutable QObject context_;                // lives on thread_: what runs there is invoked on it
    std::unique_ptr<Connection> connection_; // made, used and dropped on thread_ only
};
