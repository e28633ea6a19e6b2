#pragma once

#include "TileSource.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

// An MBTiles file, read only, through Qt SQL's SQLite driver. A Qt SQL connection may be used only by
// the thread that made it, so each file has a thread of its own that opens it, runs every query on it
// and closes it again; a caller on any other thread hands it the query and waits for the answer, but
// never past the time limit. Reads of one file thus come one after another, as they did on one SQLite
// connection. A query ends at the time limit (SQLite's progress handler), at once when the file goes
// or the limits' cancelled is set; nothing waits for good on a thread held up in a read of the file
// itself (a network mount that stopped answering): that thread ends on its own, or with the process.
class MBTilesFile {
public:
    enum class Result { Found, Missing, TooLarge, NotBlob, TimedOut, Failed };

    ~MBTilesFile();
    MBTilesFile(const MBTilesFile&) = delete;
    MBTilesFile& operator=(const MBTilesFile&) = delete;

    // Opens an existing file; nullptr with a reason naming the file in error when Qt's SQLite driver
    // is missing, the file cannot be read, is no SQLite database, has no tiles table or does not
    // answer within the time limit.
    static std::unique_ptr<MBTilesFile> open(const QString& path, const TileLimits& limits, QString& error);

    // The file's path as shown in messages.
    const QString& Shown() const { return shown_; }
    // The metadata's values by their name in lower case; empty when the file has none (or it did not
    // come within the time limit).
    const QHash<QString, QString>& metadata() const { return metadata_; }
    // The deepest zoom level: the metadata's "maxzoom", else the deepest one of its tiles; -1 when it
    // holds no tiles or they could not be counted within the time limit.
    int maxZoom() const { return maxZoom_; }
    // The bytes of the tile at zoom z, column x and row counted from the south, as stored. TooLarge:
    // over the limits' maxBytes, left unread; NotBlob: stored as a text or number, which is no image
    // and is left unread; Failed: SQLite's reason in error (empty when the program is ending).
    Result Read(int z, int x, int row, QByteArray& data, QString& error) const;

    // Inside the file: what it shares with its thread, and one piece of work for that thread.
    struct Shared;
    struct Job;

private:
    MBTilesFile() = default;
    // Hands a job to the file's thread and waits until it is done or its deadline has passed; whether
    // it ran to its end in time.
    bool run(const std::shared_ptr<Job>& job) const;
    static void serve(std::shared_ptr<Shared> shared); // the file's thread

    std::shared_ptr<Shared> shared_; // with the file's thread
    QString shown_;
    QHash<QString, QString> metadata_;
    int maxZoom_ = -1;
};
