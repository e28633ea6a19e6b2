#include "TileSchemeHandler.h"

#include "MapSchemes.h"

#include <QBuffer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <algorithm>
#include <mutex>

namespace {

// The answer to the page, on the GUI thread: the tile's bytes are handed over, not copied.
void Reply(QWebEngineUrlRequestJob* job, const TileStore::Tile& tile) {
    auto* buffer = new QBuffer(job);
    buffer->setData(tile.data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(tile.mimeType, buffer);
}

// "/z/x/y", the last perhaps with an extension.
bool parseTilePath(const QString& path, int& z, int& x, int& y) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return false;
    bool okZ = false, okX = false, okY = false;
    z = parts[0].toInt(&okZ);
    x = parts[1].toInt(&okX);
    y = parts[2].section(QLatin1Char('.'), 0, 0).toInt(&okY);
    return okZ && okX && okY && z >= 0 && z <= 30;
}

QString noTilesNote(const QString& reason) {
    return QObject::tr("Map tiles unavailable: %1. The track is shown without a background map.").arg(reason);
}

// A fully transparent 1x1 PNG: the answer for a tile a local source does not hold.
const QByteArray& emptyTile() {
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
    return png;
}

// How long the handler waits, when it goes, for the reads under way to give up.
constexpr int kCloseWaitMs = 1000;

} // namespace

// Lets a task on the pool hand its answer to the handler on the GUI thread, or drops it once the
// handler is gone (which does not wait for a task held up in a read).
class TileSchemeHandler::Mailbox {
public:
    explicit Mailbox(QObject* receiver) : receiver_(receiver) {}
    template <class Function> void post(Function&& function) {
        std::lock_guard lock(mutex_);
        if (receiver_)
            QMetaObject::invokeMethod(receiver_, std::forward<Function>(function), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* receiver_;
};

TileSchemeHandler::TileSchemeHandler(const QString& cacheRoot, qint64 cacheBytes, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), pool_(std::make_unique<QThreadPool>()),
      mailbox_(std::make_shared<Mailbox>(this)), closing_(std::make_shared<std::atomic<bool>>(false)),
      readsBegun_(std::make_shared<std::atomic<int>>(0)), network_(new QNetworkAccessManager(this)) {
    pool_->setMaxThreadCount(4);
    limits_.cancelled = closing_;
    if (cacheBytes > 0 && !cacheRoot.isEmpty())
        cache_ = std::make_shared<TileCache>(cacheRoot, cacheBytes);
}

TileSchemeHandler::~TileSchemeHandler() {
    mailbox_->close();
    *closing_ = true; // queries under way end at once
    pool_->clear();
    store_.reset();
    // A task held up by the system (a read of a network mount that stopped answering) is not waited
    // for past a moment: the pool is then left to the end of the process, which ends its threads.
    if (!pool_->waitForDone(kCloseWaitMs))
        (void)pool_.release();
}

void TileSchemeHandler::setSource(const MapSource& source) {
    source_ = source;
    if (store_) // let go on the pool: the last owner of a file closes it
        pool_->start([old = std::move(store_)] {});
    store_.reset();
    const quint64 generation = ++generation_;
    opening_ = 0;
    if (!tileNote_.isEmpty()) {
        tileNote_.clear();
        emit tileNoteChanged(tileNote_);
    }
    leftOut_.clear();
    MapTileSettings tiles;
    tiles.Attribution = source.attribution;
    const QString served = QStringLiteral("%1://s%2/{z}/{x}/{y}").arg(QLatin1String(MapSchemes::kTiles)).arg(generation);
    switch (source.kind) {
    case MapSource::Kind::None:
        break;
    case MapSource::Kind::Online:
    case MapSource::Kind::CacheOnly:
        if (cache_) {
            cacheFolder_ = cache_->folderFor(source.location);
            tiles.UrlTemplate = served;
        } else if (source.kind == MapSource::Kind::Online) { // straight from the server
            tiles.UrlTemplate = source.location;
            tiles.ApiKey = source.apiKey;
        } else {
            tiles.Note = noTilesNote(tr("the tile cache is switched off"));
        }
        break;
    case MapSource::Kind::MBTiles:
    case MapSource::Kind::Folder:
        opening_ = generation;
        pool_->start([mailbox = mailbox_, limits = limits_, source, served, generation, this] {
            QString error;
            std::shared_ptr<const TileStore> store = TileStore::open(source.kind, source.location, error, limits);
            mailbox->post([this, source, served, generation, store, error] {
                if (generation != generation_ || opening_ != generation)
                    return; // another source was chosen meanwhile, or this one gave up
                opening_ = 0;
                store_ = store;
                MapTileSettings tiles;
                if (store) {
                    tiles.UrlTemplate = served;
                    tiles.Attribution = source.attribution.isEmpty() ? store->Attribution() : source.attribution;
                    tiles.MaxNativeZoom = std::clamp(store->maxZoom(), 0, 19);
                } else {
                    tiles.Note = noTilesNote(error);
                }
                emit sourceReady(tiles);
            });
        });
        // A source that does not open in time (a folder on a network mount that stopped answering).
        QTimer::singleShot(limits_.timeLimit, this, [this, source, generation] {
            if (opening_ != generation)
                return;
            opening_ = 0;
            MapTileSettings none;
            none.Note = noTilesNote(tr("%1 did not answer within %2 s")
                                        .arg(QDir::toNativeSeparators(source.location))
                                        .arg(limits_.timeLimit.count() / 1000.0));
            emit sourceReady(none);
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
    pool_->start([mailbox = mailbox_, cache = cache_, this] {
        QString error;
        cache->clearAll(error);
        mailbox->post([this, error] { emit cacheEmptied(error); });
    });
}

void TileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    int z = 0, x = 0, y = 0;
    if (url.host() != QStringLiteral("s%1").arg(generation_) || !parseTilePath(url.path(), z, x, y)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (store_)
        serveLocal(job, z, x, y);
    else if (cache_ && (source_.kind == MapSource::Kind::Online || source_.kind == MapSource::Kind::CacheOnly))
        serveOnline(job, z, x, y);
    else
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

// A tile of a local source, read on the pool. The page gets its answer at the time limit at the
// latest, whatever the read is doing.
void TileSchemeHandler::serveLocal(QWebEngineUrlRequestJob* job, int z, int x, int y) {
    auto answered = std::make_shared<bool>(false); // on this thread only
    const quint64 generation = generation_;
    pool_->start([mailbox = mailbox_, begun = readsBegun_, store = store_, guard = QPointer(job), answered, generation,
                  z, x, y, this] {
        ++*begun;
        TileStore::Tile tile;
        const bool found = store->Read(z, x, y, tile);
        mailbox->post([this, guard, answered, generation, found, tile] {
            if (*answered)
                return;
            *answered = true;
            if (!tile.problem.isEmpty() && generation == generation_)
                leaveOut(tile.problem);
            if (!guard)
                return; // the page no longer wants it
            if (found)
                Reply(guard, tile);
            else if (tile.problem.isEmpty()) // none there: nothing to show, nothing wrong
                Reply(guard, TileStore::Tile{emptyTile(), QByteArrayLiteral("image/png"), QDateTime(), QString()});
            else
                guard->fail(QWebEngineUrlRequestJob::UrlNotFound);
        });
    });
    QTimer::singleShot(limits_.timeLimit, this, [this, guard = QPointer(job), answered, generation, z, x, y] {
        if (*answered)
            return;
        *answered = true;
        if (generation == generation_)
            leaveOut(tr("tile %1/%2/%3 of %4 took longer than %5 s")
                         .arg(z)
                         .arg(x)
                         .arg(y)
                         .arg(QDir::toNativeSeparators(source_.location))
                         .arg(limits_.timeLimit.count() / 1000.0));
        if (guard)
            guard->fail(QWebEngineUrlRequestJob::RequestFailed);
    });
}

void TileSchemeHandler::leaveOut(const QString& problem) {
    // The first problem named, the other tiles counted (a tile asked for again counts once).
    if (leftOut_.isEmpty())
        firstProblem_ = problem;
    leftOut_.insert(problem);
    tileNote_ = leftOut_.size() == 1
                    ? tr("Map tiles left out: %1.").arg(firstProblem_)
                    : tr("Map tiles left out: %1, and %2 more.").arg(firstProblem_).arg(leftOut_.size() - 1);
    emit tileNoteChanged(tileNote_);
}

// A tile of the online source: from the cache while it is recent (or always, for "Cache only"), else
// from the server, the cached one standing in when the server cannot be reached.
void TileSchemeHandler::serveOnline(QWebEngineUrlRequestJob* job, int z, int x, int y) {
    const bool cacheOnly = source_.kind == MapSource::Kind::CacheOnly;
    pool_->start([this, mailbox = mailbox_, cache = cache_, folder = cacheFolder_, guard = QPointer(job), z, x, y,
                  cacheOnly, generation = generation_] {
        TileStore::Tile tile;
        const bool found = cache->Read(folder, z, x, y, tile);
        mailbox->post([this, guard, found, tile, z, x, y, cacheOnly, generation] {
            if (!guard)
                return;
            const bool recent = found && tile.written.daysTo(QDateTime::currentDateTime()) < kRefreshDays;
            if (found && (cacheOnly || recent))
                Reply(guard, tile);
            else if (cacheOnly || generation != generation_)
                guard->fail(QWebEngineUrlRequestJob::UrlNotFound);
            else
                fetch(guard, z, x, y, found ? tile : TileStore::Tile());
        });
    });
}

void TileSchemeHandler::fetch(QWebEngineUrlRequestJob* job, int z, int x, int y, const TileStore::Tile& stale) {
    QNetworkRequest request(QUrl(tileAddress(source_.location, source_.apiKey, z, x, y)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrimfoldClient (map tiles)"));
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guard = QPointer(job), cache = cache_, folder = cacheFolder_, z, x, y, stale] {
                reply->deleteLater();
                TileStore::Tile tile;
                if (reply->error() == QNetworkReply::NoError) {
                    tile.data = reply->readAll();
                    tile.mimeType = tileImageType(tile.data);
                }
                if (!tile.mimeType.isEmpty())
                    pool_->start([cache, folder, z, x, y, data = tile.data] { cache->Write(folder, z, x, y, data); });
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
