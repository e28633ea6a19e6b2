#pragma once

#include "MapModel.h"
#include "TileSource.h"

#include <QSet>
#include <QThreadPool>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QWebEngineUrlRequestJob;

// Serves the map page its tiles under "brimfold-tiles://": those of a local source (an MBTiles file,
// a folder of z/x/y tiles) and those of an online source through the tile cache, so that tiles once
// seen show again without a network. Files are read and written on worker threads, a pool of its
// own; online tiles are fetched without blocking the window. A local tile the source does not hold (outside
// its area or zoom levels) is answered with a transparent one; a tile refused (over the size cap, no
// regular file, unreadable) or not read within the time limit is left out, and tileNote() names it.
// Nothing waits for good on a read: the handler goes within about a second whatever a read is doing.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // A cached online tile older than this is fetched again when the network answers.
    static constexpr int kRefreshDays = 7;

    // cacheRoot: the tile cache's folder; cacheBytes: its cap (0 keeps no tiles, and online tiles
    // then come to the page straight from their server, as without this handler).
    TileSchemeHandler(const QString& cacheRoot, qint64 cacheBytes, QObject* parent = nullptr);
    ~TileSchemeHandler() override;

    // Serves this source from now on. The tile settings for the page follow with sourceReady(): the
    // address of the tiles (here, or the server's), the attribution, or no address and a note on why
    // (a missing or damaged file). A local file is opened on a worker thread.
    void setSource(const MapSource& source);
    // Removes every cached tile on a worker thread; cacheEmptied() follows with an empty text, or the
    // reason some tiles stayed.
    void emptyCache();
    bool hasCache() const { return cache_ != nullptr; }

    // The largest local tile read (MaxTileMB), and the time a tile or the opening of a local source
    // may take; for sources set from now on.
    void setMaxTileBytes(qint64 bytes) { limits_.maxBytes = bytes; }
    void setTimeLimit(std::chrono::milliseconds limit) { limits_.timeLimit = limit; }
    const TileLimits& limits() const { return limits_; }

    // Why tiles of the source were left out, for the map's note; empty while none was.
    const QString& tileNote() const { return tileNote_; }
    // Local tile reads begun so far (whatever became of them).
    int readsBegun() const { return *readsBegun_; }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    void sourceReady(const MapTileSettings& tiles);
    void cacheEmptied(const QString& error);
    void tileNoteChanged(const QString& note);

private:
    class Mailbox;
    void serveLocal(QWebEngineUrlRequestJob* job, int z, int x, int y);
    void serveOnline(QWebEngineUrlRequestJob* job, int z, int x, int y);
    void fetch(QWebEngineUrlRequestJob* job, int z, int x, int y, const TileStore::Tile& stale);
    void leaveOut(const QString& problem);

    std::unique_ptr<QThreadPool> pool_;
    std::shared_ptr<Mailbox> mailbox_;           // answers of the pool's tasks, while the handler lives
    std::shared_ptr<std::atomic<bool>> closing_; // set when the handler goes: reads give up
    TileLimits limits_;
    QString tileNote_;
    QString firstProblem_;
    QSet<QString> leftOut_; // why tiles of this source were left out
    std::shared_ptr<std::atomic<int>> readsBegun_;
    quint64 opening_ = 0; // the generation whose source is being opened
    QNetworkAccessManager* network_;
    std::shared_ptr<TileCache> cache_;
    MapSource source_;
    QString cacheFolder_; // of the online source
    std::shared_ptr<const TileStore> store_;
    // Each source has a host of its own, so tiles of the last one are never taken for this one's.
    quint64 generation_ = 0;
};
