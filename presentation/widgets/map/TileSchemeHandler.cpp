#include "TileSchemeHandler.h"

#include "MapSchemes.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <algorithm>

namespace {

// The answer to the page, on the GUI thread: the tile's bytes are handed over, not copied.
void Reply(QWebEngineUrlRequestJob* job, const TileStore::Tile& tile) {
    auto* buffer = new QBuffer(job);
    buffer->setData(tile.data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(tile.mimeType, buffer);
}

// "/z/x/y", the last perhaps with an extension.
bool ParseTilePath(const QString& path, int& z, int& x, int& y) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return false;
    bool okZ = false, okX = false, okY = false;
    z = parts[0].toInt(&okZ);
    x = parts[1].toInt(&okX);
    y = parts[2].section(QLatin1Char('.'), 0, 0).toInt(&okY);
    return okZ && okX && okY && z >= 0 && z <= 30;
}

QString NoTilesNote(const QString& reason) {
    return QObject::tr("Map tiles unavailable: %1. The track is shown without a background map.").arg(reason);
}

} // namespace

TileSchemeHandler::TileSchemeHandler(const QString& cacheRoot, qint64 cacheBytes, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), network_(new QNetworkAccessManager(this)) {
    pool_.setMaxThreadCount(2);
    if (cacheBytes > 0 && !cacheRoot.isEmpty())
        cache_ = std::make_shared<TileCache>(cacheRoot, cacheBytes);
}

TileSchemeHandler::~TileSchemeHandler() {
    pool_.clear();
    pool_.waitForDone();
}

void TileSchemeHandler::setSource(const MapSource& source) {
    source_ = source;
    store_.reset();
    const quint64 generation = ++generation_;
    MapTileSettings tiles;
    tiles.Attribution = source.attribution;
    const QString served = QStringLiteral("%1://s%2/{z}/{x}/{y}").arg(QLatin1String(MapSchemes::Tiles)).arg(generation);
    switch (source.kind) {
    case MapSource::Kind::None:
        break;
    case MapSource::Kind::Online:
    case MapSource::Kind::CacheOnly:
        if (cache_) {
            cacheFolder_ = cache_->FolderFor(source.location);
            tiles.UrlTemplate = served;
        } else if (source.kind == MapSource::Kind::Online) { // straight from the server
            tiles.UrlTemplate = source.location;
            tiles.ApiKey = source.apiKey;
        } else {
            tiles.Note = NoTilesNote(tr("the tile cache is switched off"));
        }
        break;
    case MapSource::Kind::MBTiles:
    case MapSource::Kind::Folder:
        pool_.start([this, source, served, generation] {
            QString error;
            std::shared_ptr<const TileStore> store = TileStore::Open(source.kind, source.location, error);
            QMetaObject::invokeMethod(
                this,
                [this, source, served, generation, store, error] {
                    if (generation != generation_)
                        return; // another source was chosen meanwhile
                    store_ = store;
                    MapTileSettings tiles;
                    if (store) {
                        tiles.UrlTemplate = served;
                        tiles.Attribution = source.attribution.isEmpty() ? store->Attribution() : source.attribution;
                        tiles.MaxNativeZoom = std::clamp(store->MaxZoom(), 0, 19);
                    } else {
                        tiles.Note = NoTilesNote(error);
                    }
                    emit sourceReady(tiles);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    emit sourceReady(tiles);
}

void TileSchemeHandler::emptyCache() {
    if (!cache_) {
        emit cacheEmptied(QString());
        return;
    }
    pool_.start([this, cache = cache_] {
        QString error;
        cache->Clear(error);
        QMetaObject::invokeMethod(
            this, [this, error] { emit cacheEmptied(error); }, Qt::QueuedConnection);
    });
}

void TileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    int z = 0, x = 0, y = 0;
    if (url.host() != QStringLiteral("s%1").arg(generation_) || !ParseTilePath(url.path(), z, x, y)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (!store_) {
        if (cache_ && (source_.kind == MapSource::Kind::Online || source_.kind == MapSource::Kind::CacheOnly))
            serveOnline(job, z, x, y);
        else
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    pool_.start([this, store = store_, guard = QPointer(job), z, x, y] {
        TileStore::Tile tile;
        const bool found = store->Read(z, x, y, tile);
        QMetaObject::invokeMethod(
            this,
            [guard, found, tile] {
                if (!guard)
                    return; // the page no longer wants it
                if (found)
                    Reply(guard, tile);
                else
                    guard->fail(QWebEngineUrlRequestJob::UrlNotFound);
            },
            Qt::QueuedConnection);
    });
}

// A tile of the online source: from the cache while it is recent (or always, for "Cache only"), else
// from the server, the cached one standing in when the server cannot be reached.
void TileSchemeHandler::serveOnline(QWebEngineUrlRequestJob* job, int z, int x, int y) {
    const bool cacheOnly = source_.kind == MapSource::Kind::CacheOnly;
    pool_.start([this, cache = cache_, folder = cacheFolder_, guard = QPointer(job), z, x, y, cacheOnly,
                 generation = generation_] {
        TileStore::Tile tile;
        const bool found = cache->Read(folder, z, x, y, tile);
        QMetaObject::invokeMethod(
            this,
            [this, guard, found, tile, z, x, y, cacheOnly, generation] {
                if (!guard)
                    return;
                const bool recent = found && tile.written.daysTo(QDateTime::currentDateTime()) < RefreshDays;
                if (found && (cacheOnly || recent))
                    Reply(guard, tile);
                else if (cacheOnly || generation != generation_)
                    guard->fail(QWebEngineUrlRequestJob::UrlNotFound);
                else
                    fetch(guard, z, x, y, found ? tile : TileStore::Tile());
            },
            Qt::QueuedConnection);
    });
}

void TileSchemeHandler::fetch(QWebEngineUrlRequestJob* job, int z, int x, int y, const TileStore::Tile& stale) {
    QNetworkRequest request(QUrl(TileAddress(source_.location, source_.apiKey, z, x, y)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrimfoldClient (map tiles)"));
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guard = QPointer(job), cache = cache_, folder = cacheFolder_, z, x, y, stale] {
                reply->deleteLater();
                TileStore::Tile tile;
                if (reply->error() == QNetworkReply::NoError) {
                    tile.data = reply->readAll();
                    tile.mimeType = TileImageType(tile.data);
                }
                if (!tile.mimeType.isEmpty())
                    pool_.start([cache, folder, z, x, y, data = tile.data] { cache->Write(folder, z, x, y, data); });
                else if (!stale.data.isEmpty())
                    tile = stale; // offline: the tile kept, however old
                if (!guard)
                    return;
                if (!tile.mimeType.isEmpty())
                    Reply(guard, tile);
                else
                    guard->fail(QWebEngineUrlRequestJob::RequestFailed);
            });
    // A tile the page dropped (scrolled away) is not waited for.
    connect(job, &QObject::destroyed, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
}
