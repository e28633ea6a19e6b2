#pragma once

#include "MapModel.h"
#include "TileSource.h"

#include <QThreadPool>
#include <QWebEngineUrlSchemeHandler>
#include <memory>

class QNetworkAccessManager;
class QWebEngineUrlRequestJob;

// Serves the map page its tiles under "brimfold-tiles://": those of a local source (an MBTiles file,
// a folder of z/x/y tiles) and those of an online source through the tile cache, so that tiles once
// seen show again without a network. Files are read and written beside the window, on a pool of its
// own; online tiles are fetched without blocking it.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // A cached online tile older than this is fetched again when the network answers.
    static constexpr int RefreshDays = 7;

    // cacheRoot: the tile cache's folder; cacheBytes: its cap (0 keeps no tiles, and online tiles
    // then come to the page straight from their server, as without this handler).
    TileSchemeHandler(const QString& cacheRoot, qint64 cacheBytes, QObject* parent = nullptr);
    ~TileSchemeHandler() override;

    // Serves this source from now on. The tile settings for the page follow with sourceReady(): the
    // address of the tiles (here, or the server's), the attribution, or no address and a note on why
    // (a missing or damaged file). A local file is opened beside the window.
    void setSource(const MapSource& source);
    // Removes every cached tile beside the window; cacheEmptied() follows with an empty text, or the
    // reason some tiles stayed.
    void emptyCache();
    bool hasCache() const { return cache_ != nullptr; }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    void sourceReady(const MapTileSettings& tiles);
    void cacheEmptied(const QString& error);

private:
    void serveOnline(QWebEngineUrlRequestJob* job, int z, int x, int y);
    void fetch(QWebEngineUrlRequestJob* job, int z, int x, int y, const TileStore::Tile& stale);

    QThreadPool pool_;
    QNetworkAccessManager* network_;
    std::shared_ptr<TileCache> cache_;
    MapSource source_;
    QString cacheFolder_; // of the online source
    std::shared_ptr<const TileStore> store_;
    // Each source has a host of its own, so tiles of the last one are never taken for this one's.
    quint64 generation_ = 0;
};
