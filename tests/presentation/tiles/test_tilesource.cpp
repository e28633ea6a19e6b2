// Map sources from the settings, local tile files and the tile cache, without a browser.
#include "IniFile.h"
#include "TileSource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The tiles scripts/make-test-tiles draws (zoom 0 to 2), made once for all tests here.
class TestTiles : public ::testing::Test {
protected:
    // Runs scripts/make-test-tiles with python3 once for the whole suite, into one temporary
    // folder kept in dir_. Every TestTiles test reads from that folder: tiles.mbtiles and the
    // folder through the helpers below, and never.mbtiles and never-open.mbtiles through path(). A
    // script running past 60 s or ending with a non-zero code fails the setup, with the script's
    // standard error as the message.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        QProcess make;
        make.start(QStringLiteral("python3"),
                   {QStringLiteral(BRIMFOLD_TEST_DATA "/../../scripts/make-test-tiles"), dir_->path(),
                    QStringLiteral("--zooms"), QStringLiteral("0-2"), QStringLiteral("--blocking")});
        ASSERT_TRUE(make.waitForFinished(60'000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    }
    // Deleting the QTemporaryDir removes the generated tiles with it. The pointer is reset so that
    // no later use can reach a deleted folder.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static QString path(const QString& name) { return dir_->filePath(name); }
    static QString mbtiles() { return path(QStringLiteral("tiles.mbtiles")); }
    static QString folder() { return path(QStringLiteral("folder")); }

    // Static and on the heap, so one generated folder serves every test of the suite and lives
    // from SetUpTestSuite to TearDownTestSuite.
    static QTemporaryDir* dir_;
};
QTemporaryDir* TestTiles::dir_ = nullptr;

// The coordinates a drawn tile names in its text chunk.
std::string Named(const TileStore::Tile& tile) {
    // Only the first "tile " in the bytes counts. With no such marker the result is empty, and an
    // empty result never equals a "z/x/y" text, so a missing or wrong image fails the comparison.
    qsizetype at = tile.data.indexOf("tile ");
    if (at < 0)
        return std::string();
    std::string named;
    // Skips the five characters of "tile ", then collects digits and slashes until any other byte.
    // Bytes reading "tile 2/3/2" give "2/3/2".
    for (at += 5; at < tile.data.size() && (std::isdigit(tile.data[at]) || tile.data[at] == '/'); ++at)
        named += tile.data[at];
    return named;
}

// Both kinds of source must return the same tile for the same z/x/y, with row 0 at the north edge.
// The MBTiles format counts rows from the south, so the store must turn the row. For example, at
// zoom 2, row 2 from the north is stored as row 2^2 - 1 - 2 = 1.
TEST_F(TestTiles, BothLocalSourcesGiveTheTileAskedForCountingRowsFromTheNorth) {
    const std::pair<MapSource::Kind, QString> sources[] = {{MapSource::Kind::MBTiles, mbtiles()},
                                                           {MapSource::Kind::Folder, folder()}};
    for (const auto& [kind, location] : sources) {
        SCOPED_TRACE(location.toStdString());
        QString error;
        const auto store = TileStore::open(kind, location, error);
        ASSERT_NE(store, nullptr) << error.toStdString();
        TileStore::Tile tile;
        using Tile = std::tuple<int, int, int>;
        for (const auto& [z, x, y] : {Tile{0, 0, 0}, Tile{1, 0, 1}, Tile{2, 1, 0}, Tile{2, 3, 2}}) {
            ASSERT_TRUE(store->Read(z, x, y, tile));
            EXPECT_EQ(Named(tile), QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y).toStdString());
            EXPECT_EQ(tile.mimeType, "image/png");
        }
        // Beyond the zooms held, and outside the world.
        for (const auto& [z, x, y] : {Tile{3, 0, 0}, Tile{1, 2, 0}, Tile{1, 0, -1}, Tile{-1, 0, 0}})
            EXPECT_FALSE(store->Read(z, x, y, tile)) << z << "/" << x << "/" << y;
        // Only the MBTiles store is expected to report an attribution, taken from the file; the
        // folder's is expected to be empty. Both must report 2, the deepest zoom generated.
        EXPECT_EQ(store->Attribution(), kind == MapSource::Kind::MBTiles ? "Test tiles (MBTiles)" : "");
        EXPECT_EQ(store->maxZoom(), 2);
    }
}

TEST_F(TestTiles, AFileThatIsNoMBTilesFileIsRefusedWithItsReason) {
    QTemporaryDir bad;
    // The QFile closes when the lambda returns, so the bytes are on disk before TileStore::open
    // looks at them. The lambda returns the path for the case table.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        QFile f(bad.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // SQLite files that are no MBTiles files: copies of the good one, changed.
    const QString noTiles = bad.filePath(QStringLiteral("notiles.mbtiles"));
    const QString vector = bad.filePath(QStringLiteral("vector.mbtiles"));
    QFile::copy(mbtiles(), noTiles);
    QFile::copy(mbtiles(), vector);
    QProcess sql;
    // The first copy loses its tiles table. The second declares its format as "pbf", the MBTiles
    // format value for vector tiles, which the store must refuse.
    const std::pair<QString, const char*> edits[] = {
        {noTiles, "DROP TABLE tiles"}, {vector, "UPDATE metadata SET value = 'pbf' WHERE name = 'format'"}};
    for (const auto& [db, statement] : edits) {
        // The statement goes in as its own argv entry, so it needs no quoting inside the Python
        // snippet.
        sql.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                              QStringLiteral("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                                                             "c.execute(sys.argv[2]); c.commit()"),
                                              db, QLatin1String(statement)});
        ASSERT_TRUE(sql.waitForFinished(30'000) && sql.exitCode() == 0) << sql.readAllStandardError().toStdString();
    }
    QByteArray truncated;
    {
        QFile f(mbtiles());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        truncated = f.read(100); // the header of an SQLite file, and nothing after it
    }
    struct Case {
        MapSource::Kind kind;
        QString location;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {MapSource::Kind::MBTiles, bad.filePath(QStringLiteral("missing.mbtiles")), "was not found"},
        {MapSource::Kind::MBTiles, file("random.mbtiles", QByteArray(4096, '\x5a')), "not an SQLite database"},
        {MapSource::Kind::MBTiles, file("empty.mbtiles", QByteArray()), "has no tiles table"},
        {MapSource::Kind::MBTiles, file("truncated.mbtiles", truncated), "not an SQLite database"},
        {MapSource::Kind::MBTiles, noTiles, "has no tiles table"},
        {MapSource::Kind::MBTiles, vector, "vector tiles"},
        {MapSource::Kind::MBTiles, bad.path(), "was not found"},
        {MapSource::Kind::Folder, bad.filePath(QStringLiteral("nowhere")), "was not found"},
    };
    // clang-format on
    for (const Case& c : cases) {
        QString error;
        // Each case must be refused, name its reason, and name its location with native
        // separators. The location is always named, so the message is useful even when the reason
        // is generic.
        EXPECT_EQ(TileStore::open(c.kind, c.location, error), nullptr) << c.location.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.location.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.location))) << error.toStdString();
    }
}

// Qt's warnings and worse while it lives, from any thread (Qt SQL warns of a connection used from a
// thread that did not make it, or removed while still in use).
class QtWarnings {
public:
    // The handler is a lambda without captures so it converts to a QtMessageHandler function
    // pointer. For that reason it reaches the instance through the static caught_, which allows
    // only one QtWarnings to be alive at a time.
    QtWarnings() {
        caught_ = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Debug and info messages are dropped; warnings, critical and fatal messages are kept.
            if (type == QtDebugMsg || type == QtInfoMsg)
                return;
            // Qt calls the handler on whichever thread logs, so the list is guarded by the mutex.
            std::lock_guard lock(caught_->mutex_);
            caught_->texts_ << text;
        });
    }
    // Puts back the handler that was installed before this object existed, so messages logged
    // after this point no longer reach a destroyed object.
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        caught_ = nullptr;
    }
    // Returns a copy taken under the lock, so the caller can read it while other threads still
    // log.
    QStringList Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    static inline QtWarnings* caught_ = nullptr;
    QtMessageHandler previous_;
    std::mutex mutex_;
    QStringList texts_;
};

// Two stores are open on the same file. Four threads read from them at the same time, and every
// store is later released on a thread other than the one that opened it. Any Qt warning caught
// during this fails the test.
TEST_F(TestTiles, AnMBTilesFileIsReadFromSeveralThreadsAtOnceAndClosedFromAnyOfThem) {
    QtWarnings warnings;
    QString error;
    // Two stores of the same file at once, as when the map's choice goes back and forth.
    std::shared_ptr<const TileStore> stores[] = {TileStore::open(MapSource::Kind::MBTiles, mbtiles(), error),
                                                 TileStore::open(MapSource::Kind::MBTiles, mbtiles(), error)};
    ASSERT_TRUE(stores[0] && stores[1]) << error.toStdString();
    std::atomic<int> reads = 0, wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Each round reads all 21 tiles of zooms 0 to 2 (1 + 4 + 16), so the expected total is
            // 4 threads × 40 rounds × 21 = 3360 reads.
            for (int round = 0; round < 40; ++round)
                for (int z = 0; z <= 2; ++z)
                    for (int x = 0; x < (1 << z); ++x)
                        for (int y = 0; y < (1 << z); ++y) {
                            TileStore::Tile tile;
                            const bool found = stores[(t + x + y) % 2]->Read(z, x, y, tile);
                            ++reads;
                            if (!found || Named(tile) != QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y).toStdString())
                                ++wrong;
                        }
        });
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(reads, 4 * 40 * 21);
    EXPECT_EQ(wrong, 0);
    // The last owner of a store may be a thread of the pool that read from it.
    std::thread([store = std::move(stores[1])] {}).join();
    // The other store is released on the main thread, after the reader threads that used it have
    // ended.
    stores[0].reset();
    const QStringList texts = warnings.Texts();
    EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
}

// Changes a copy of an SQLite file with one statement.
void Edit(const QString& db, const char* statement) {
    // Runs one SQL statement through Python's sqlite3 module and commits it. Because of the
    // ASSERT, a failure returns from Edit only, so the calling test goes on, with the failure
    // recorded.
    QProcess sql;
    sql.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute(sys.argv[2]); c.commit()"),
         db, QLatin1String(statement)});
    ASSERT_TRUE(sql.waitForFinished(30'000) && sql.exitCode() == 0) << sql.readAllStandardError().toStdString();
}

TEST_F(TestTiles, ATileOverTheCapOrNoRegularFileIsRefusedUnreadAndNamed) {
    QTemporaryDir dir;
    TileLimits limits;
    // 1 << 20 is 1048576 bytes, the amount the expected messages call "1 MB".
    limits.maxBytes = 1 << 20;
    QByteArray png;
    {
        QFile f(folder() + "/0/0/0.png");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        png = f.readAll();
    }
    // Pads the real PNG with zero bytes up to size, so the data still begins as an image. sized(1
    // << 20) is exactly 1048576 bytes. A size smaller than the PNG is not allowed.
    const auto sized = [&](qint64 size) { return png + QByteArray(size - png.size(), '\0'); };
    // A folder of its own for each case, its tile 0/0/0 made by make.
    struct Case {
        const char* name;
        std::function<void(const QString& tile)> make;
        const char* problem; // nullptr: read
    };
    // clang-format off
    const Case cases[] = {
        {"at the cap", [&](const QString& t) { QFile f(t); f.open(QIODevice::WriteOnly); f.write(sized(1 << 20)); }, nullptr},
        {"over the cap", [&](const QString& t) { QFile f(t); f.open(QIODevice::WriteOnly); f.write(sized((1 << 20) + 1)); },
         "is larger than 1 MB and was refused as damaged"},
        {"sparse, 8 GB", [&](const QString& t) { QFile f(t); f.open(QIODevice::WriteOnly); f.write(png); f.resize(8ll << 30); },
         "is larger than 1 MB and was refused as damaged"},
        {"a link to /dev/zero", [](const QString& t) { QFile::link(QStringLiteral("/dev/zero"), t); },
         "is not a regular file and was refused"},
        {"a FIFO", [](const QString& t) { ::mkfifo(QFile::encodeName(t).constData(), 0600); },
         "is not a regular file and was refused"},
        {"not an image", [](const QString& t) { QFile f(t); f.open(QIODevice::WriteOnly); f.write("<html>"); },
         "is not an image and was refused as damaged"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, named after the case, so one case's tile never answers for
        // another's.
        const QString root = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(QDir().mkpath(root + "/0/0"));
        const QString tilePath = root + "/0/0/0.png";
        c.make(tilePath);
        QString error;
        const auto store = TileStore::open(MapSource::Kind::Folder, root, error, limits);
        ASSERT_NE(store, nullptr) << error.toStdString();
        TileStore::Tile tile;
        // A read succeeds only in the cases that have no expected problem.
        EXPECT_EQ(store->Read(0, 0, 0, tile), c.problem == nullptr);
        if (c.problem) {
            EXPECT_EQ(tile.problem.toStdString(),
                      (QDir::toNativeSeparators(tilePath) + " " + QLatin1String(c.problem)).toStdString());
            // Even a refused tile must not hold more than the cap, whatever the size of the file
            // on disk.
            EXPECT_LE(tile.data.size(), limits.maxBytes) << "never read past the cap";
        } else {
            // The tile at the cap comes back whole: 1048576 bytes.
            EXPECT_EQ(tile.data.size(), 1 << 20);
        }
    }

    // In an MBTiles file the tile is measured, not read; a text (which SQLite would read whole to
    // measure) is not read at all.
    const QString big = dir.filePath(QStringLiteral("big.mbtiles"));
    QFile::copy(mbtiles(), big);
    // The CAST keeps the grown value a blob of more than 2 MiB (2097152 zero bytes added). That
    // tile, 1/1/0, must be refused by its measured size.
    Edit(big, "UPDATE tiles SET tile_data = CAST(tile_data || zeroblob(2097152) AS BLOB) WHERE zoom_level = 1 "
              "AND tile_column = 1");
    // Without the CAST, SQLite's || gives text. That tile, 2/1/0, must be refused for its storage
    // type, before any length is taken.
    Edit(big, "UPDATE tiles SET tile_data = tile_data || zeroblob(2097152) WHERE zoom_level = 2 AND tile_column = 1");
    QString error;
    const auto store = TileStore::open(MapSource::Kind::MBTiles, big, error, limits);
    ASSERT_NE(store, nullptr) << error.toStdString();
    const std::pair<int, const char*> refused[] = {{1, " is larger than 1 MB and was refused as damaged"},
                                                   {2, " is not stored as image data and was refused as damaged"}};
    for (const auto& [z, problem] : refused) {
        TileStore::Tile tile;
        EXPECT_FALSE(store->Read(z, 1, 0, tile));
        // A problem in an MBTiles file names the tile as "tile z/x/y of" the file, in native
        // separators.
        EXPECT_EQ(tile.problem.toStdString(), QStringLiteral("tile %1/1/0 of ").arg(z).toStdString() +
                                                  QDir::toNativeSeparators(big).toStdString() + problem);
    }
    TileStore::Tile tile;
    EXPECT_TRUE(store->Read(1, 0, 0, tile)) << "the other tiles still show";
}

TEST_F(TestTiles, AnMBTilesFileThatNeverAnswersOpensAndLeavesItsTilesOutAtTheTimeLimit) {
    TileLimits limits;
    // 300 ms appears in the messages as "0.3 s".
    limits.timeLimit = std::chrono::milliseconds(300);
    const std::pair<const char*, int> files[] = {{"never.mbtiles", 2}, {"never-open.mbtiles", -1}};
    for (const auto& [name, maxZoom] : files) {
        SCOPED_TRACE(name);
        QString error;
        const auto store = TileStore::open(MapSource::Kind::MBTiles, path(QLatin1String(name)), error, limits);
        ASSERT_NE(store, nullptr) << error.toStdString();
        // Both files open even though they do not answer. never.mbtiles still reports 2 as its
        // deepest zoom and never-open.mbtiles reports -1, and opening does not wait for the
        // deepest zoom.
        EXPECT_EQ(store->maxZoom(), maxZoom) << "its deepest zoom is not waited for";
        // The second round checks that a timed-out read leaves the store able to time out again
        // with the same message, rather than hanging or failing some other way.
        for (int round = 0; round < 2; ++round) { // and the file still answers after
            TileStore::Tile tile;
            EXPECT_FALSE(store->Read(1, 0, 1, tile));
            EXPECT_EQ(tile.problem.toStdString(),
                      "tile 1/0/1 of " + QDir::toNativeSeparators(path(QLatin1String(name))).toStdString() +
                          " took longer than 0.3 s");
        }
    }
}

TEST_F(TestTiles, AReadThatNeverEndsGivesUpWhenTheProgramEnds) {
    TileLimits limits;
    limits.timeLimit = std::chrono::hours(1);
    // The flag is shared with the store through the limits, so setting it here must end a read
    // already under way on another thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    limits.cancelled = cancelled;
    QString error;
    std::shared_ptr<const TileStore> store =
        TileStore::open(MapSource::Kind::MBTiles, path("never.mbtiles"), error, limits);
    ASSERT_NE(store, nullptr) << error.toStdString();
    std::promise<void> begun;
    // The promise is fulfilled just before Read is called. The flag may therefore be set before
    // Read starts or while it waits; in both cases Read must return false.
    auto read = std::async(std::launch::async, [&] {
        begun.set_value();
        TileStore::Tile tile;
        return store->Read(0, 0, 0, tile);
    });
    begun.get_future().wait();
    *cancelled = true;
    // A failure bound, not a measure: without the cancel this read would take the hour.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(read.get());
    store.reset(); // and the file closes
}

TEST(MapSources, TheSettingsListOnlineItsCacheAndLocalSources) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("tiles"));
    const QString folder = dir.filePath(QStringLiteral("tiles"));
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> keys; // of section Map
        QStringList names;                             // the sources listed
        int chosen;
        qint64 cacheMB;
    };
    // clang-format off
    const Case cases[] = {
        {"defaults", {}, {"Online", "Cache only"}, 0, 500},
        {"no tiles", {{"TileUrl", ""}}, {}, -1, 500},
        {"no cache", {{"TileCacheMB", "0"}}, {"Online"}, 0, 0},
        {"a file as TileUrl", {{"TileUrl", "/maps/alps.mbtiles"}}, {"alps.mbtiles"}, 0, 500},
        {"local sources, one chosen",
         {{"TileSource1", "Depot|/maps/depot.mbtiles|(c) Depot"}, {"TileSource2", "|" + folder + "/{z}/{x}/{y}.png"},
          {"MapSource", "tiles"}},
         {"Online", "Cache only", "Depot", "tiles"}, 3, 500},
        {"an entry without a location is passed over, names stay unique",
         {{"TileSource1", "Online|/a.mbtiles"}, {"TileSource2", "broken"}, {"TileSource3", "Online|/b.mbtiles"},
          {"MapSource", "Online (3)"}},
         {"Online", "Cache only", "Online (2)", "Online (3)"}, 3, 500},
        {"a choice no longer there", {{"MapSource", "Gone"}}, {"Online", "Cache only"}, 0, 500},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(dir.filePath(QStringLiteral("%1.ini").arg(++n)));
        for (const auto& [key, value] : c.keys)
            ini.writeString(QStringLiteral("Map"), key, value);
        const MapSources sources = MapSources::load(ini);
        QStringList names;
        for (const MapSource& s : sources.sources)
            names << s.name;
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(sources.chosen, c.chosen);
        EXPECT_EQ(sources.cacheBytes, c.cacheMB << 20);
    }
}

TEST(MapSources, EachSourceKeepsItsKindLocationAndAttribution) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("brimfold.ini")));
    ini.writeString("Map", "TileUrl", "https://{s}.tiles.example/{z}/{x}/{y}.png?key={apikey}");
    ini.writeString("Map", "TileAttribution", "Example maps");
    ini.writeString("Map", "ApiKey", "k1");
    ini.writeString("Map", "TileSource1", "Depot|file:///maps/depot.mbtiles|(c) A | B");
    ini.writeString("Map", "TileSource2", "Folder|" + dir.path() + "/{z}/{x}/{y}.png|");
    const MapSources sources = MapSources::load(ini);
    ASSERT_EQ(sources.sources.size(), 4);
    const MapSource& online = sources.sources[0];
    EXPECT_EQ(online.kind, MapSource::Kind::Online);
    EXPECT_EQ(online.attribution, "Example maps");
    EXPECT_EQ(online.apiKey, "k1");
    const MapSource& cached = sources.sources[1];
    EXPECT_EQ(cached.kind, MapSource::Kind::CacheOnly);
    EXPECT_EQ(cached.location, online.location) << "the cache of the online source";
    const MapSource& depot = sources.sources[2];
    EXPECT_EQ(depot.kind, MapSource::Kind::MBTiles);
    EXPECT_EQ(depot.location, "/maps/depot.mbtiles");
    EXPECT_EQ(depot.attribution, "(c) A | B");
    const MapSource& folder = sources.sources[3];
    EXPECT_EQ(folder.kind, MapSource::Kind::Folder);
    EXPECT_EQ(folder.location, dir.path() + "/");
    EXPECT_EQ(folder.attribution, "");

    EXPECT_EQ(tileCacheFolder(ini.fileName()), dir.path() + "/brimfold_Data/tiles/");
    EXPECT_EQ(tileAddress(online.location, online.apiKey, 3, 4, 2), "https://a.tiles.example/3/4/2.png?key=k1");
    EXPECT_EQ(tileAddress("http://t/{z}/{x}/{-y}{r}.png", QString(), 3, 4, 2), "http://t/3/4/5.png");
}

TEST(MapSources, AFileAsTileUrlShowsItsOwnAttributionUnlessOneIsSet) {
    QTemporaryDir dir;
    struct Case {
        const char* tileUrl;
        const char* attribution; // nullptr: no key TileAttribution
        const char* shown;       // empty: the file's own
    };
    // clang-format off
    const Case cases[] = {
        {"/maps/alps.mbtiles", nullptr, ""},
        {"/maps/alps/{z}/{x}/{y}.png", nullptr, ""},
        {"/maps/alps.mbtiles", "Alps survey", "Alps survey"},
        {"https://tiles.example/{z}/{x}/{y}.png", nullptr, "\u00A9 OpenStreetMap contributors"},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tileUrl);
        IniFile ini(dir.filePath(QStringLiteral("%1.ini").arg(++n)));
        ini.writeString("Map", "TileUrl", c.tileUrl);
        if (c.attribution)
            ini.writeString("Map", "TileAttribution", c.attribution);
        const MapSources sources = MapSources::load(ini);
        ASSERT_FALSE(sources.sources.isEmpty());
        EXPECT_EQ(sources.sources[0].attribution.toStdString(), c.shown);
    }
}

TEST(MapSources, TheTileCapIsMaxTileMBWrittenBackAsUsed) {
    QTemporaryDir dir;
    const std::pair<const char*, int> cases[] = {{nullptr, 16}, {"4", 4}, {"0", 16}, {"-3", 16}, {"lots", 16}};
    int n = 0;
    for (const auto& [written, used] : cases) {
        SCOPED_TRACE(written ? written : "missing");
        IniFile ini(dir.filePath(QStringLiteral("%1.ini").arg(++n)));
        if (written)
            ini.writeString("Map", "MaxTileMB", written);
        EXPECT_EQ(MapSources::load(ini).maxTileBytes, qint64(used) << 20);
        EXPECT_EQ(ini.readString("Map", "MaxTileMB", QString()), QString::number(used));
    }
}

TEST_F(TestTiles, TheCacheKeepsTilesUnderItsCapDroppingTheOldestFirst) {
    QTemporaryDir dir;
    QString error;
    const auto source = TileStore::open(MapSource::Kind::Folder, folder(), error);
    TileStore::Tile tile;
    ASSERT_TRUE(source->Read(0, 0, 0, tile));
    const qint64 size = tile.data.size();

    // Room for a little over four tiles.
    TileCache cache(dir.filePath(QStringLiteral("tiles")), size * 4 + size / 4);
    const QString a = cache.folderFor(QStringLiteral("https://{s}.tile.example/{z}/{x}/{y}.png"));
    const QString b = cache.folderFor(QStringLiteral("https://other.example/{z}/{x}/{y}.png"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(cache.root() + "tile.example-")) << a.toStdString();
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 4; ++i) {
        cache.Write(a, 2, i, 0, tile.data);
        // Written a minute apart, the first longest ago.
        QFile f(a + QStringLiteral("2/%1/0.tile").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime);
    }
    TileStore::Tile back;
    ASSERT_TRUE(cache.Read(a, 2, 3, 0, back));
    EXPECT_EQ(back.data, tile.data);
    EXPECT_EQ(back.written, start.addSecs(180));
    EXPECT_FALSE(cache.Read(b, 2, 3, 0, back)) << "each server has its own tiles";

    cache.Write(b, 0, 0, 0, tile.data); // one too many: the two oldest go, down to 90%
    EXPECT_FALSE(cache.Read(a, 2, 0, 0, back));
    EXPECT_FALSE(cache.Read(a, 2, 1, 0, back));
    EXPECT_TRUE(cache.Read(a, 2, 2, 0, back));
    EXPECT_TRUE(cache.Read(b, 0, 0, 0, back));
    EXPECT_LE(cache.size(), cache.maxBytes() / 10 * 9);

    EXPECT_TRUE(cache.clearAll(error));
    EXPECT_EQ(cache.size(), 0);
    EXPECT_FALSE(cache.Read(b, 0, 0, 0, back));
    cache.Write(a, 1, 1, 1, tile.data); // and it fills again
    EXPECT_TRUE(cache.Read(a, 1, 1, 1, back));
}

} // namespace
