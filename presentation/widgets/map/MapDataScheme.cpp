/*
 * Holds blocks of bytes by id for the map page and answers its requests with the block named in
 * the URL. put stores a block and marks it unfetched, requestStarted serves it and clears the
 * mark, and keepOnly drops the rest.
 */
#include "MapDataScheme.h"

#include "MapSchemes.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

void MapDataScheme::put(std::uint64_t id, const QByteArray& bytes) {
    blocks_[id] = bytes;
    unfetched_.insert(id);
}

void MapDataScheme::keepOnly(const std::set<std::uint64_t>& ids) {
    for (auto it = blocks_.begin(); it != blocks_.end();)
        it = ids.count(it->first) != 0 ? std::next(it) : blocks_.erase(it);
    for (auto it = unfetched_.begin(); it != unfetched_.end();)
        it = ids.count(*it) != 0 ? std::next(it) : unfetched_.erase(it);
}

QString MapDataScheme::urlOf(std::uint64_t id) {
    return QString::fromLatin1(MapSchemes::Data) + QStringLiteral("://block/") + QString::number(id);
}

void MapDataScheme::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    bool ok = false;
    // The id is the path after its leading slash: "/42" gives 42, and a path that is not a number
    // gives no id.
    const std::uint64_t id = url.path().mid(1).toULongLong(&ok);
    const auto it = ok && url.host() == QLatin1String("block") ? blocks_.find(id) : blocks_.end();
    // Anything but a GET of a held block is answered as not found. A served block stays until
    // keepOnly drops it.
    if (job->requestMethod() != "GET" || it == blocks_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    unfetched_.erase(id);
    // The buffer shares the block's bytes and lives as long as the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(it->second);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
}
