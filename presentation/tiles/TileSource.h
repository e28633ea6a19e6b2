#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class IniFile;
class MBTilesFile;

// Where the map's background comes from, as the map choice lists it.
struct MapSource {
    enum class Kind {
        None,      // no tiles: the track on a plain background
        Online,    // a tile server's URL template, its tiles kept in the tile cache
        CacheOnly, // the tiles of the online source kept in the cache, without the network
        MBTiles,   // an MBTiles file (SQLite)
        Folder,    // a folder of z/x/y tiles
    };
    Kind kind = Kind::None;
    QString name;        // as the map choice shows it
    QString location;    // the URL template, or the file or folder
    QString attribution; // plain text; for a file without one, the file's own is shown
    QString apiKey;      // for {apikey} of an online template

    // What a TileUrl names: an http(s) template, an MBTiles file (".mbtiles", or any existing file) or
    // a folder (a path, or a path template with {z}); nothing when empty.
    static Kind kindOf(const QString& location);
    bool operator==(const MapSource&) const = default;
};

// What one tile read may cost: a tile larger than maxBytes is refused as damaged without being read
// further, and one that takes longer than timeLimit is left out.
struct TileLimits {
    static constexpr int kDefaultMaxTileMB = 16;

    qint64 maxBytes = qint64(kDefaultMaxTileMB) << 20;
    std::chrono::milliseconds timeLimit{10'000};
    // Set when the program ends: reads under way give up at once. Optional.
    std::shared_ptr<const std::atomic<bool>> cancelled;

    bool Cancelled() const { return cancelled && cancelled->load(); }
};

// The sources the settings offer, from section "Map": "TileUrl" (with "TileAttribution" and "ApiKey")
// first, for an online one "Cache only" after it, then the keys "TileSource1", "TileSource2", ... each
// "name|file, folder or URL template|attribution". "MapSource" keeps the name of the chosen one,
// "TileCacheMB" the cache's size cap in megabytes (default 500; 0 keeps nothing on disk) and
// "MaxTileMB" the size of the largest local tile read (default 16; anything but a whole number above 0
// counts as 16). A local file or folder as "TileUrl" shows its own attribution unless
// "TileAttribution" is set.
struct MapSources {
    static constexpr int kDefaultCacheMB = 500;

    QList<MapSource> sources;
    int chosen = -1; // index in sources; -1 when there is none
    qint64 cacheBytes = qint64(kDefaultCacheMB) << 20;
    qint64 maxTileBytes = qint64(TileLimits::kDefaultMaxTileMB) << 20;

    MapSource Chosen() const { return chosen >= 0 ? sources[chosen] : MapSource(); }
    // Also writes "MaxTileMB" back as it is used, so the file shows the cap (a settings file that
    // cannot be written is only read).
    static MapSources load(IniFile& ini);
    // Keeps the choice; throws EIniFileError.
    static void saveChoice(IniFile& ini, const QString& name);
};

// The tile cache's folder of a settings file: "tiles/" in the data folder beside it.
QString tileCacheFolder(const QString& iniFileName);

// The address of one tile of an online template: {z}, {x}, {y}, {-y} (the TMS row), {s} (a, b or c)
// and {apikey} filled in, {r} left empty.
QString tileAddress(const QString& urlTemplate, const QString& apiKey, int z, int x, int y);

// The MIME type of a tile's image, from its first bytes; empty when it is no image a browser shows.
QByteArray tileImageType(const QByteArray& data);

// A local tile source: an MBTiles file or a folder of z/x/y tiles. Reads may come from several
// threads at once.
class TileStore {
public:
    struct Tile {
        QByteArray data;
        QByteArray mimeType;
        QDateTime written; // the file's time (folders only)
        // Why a tile the source may hold was left out (larger than the cap, no regular file, too slow,
        // unreadable), naming the tile; empty when the source simply has none there.
        QString problem;
    };

    ~TileStore();
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;

    // Opens an MBTiles file or a folder; nullptr with a reason in error when it cannot give tiles
    // (missing, unreadable, not an MBTiles file, vector tiles, no answer within the time limit).
    static std::unique_ptr<TileStore> open(MapSource::Kind kind, const QString& location, QString& error,
                                           const TileLimits& limits = {});

    // The tile at zoom z, column x and row y counted from the north (as the map asks); false when the
    // source has none there or it cannot be read (then tile.problem says why). Only regular files are
    // read, never waiting on them, and no tile beyond the size cap; an MBTiles query ends at the time
    // limit, or at once when the limits' cancelled is set.
    bool Read(int z, int x, int y, Tile& tile) const;
    // The attribution an MBTiles file names in its metadata; empty otherwise.
    const QString& Attribution() const { return attribution_; }
    // The highest zoom level the source holds; -1 when it holds none.
    int maxZoom() const { return maxZoom_; }

private:
    TileStore() = default;

    QString folder_; // with a trailing "/", for a folder source
    TileLimits limits_;
    std::unique_ptr<MBTilesFile> mbtiles_;
    QString attribution_;
    int maxZoom_ = -1;
};

// Reads a tile file without ever waiting on it: only a regular file is opened (a FIFO or a device
// would block or never end), and no more than maxBytes of it are read. tile.problem names the file
// when it is refused; false without a problem when there is no such file.
bool readTileFile(const QString& path, qint64 maxBytes, TileStore::Tile& tile);

// Online tiles kept on disk, one folder of z/x/y files per tile server, all together kept under a
// size cap: past it the tiles written longest ago go. Used from several threads at once.
class TileCache {
public:
    TileCache(QString root, qint64 maxBytes);

    const QString& root() const { return root_; }
    qint64 maxBytes() const { return maxBytes_; }
    // The folder of one URL template (its host and a hash of the template), with a trailing "/".
    QString folderFor(const QString& urlTemplate) const;
    // The tile kept, with the time it was written; false when there is none.
    bool Read(const QString& folder, int z, int x, int y, TileStore::Tile& tile) const;
    // Keeps a tile (replacing the file whole), then trims the cache when it is over its cap.
    void Write(const QString& folder, int z, int x, int y, const QByteArray& data);
    // Removes tiles written longest ago until the cache holds at most 90% of its cap.
    void trim();
    // Removes every tile; false with the reason when some could not be removed.
    bool clearAll(QString& error);
    // The bytes the cache holds now.
    qint64 size();

private:
    qint64 scan(); // under mutex_

    QString root_;
    qint64 maxBytes_;
    std::mutex mutex_;
    qint64 size_ = -1; // unknown until first needed
};
