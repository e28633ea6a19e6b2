/*
 * Builds the list of map sources from the settings' "Map" section, fills in online tile addresses,
 * and serves tiles from a folder, an MBTiles file or the on-disk cache of online tiles.
 * MapSources::load classifies each configured location with kindOf, turns it into a MapSource
 * through fromLocation, then makes every name unique so the saved choice can be found by name.
 * TileStore::open settles at open time whether reads go to a folder or to an MBTilesFile, and Read
 * then either tries file names through readTileFile or asks the MBTiles file for the row flipped
 * to TMS. TileCache stores tiles as ".tile" files under one folder per URL template, keeps a
 * running byte total under its mutex and trims the oldest files once that total passes the cap.
 */
#include "TileSource.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "MBTilesFile.h"
#include "MapModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const QString Section = QStringLiteral("Map");
// load reads and saveChoice writes this key, so both keep the chosen source under the same name.
const QString kChoiceKey = QStringLiteral("MapSource");
const QString kMaxTileKey = QStringLiteral("MaxTileMB");
} // namespace

// Sources and settings.

MapSource::Kind MapSource::kindOf(const QString& location) {
    // Trimmed, so spaces around a setting do not turn an empty location into a folder.
    const QString text = location.trimmed();
    if (text.isEmpty())
        return Kind::None;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return Kind::Online;
    const QString path = text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(text).toLocalFile() : text;
    // A path template counts as a folder without touching the disk, even when the folder does not
    // exist yet.
    if (path.contains(QLatin1String("{z}")))
        return Kind::Folder;
    const QFileInfo info(path);
    if (info.isDir())
        return Kind::Folder;
    // A missing path ending in ".mbtiles" still counts as MBTiles, so opening it reports a missing
    // file rather than a missing folder.
    if (info.isFile() || path.endsWith(QLatin1String(".mbtiles"), Qt::CaseInsensitive))
        return Kind::MBTiles;
    return Kind::Folder;
}

namespace {

// A file or folder location as a plain path: a file: URL read, a {z}/{x}/{y} template cut to its folder.
QString localPath(const QString& location) {
    QString path = location.trimmed();
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
    // Everything from "{z}" on is dropped along with the file suffix: "/tiles/{z}/{x}/{y}.png"
    // becomes "/tiles/", and TileStore::Read tries its own suffixes.
    const qsizetype z = path.indexOf(QLatin1String("{z}"));
    if (z >= 0)
        path.truncate(z);
    return path;
}

MapSource fromLocation(const QString& name, const QString& location, const QString& attribution) {
    MapSource s;
    s.kind = MapSource::kindOf(location);
    s.location = s.kind == MapSource::Kind::Online ? location.trimmed() : localPath(location);
    s.attribution = attribution;
    s.name = name;
    // Without a name, an online source is called "Online" and a local one takes its last path
    // part, so "/maps/osm/" gives "osm" once cleanPath has removed the trailing slash.
    if (s.name.isEmpty())
        s.name = s.kind == MapSource::Kind::Online ? QObject::tr("Online")
                                                   : QFileInfo(QDir::cleanPath(s.location)).fileName();
    // Last resort for a path with no last part, such as "/".
    if (s.name.isEmpty())
        s.name = s.location;
    return s;
}

} // namespace

MapSources MapSources::load(IniFile& ini) {
    MapSources result;
    const int cacheMB = ini.readInteger(Section, QStringLiteral("TileCacheMB"), kDefaultCacheMB);
    // A negative size falls back to the default, but 0 is kept, which turns off writing to the
    // cache; shifting by 20 turns megabytes into bytes, so 500 gives 524288000.
    result.cacheBytes = cacheMB < 0 ? qint64(kDefaultCacheMB) << 20 : qint64(cacheMB) << 20;
    // The raw text is read as well, so that a value differing from the one in use is written back
    // below.
    const QString maxTileText = ini.readString(Section, kMaxTileKey, QString());
    int maxTileMB = ini.readInteger(Section, kMaxTileKey, TileLimits::kDefaultMaxTileMB);
    if (maxTileMB <= 0)
        maxTileMB = TileLimits::kDefaultMaxTileMB;
    result.maxTileBytes = qint64(maxTileMB) << 20;
    // Only rewritten when the stored text is not exactly the decimal form of the cap in use, so a
    // file that already matches is left untouched.
    if (maxTileText != QString::number(maxTileMB)) {
        try {
            ini.writeInteger(Section, kMaxTileKey, maxTileMB);
        } catch (const Exception&) {
            // a read-only settings file: the cap applies all the same
        }
    }

    const MapTileSettings tiles = MapTileSettings::load(ini);
    const MapSource::Kind firstKind = MapSource::kindOf(tiles.UrlTemplate);
    if (firstKind != MapSource::Kind::None) {
        // A local file or folder shows its own attribution, not the default one of the online map.
        const bool ownAttribution =
            firstKind != MapSource::Kind::Online && !ini.valueExists(Section, QStringLiteral("TileAttribution"));
        // An empty attribution here lets a local file or folder show the one it names itself.
        MapSource first = fromLocation(QString(), tiles.UrlTemplate, ownAttribution ? QString() : tiles.Attribution);
        first.apiKey = tiles.ApiKey;
        result.sources.append(first);
        // "Cache only" copies the online source whole, so it uses the same template and therefore
        // the same cache folder.
        if (first.kind == MapSource::Kind::Online && result.cacheBytes > 0) {
            MapSource cached = first;
            cached.kind = MapSource::Kind::CacheOnly;
            cached.name = QObject::tr("Cache only");
            result.sources.append(cached);
        }
    }
    // Keys are read from TileSource1 upward and the first missing number ends the list; entries
    // that are malformed or have an empty location are skipped without ending it.
    for (int i = 1;; ++i) {
        const QString key = QStringLiteral("TileSource%1").arg(i);
        if (!ini.valueExists(Section, key))
            break;
        const QStringList parts = ini.readString(Section, key, QString()).split(QLatin1Char('|'));
        if (parts.size() < 2 || MapSource::kindOf(parts[1]) == MapSource::Kind::None)
            continue;
        // Everything after the second '|' is joined back together, so an attribution that itself
        // contains '|' stays whole.
        const QString attribution = parts.size() > 2 ? parts.mid(2).join(QLatin1Char('|')).trimmed() : QString();
        MapSource s = fromLocation(parts[0].trimmed(), parts[1], attribution);
        // Every extra online source gets the API key of the main TileUrl settings.
        if (s.kind == MapSource::Kind::Online)
            s.apiKey = tiles.ApiKey;
        result.sources.append(s);
    }
    // Names are unique, as the choice is kept by name.
    for (qsizetype i = 1; i < result.sources.size(); ++i) {
        const QString base = result.sources[i].name;
        // Each clash adds " (n)" counting from 2 until no earlier source has the name, so three
        // sources called "OSM" become "OSM", "OSM (2)" and "OSM (3)".
        for (int n = 2; std::any_of(result.sources.begin(), result.sources.begin() + i,
                                    [&](const MapSource& s) { return s.name == result.sources[i].name; });
             ++n)
            result.sources[i].name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    }
    if (!result.sources.isEmpty()) {
        const QString kept = ini.readString(Section, kChoiceKey, QString());
        // When the saved name matches none of the sources, the first one is chosen; since names
        // are unique, at most one can match.
        result.chosen = 0;
        for (qsizetype i = 0; i < result.sources.size(); ++i)
            if (result.sources[i].name == kept)
                result.chosen = int(i);
    }
    return result;
}

void MapSources::saveChoice(IniFile& ini, const QString& name) {
    ini.writeString(Section, kChoiceKey, name);
}

QString tileCacheFolder(const QString& iniFileName) {
    const QFileInfo ini(iniFileName);
    // For "/home/u/app.ini" this gives "/home/u/app_Data/tiles/"; completeBaseName drops only the
    // last suffix, so "a.b.ini" gives "a.b_Data".
    return ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() + QStringLiteral("_Data/tiles/");
}

QString tileAddress(const QString& urlTemplate, const QString& apiKey, int z, int x, int y) {
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(z));
    url.replace(QLatin1String("{x}"), QString::number(x));
    // The TMS row counts from the south: at z=3, y=2 becomes 8-1-2=5.
    url.replace(QLatin1String("{-y}"), QString::number((1 << z) - 1 - y));
    url.replace(QLatin1String("{y}"), QString::number(y));
    // The letter depends only on the tile, so a given tile always goes to the same subdomain: x=5,
    // y=3 gives 8%3=2, which is "c".
    url.replace(QLatin1String("{s}"), QString(QLatin1Char("abc"[std::abs(x + y) % 3])));
    url.replace(QLatin1String("{apikey}"), apiKey);
    url.replace(QLatin1String("{r}"), QString());
    return url;
}

QByteArray tileImageType(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("image/png");
    if (data.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("image/jpeg");
    // A WebP file has four size bytes between "RIFF" and "WEBP", so the type name is checked at
    // offset 8.
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("image/webp");
    if (data.startsWith("GIF8"))
        return QByteArrayLiteral("image/gif");
    // SVG is text, so leading white space in the first 256 bytes is skipped before looking for its
    // opening tag.
    const QByteArray head = data.left(256).trimmed();
    if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg")))
        return QByteArrayLiteral("image/svg+xml");
    return QByteArray();
}

// Local stores.

TileStore::~TileStore() = default;

std::unique_ptr<TileStore> TileStore::open(MapSource::Kind kind, const QString& location, QString& error,
                                           const TileLimits& limits) {
    // cleanPath folds duplicate separators and drops a trailing slash, so the error text and the
    // folder_ built below have a single form.
    const QString path = QDir::cleanPath(location);
    const QString shown = QDir::toNativeSeparators(path);
    std::unique_ptr<TileStore> store(new TileStore);
    store->limits_ = limits;
    if (kind == MapSource::Kind::Folder) {
        if (!QFileInfo(path).isDir()) {
            error = QObject::tr("the folder %1 was not found").arg(shown);
            return nullptr;
        }
        store->folder_ = path + QLatin1Char('/');
        // The deepest zoom is taken from subfolder names that are whole numbers no greater than
        // 30; other names are ignored, and a folder without any leaves maxZoom_ at -1.
        for (const QString& level : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const int z = level.toInt(&number);
            if (number && z <= 30)
                store->maxZoom_ = std::max(store->maxZoom_, z);
        }
        return store;
    }
    if (kind != MapSource::Kind::MBTiles) {
        error = QObject::tr("%1 is no local tile source").arg(shown);
        return nullptr;
    }
    struct stat status {};
    // The file is checked before SQLite sees it, so a missing path or a folder gets a plain
    // message instead of a driver error.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISDIR(status.st_mode)) {
        error = QObject::tr("the file %1 was not found").arg(shown);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) { // SQLite would wait on a FIFO for good
        error = QObject::tr("%1 is not a regular file").arg(shown);
        return nullptr;
    }
    store->mbtiles_ = MBTilesFile::open(path, limits, error);
    if (!store->mbtiles_)
        return nullptr;
    const QHash<QString, QString>& meta = store->mbtiles_->metadata();
    const QString format = meta.value(QStringLiteral("format")).toLower();
    // The format is compared in lower case; a file with no "format" entry is accepted as raster.
    if (format == QLatin1String("pbf") || format == QLatin1String("mvt")) {
        error = QObject::tr("%1 holds vector tiles, which the map cannot draw").arg(shown);
        return nullptr;
    }
    store->attribution_ = meta.value(QStringLiteral("attribution"));
    store->maxZoom_ = store->mbtiles_->maxZoom();
    return store;
}

namespace {

QString sizeText(qint64 bytes) {
    // A whole number of megabytes is shown as such, anything else in bytes: 16777216 gives "16 MB"
    // and 1000 gives "1000 bytes".
    return bytes % (1 << 20) == 0 ? QObject::tr("%1 MB").arg(bytes >> 20) : QObject::tr("%1 bytes").arg(bytes);
}

// Closes a file descriptor when it goes.
struct Descriptor {
    int fd;
    // A failed open leaves fd negative, and nothing is closed then.
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool readTileFile(const QString& path, qint64 maxBytes, TileStore::Tile& tile) {
    const QByteArray name = QFile::encodeName(path);
    const QString shown = QDir::toNativeSeparators(path);
    const QString tooLarge =
        QObject::tr("%1 is larger than %2 and was refused as damaged").arg(shown, sizeText(maxBytes));
    const QString notRegular = QObject::tr("%1 is not a regular file and was refused").arg(shown);
    struct stat status {};
    // Any stat failure counts as no file there, with problem left empty, so TileStore::Read goes
    // on to its next suffix.
    if (::stat(name.constData(), &status) != 0)
        return false; // none there
    if (!S_ISREG(status.st_mode)) {
        tile.problem = notRegular;
        return false;
    }
    // The size is checked before opening, so an oversized file is refused without being read.
    if (status.st_size > maxBytes) {
        tile.problem = tooLarge;
        return false;
    }
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the file's place since the
    // stat, and fstat on the open descriptor checks once more what was actually opened.
    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) { // replaced meanwhile
        tile.problem =
            file.fd < 0 ? QObject::tr("%1 cannot be read (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)))
                        : notRegular;
        return false;
    }
    // Read to the end, as a file may have grown since, but never past the cap.
    QByteArray data(qsizetype(std::min<qint64>(status.st_size, maxBytes) + 1), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            // Only a full buffer of maxBytes+1 bytes can get here, which proves that the file
            // passed the cap.
            if (total > maxBytes) {
                tile.problem = tooLarge;
                return false;
            }
            // Each resize doubles the buffer, to at least 4096 bytes, but never beyond maxBytes+1,
            // so the check above catches the cap.
            data.resize(qsizetype(std::min<qint64>(std::max<qint64>(total * 2, 4096), maxBytes + 1)));
        }
        const ssize_t n = ::read(file.fd, data.data() + total, std::size_t(data.size() - total));
        // A read interrupted by a signal is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            tile.problem =
                QObject::tr("%1 cannot be read (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (n == 0)
            break;
        total += n;
    }
    data.truncate(qsizetype(total));
    tile.data = data;
    tile.mimeType = tileImageType(tile.data);
    // The file's modification time, to the millisecond, becomes the tile's write time.
    tile.written =
        QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000);
    if (tile.mimeType.isEmpty() && !tile.data.isEmpty()) // an empty file is a tile left blank
        tile.problem = QObject::tr("%1 is not an image and was refused as damaged").arg(shown);
    return !tile.mimeType.isEmpty();
}

bool TileStore::Read(int z, int x, int y, Tile& tile) const {
    // Cleared first, so a reused Tile keeps nothing from an earlier read.
    tile = Tile();
    // At zoom z the columns and rows run from 0 to 2^z-1 (z=2 allows 0 to 3); capping z at 30
    // keeps 1 << z within an int.
    if (z < 0 || z > 30 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return false;
    if (!mbtiles_) {
        const QString base = folder_ + QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
        // Suffixes are tried in this order, the bare name last, for example "12/2200/1343.png"
        // before "12/2200/1343.jpg".
        for (const char* suffix : {".png", ".jpg", ".jpeg", ".webp", ""}) {
            if (readTileFile(base + QLatin1String(suffix), limits_.maxBytes, tile))
                return true;
            // Once a file has been read, even one that is no image, the search stops there rather
            // than falling back to another suffix.
            if (!tile.problem.isEmpty() || !tile.data.isNull())
                return false; // refused, or no image
        }
        return false;
    }
    // MBTiles counts rows from the south (TMS).
    const QString shown = QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
    QString failure;
    // The map's row y becomes the TMS row 2^z-1-y; at z=3, row 2 is stored as row 5.
    switch (mbtiles_->Read(z, x, (1 << z) - 1 - y, tile.data, failure)) {
    case MBTilesFile::Result::Found:
        break;
    case MBTilesFile::Result::Missing:
        return false;
    case MBTilesFile::Result::TooLarge:
        tile.problem = QObject::tr("tile %1 of %2 is larger than %3 and was refused as damaged")
                           .arg(shown, mbtiles_->Shown(), sizeText(limits_.maxBytes));
        return false;
    case MBTilesFile::Result::NotBlob:
        tile.problem = QObject::tr("tile %1 of %2 is not stored as image data and was refused as damaged")
                           .arg(shown, mbtiles_->Shown());
        return false;
    case MBTilesFile::Result::TimedOut:
        tile.problem = QObject::tr("tile %1 of %2 took longer than %3 s")
                           .arg(shown, mbtiles_->Shown())
                           .arg(limits_.timeLimit.count() / 1000.0);
        return false;
    case MBTilesFile::Result::Failed:
        // An empty reason means the program is ending, so the tile is simply left out without a
        // problem.
        if (!failure.isEmpty())
            tile.problem = QObject::tr("tile %1 of %2 cannot be read (%3)").arg(shown, mbtiles_->Shown(), failure);
        return false;
    }
    tile.mimeType = tileImageType(tile.data);
    // Tiles in an MBTiles file carry no time of their own.
    tile.written = QDateTime();
    if (tile.mimeType.isEmpty() && !tile.data.isEmpty()) // an empty blob is a tile left blank
        tile.problem =
            QObject::tr("tile %1 of %2 is not an image and was refused as damaged").arg(shown, mbtiles_->Shown());
    return !tile.mimeType.isEmpty();
}

// The cache.

TileCache::TileCache(QString root, qint64 maxBytes) : root_(std::move(root)), maxBytes_(maxBytes) {
    // The trailing slash lets folderFor append folder names directly.
    if (!root_.endsWith(QLatin1Char('/')))
        root_ += QLatin1Char('/');
}

QString TileCache::folderFor(const QString& urlTemplate) const {
    // The host as written (a template's "{s}." is no part of a valid URL's host).
    QString host = urlTemplate.section(QLatin1String("://"), 1).section(QLatin1Char('/'), 0, 0);
    host.remove(QLatin1String("{s}."));
    host = host.section(QLatin1Char('@'), -1).section(QLatin1Char(':'), 0, 0);
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    // The first ten hex digits of the template's SHA-1 keep two templates on the same host in
    // separate folders; with an empty host the folder is just the hash.
    const QByteArray hash = QCryptographicHash::hash(urlTemplate.toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    return root_ + (host.isEmpty() ? QString() : host + QLatin1Char('-')) + QString::fromLatin1(hash) +
           QLatin1Char('/');
}

namespace {
QString cachedTilePath(const QString& folder, int z, int x, int y) {
    // Only files ending in ".tile" are counted by scan and trim.
    return folder + QStringLiteral("%1/%2/%3.tile").arg(z).arg(x).arg(y);
}
} // namespace

bool TileCache::Read(const QString& folder, int z, int x, int y, TileStore::Tile& tile) const {
    // A negative cap is read as 0, so readTileFile refuses any cached file that is not empty.
    return readTileFile(cachedTilePath(folder, z, x, y), std::max<qint64>(maxBytes_, 0), tile);
}

void TileCache::Write(const QString& folder, int z, int x, int y, const QByteArray& data) {
    // Nothing is written when the cache is turned off or when the one tile alone would exceed the
    // whole cap.
    if (maxBytes_ <= 0 || data.size() > maxBytes_)
        return;
    const QString path = cachedTilePath(folder, z, x, y);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old size is taken before the file is replaced, so the running total grows only by the
    // difference.
    const qint64 before = QFileInfo(path).size(); // 0 when new
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the
    // old tile or the new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return; // a full disk only costs the cache a tile
    bool over = false;
    {
        std::lock_guard lock(mutex_);
        // The first write after startup or after clearAll scans the whole tree; that scan already
        // counts the new file, so no difference is added.
        if (size_ < 0)
            scan();
        else
            size_ += data.size() - before;
        over = size_ > maxBytes_;
    }
    // trim takes mutex_ itself, and std::mutex cannot be locked twice by one thread, so trim runs
    // after the lock above is released.
    if (over)
        trim();
}

qint64 TileCache::scan() {
    // Always counts from scratch; callers must hold mutex_.
    size_ = 0;
    QDirIterator it(root_, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size_ += it.fileInfo().size();
    }
    return size_;
}

qint64 TileCache::size() {
    std::lock_guard lock(mutex_);
    return scan();
}

void TileCache::trim() {
    std::lock_guard lock(mutex_);
    struct Entry {
        QString path;
        qint64 size;
        QDateTime time;
    };
    std::vector<Entry> entries;
    qint64 total = 0;
    QDirIterator it(root_, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.push_back({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    // Trimming goes down to 90% of the cap, leaving room for new tiles: a cap of 524288000 gives a
    // target of 471859200.
    const qint64 target = maxBytes_ / 10 * 9;
    // Sorted oldest first by modification time; a file that cannot be removed stays counted in
    // total.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& e : entries) {
        if (total <= target)
            break;
        if (QFile::remove(e.path))
            total -= e.size;
    }
    size_ = total;
}

bool TileCache::clearAll(QString& error) {
    std::lock_guard lock(mutex_);
    // -1 makes the next write rescan, since some files may have survived.
    size_ = -1;
    QDir root(root_);
    // A cache folder that was never made leaves nothing to clear.
    if (!root.exists())
        return true;
    if (root.removeRecursively())
        return true;
    error = QObject::tr("Some tiles in %1 could not be removed.").arg(QDir::toNativeSeparators(root_));
    return false;
}
