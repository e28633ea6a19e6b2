// The map's background in a real (offscreen) browser: tiles of each source reach the page, online tiles
// seen once show again without the network, a bad tile file leaves a note instead, and a tile source
// that never answers neither hangs the page nor keeps the program from ending.
#include "IniFile.h"
#include "LogTable.h"
#include "MapPage.h"
#include "MapView.h"
#include "ReplyTable.h"
#include "TileSchemeHandler.h"
#include "TileSource.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Every WaitFor uses this bound unless it is given a shorter one, and the child process in
// TheProgramEndsWhileATileReadIsHeldUp gets twice this.
constexpr int Patience = 60'000; // ms; a busy two-core machine starts a browser slowly

// QTest::qWaitFor keeps processing events while it polls, so the browser, signals and queued
// callbacks can make progress. It returns false only if the condition is still false when the time
// runs out.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = Patience) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The colours scripts/make-test-tiles fills the tiles of each source with; the server's are the folder's.
const QColor MBTilesColour(0x2a, 0x9d, 0x8f);
const QColor FolderColour(0xe9, 0xc4, 0x6a);

// The share of the view's pixels in a tile colour (or its lighter checker squares).
double ShareOf(QWidget* view, const QColor& colour) {
    // grab() renders the widget's current contents. Sampling every fourth pixel in each direction
    // keeps the count cheap on a full-page image.
    const QImage page = view->grab().toImage();
    qint64 n = 0;
    for (int y = 0; y < page.height(); y += 4)
        for (int x = 0; x < page.width(); x += 4) {
            const QColor c = page.pixelColor(x, y);
            // The bool counts as 0 or 1. A pixel matches when the absolute differences of its
            // three channels add up to at most 45, so a pixel 15 off in every channel still just
            // counts.
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                     std::abs(c.blue() - colour.blue()) <=
                 45;
        }
    // The divisor rounds up the number of rows and columns, so it can slightly exceed the count of
    // samples taken. For an 800 by 560 image, 200 × 140 = 28,000 points are sampled, but the
    // divisor is 201 × 141 = 28,341, so a fully matching page scores about 0.988.
    return double(n) / ((page.height() / 4 + 1) * (page.width() / 4 + 1));
}

// A tile server on 127.0.0.1 giving the folder's tiles, counting what it was asked.
class TileServer {
public:
    // The route's three captured numbers are z, x and y, which map to folder/z/x/y.png. A file
    // that cannot be opened answers 404. The handler runs on the server's own thread, which is why
    // requests_ is atomic.
    explicit TileServer(const QString& folder) {
        server_.Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [folder, this](const httplib::Request& req, httplib::Response& res) {
            ++requests_;
            QFile f(QStringLiteral("%1/%2/%3/%4.png")
                        .arg(folder, QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2]),
                             QString::fromStdString(req.matches[3])));
            if (!f.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            const QByteArray png = f.readAll();
            res.set_content(png.constData(), std::size_t(png.size()), "image/png");
        });
        // Binding to any free port on the loopback address lets several runs of the test coexist.
        // Listening happens on a separate thread because the test's thread must keep running Qt's
        // event loop.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); }); // bound: connections wait for it
    }
    ~TileServer() { stop(); }
    // This is called by the destructor, and tests may also end the server early through reset().
    // The join waits for the listening thread, so the thread is gone before server_ and the
    // captured this are destroyed. The joinable() check keeps a second call from joining twice.
    void stop() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    // The {z}, {x} and {y} placeholders are left for the map's tile layer to fill in. The pattern
    // matches the route set up in the constructor.
    QString tileUrl() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port_); }
    int requests() const { return requests_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

// This pairs a column list with a LogTable, both filled from the JSON by buildLogTable.
// MapView::UpdateMap takes exactly this pair.
struct Reply {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    explicit Reply(const QString& json) { buildLogTable(json, slHdr, sg); }
};

class MapTilesTest : public ::testing::Test {
protected:
    // This runs once for the whole suite. It generates tiles for zooms 0 to 3 into one temporary
    // folder that every test reads. The never.mbtiles and fifo sources used by the blocking and
    // slow-tile tests are looked up in the same folder.
    static void SetUpTestSuite() {
        // The pointer is static, so it is created with new here and deleted in TearDownTestSuite.
        // QTemporaryDir removes its folder when destroyed.
        tiles_ = new QTemporaryDir;
        QProcess make;
        make.start(QStringLiteral("python3"),
                   {QStringLiteral(BRIMFOLD_TEST_DATA "/../../scripts/make-test-tiles"), tiles_->path(),
                    QStringLiteral("--zooms"), QStringLiteral("0-3"), QStringLiteral("--blocking")});
        // waitForFinished is false both on timeout and when python3 could not be started. In
        // either case the script's error output is shown.
        ASSERT_TRUE(make.waitForFinished(60'000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        delete tiles_;
        tiles_ = nullptr;
    }
    static QString mbtiles() { return tiles_->filePath(QStringLiteral("tiles.mbtiles")); }
    static QString folder() { return tiles_->filePath(QStringLiteral("folder")); }

    // gtest builds a fresh fixture for each test, so every test starts with its own dir and
    // settings file and writes this bound anew.
    void SetUp() override {
        // A view of the whole world at zoom 2, where the test tiles are.
        ini.writeString("MapBounds", "WebGMaps", "20.000000;10.000000;2");
    }
    // The page is given the settings when it is made. Tests therefore write their choices before
    // calling this, as the MapSource loop in OnlineTilesSeenOnceShowWithoutTheNetwork relies on.
    // EXPECT rather than ASSERT lets the page still be returned, so the caller owns and destroys
    // it.
    std::unique_ptr<MapPage> open() {
        auto page = std::make_unique<MapPage>(&ini);
        page->resize(800, 560);
        page->show();
        EXPECT_TRUE(WaitFor([&] { return page->mapView()->isPageReady(); })) << "the page did not start";
        return page;
    }
    // The connection is made before the request, so an answer given at once is not missed.
    // Disconnecting afterwards keeps the lambda from writing into the local detail once this
    // returns. On timeout an empty object comes back, and value() on it reads as an empty string
    // or 0.
    QJsonObject report(MapView* view) {
        std::optional<QJsonObject> detail;
        QMetaObject::Connection c =
            QObject::connect(view, &MapView::reported, [&](const QJsonObject& d) { detail = d; });
        view->requestReport();
        const bool ok = WaitFor([&] { return detail.has_value(); });
        QObject::disconnect(c);
        EXPECT_TRUE(ok) << "the page did not answer";
        return detail.value_or(QJsonObject());
    }
    // This is true once more than half of the sampled pixels are near the colour, waiting up to 30
    // s.
    bool shows(MapView* view, const QColor& colour) {
        return WaitFor([&] { return ShareOf(view->webView(), colour) > 0.5; }, 30'000);
    }
    // Whether every tile of the page's tile layer has come (or failed and been replaced by the stand-in):
    // the layer has then told the page it is done.
    bool tilesSettled(MapView* view) {
        // runJavaScript answers asynchronously. settled stays empty until the page's callback
        // runs, and WaitFor keeps events flowing until then. The script returns false while there
        // are no tile images yet, so an empty layer never counts as settled.
        std::optional<bool> settled;
        view->webView()->page()->runJavaScript(
            QStringLiteral("(function () { const t = document.querySelectorAll('img.leaflet-tile');"
                           "  return t.length > 0 && Array.from(t).every(function (i) {"
                           "    return i.classList.contains('leaflet-tile-loaded'); }); })()"),
            [&](const QVariant& result) { settled = result.toBool(); });
        return WaitFor([&] { return settled.has_value(); }) && *settled;
    }

    // This pointer is shared by all tests. dir and ini belong to each test. ini must be declared
    // after dir because its file name comes from dir.
    static QTemporaryDir* tiles_;
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("brimfold.ini"))};
};
QTemporaryDir* MapTilesTest::tiles_ = nullptr;

// TileSource entries are name|path|attribution. Depot's empty third field leaves the MBTiles
// file's own attribution in force, which is checked at 172.
TEST_F(MapTilesTest, TheMapChoiceShowsTheTilesOfEachSource) {
    TileServer server(folder());
    ini.writeString("Map", "TileUrl", server.tileUrl());
    ini.writeString("Map", "TileAttribution", "Local server");
    ini.writeString("Map", "TileSource1", "Depot|" + mbtiles() + "|");
    ini.writeString("Map", "TileSource2", "Folder|" + folder() + "|Folder <b>tiles</b>");
    ini.writeString("Map", "MapSource", "Depot");
    const auto page = open();
    MapView* view = page->mapView();
    QComboBox* choice = page->mapSource();
    ASSERT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->currentText(), "Depot");

    EXPECT_TRUE(shows(view, MBTilesColour)) << "no MBTiles tiles on the page";
    EXPECT_EQ(view->tileSettings().Attribution, "Test tiles (MBTiles)") << "the file's own attribution";

    struct Step {
        const char* name;
        QColor colour;
        const char* attribution;
    };
    // The server gives the folder's tiles too; its requests tell them apart.
    for (const Step& step : {Step{"Folder", FolderColour, "Folder <b>tiles</b>"},
                             Step{"Online", FolderColour, "Local server"}, Step{"Depot", MBTilesColour, ""}}) {
        SCOPED_TRACE(step.name);
        // The request count is taken before switching. Folder and Online show the same colour, so
        // only a rise in requests proves Online reached the server.
        const int asked = server.requests();
        const int index = choice->findText(QLatin1String(step.name));
        choice->setCurrentIndex(index);
        // setCurrentIndex emits currentIndexChanged but not activated, which Qt sends only on user
        // interaction. The test therefore emits it to act as the user.
        emit choice->activated(index);
        if (QLatin1String(step.name) == "Online") {
            EXPECT_TRUE(WaitFor([&] { return server.requests() > asked; }, 30'000)) << "the server was not asked";
        }
        EXPECT_TRUE(shows(view, step.colour));
        EXPECT_EQ(ini.readString("Map", "MapSource", QString()), step.name) << "the choice is kept";
        // Depot's empty attribution skips this check, since its text comes from the file.
        if (*step.attribution) {
            // Shown as plain text, its markup as written.
            const QString text = report(view).value("attribution").toString();
            EXPECT_TRUE(text.contains(QLatin1String(step.attribution))) << text.toStdString();
        }
    }
}

TEST_F(MapTilesTest, OnlineTilesSeenOnceShowWithoutTheNetwork) {
    // The server is held by pointer so it can be destroyed at 219 while the test goes on.
    auto server = std::make_unique<TileServer>(folder());
    const QString url = server->tileUrl();
    ini.writeString("Map", "TileUrl", url);
    {
        // The inner scope closes this page before the cache files are touched.
        const auto page = open();
        ASSERT_TRUE(shows(page->mapView(), FolderColour));
    }
    ASSERT_GT(server->requests(), 0);
    // The tiles went to the data folder beside the settings; make them older than any refresh.
    const QString cache = tileCacheFolder(ini.fileName());
    int kept = 0;
    for (QDirIterator it(cache, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile tile(it.next());
        ASSERT_TRUE(tile.open(QIODevice::ReadWrite));
        // QFileDevice::setFileTime works only on an open file, hence the ReadWrite open above.
        // Backdating by 30 days makes every kept tile stale.
        tile.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime);
        ++kept;
    }
    ASSERT_GT(kept, 0) << "no tiles in " << cache.toStdString();
    server.reset(); // the network is gone

    // With the server gone, both choices must show the kept tiles without a note saying they are
    // unavailable.
    for (const char* choice : {"Online", "Cache only"}) {
        SCOPED_TRACE(choice);
        ini.writeString("Map", "MapSource", choice);
        const auto page = open();
        EXPECT_EQ(page->mapSource()->currentText(), choice);
        EXPECT_TRUE(shows(page->mapView(), FolderColour)) << "the tiles kept did not show";
        EXPECT_FALSE(report(page->mapView()).value("note").toString().contains("unavailable"));
    }

    // Emptied, the cache has nothing left to show.
    const auto page = open();
    // The spy is attached before the click, so a cacheEmptied emitted during the click is still
    // counted.
    QSignalSpy emptied(page->mapView()->tileHandler(), &TileSchemeHandler::cacheEmptied);
    page->emptyCacheButton()->click();
    ASSERT_TRUE(WaitFor([&] { return emptied.count() == 1; }));
    EXPECT_EQ(emptied.first().first().toString(), "");
    EXPECT_FALSE(QDir(cache).exists());
}

TEST_F(MapTilesTest, ABadTileFileLeavesANoteAndThePlainBackground) {
    QFile random(dir.filePath(QStringLiteral("random.mbtiles")));
    ASSERT_TRUE(random.open(QIODevice::WriteOnly));
    // 8192 copies of one byte give a file with no SQLite header.
    random.write(QByteArray(8192, '\x17'));
    random.close();
    QFile::copy(mbtiles(), dir.filePath(QStringLiteral("notiles.mbtiles")));
    // A copy of the good file with its tiles table dropped is still a valid SQLite database. That
    // makes it a different failure from the random file.
    QProcess sql;
    sql.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                          QStringLiteral("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                                                         "c.execute('DROP TABLE tiles'); c.commit()"),
                                          dir.filePath(QStringLiteral("notiles.mbtiles"))});
    ASSERT_TRUE(sql.waitForFinished(30'000) && sql.exitCode() == 0);
    // An empty TileUrl and sources with no third field leave only these four files to choose from.
    ini.writeString("Map", "TileUrl", "");
    ini.writeString("Map", "TileSource1", "Random|" + random.fileName());
    ini.writeString("Map", "TileSource2", "No tiles|" + dir.filePath(QStringLiteral("notiles.mbtiles")));
    ini.writeString("Map", "TileSource3", "Missing|" + dir.filePath(QStringLiteral("missing.mbtiles")));
    ini.writeString("Map", "TileSource4", "Good|" + mbtiles());
    const auto page = open();
    MapView* view = page->mapView();
    // Two logged positions let the test check at 283 that the track's markers survive a failed
    // tile source.
    const Reply table(
        QStringLiteral(R"({"Logs":[{"StationDT":"a","Lat":52.1,"Lon":4.2},{"StationDT":"b","Lat":52.2,"Lon":4.3}]})"));
    view->UpdateMap(table.sg, table.slHdr);

    QComboBox* choice = page->mapSource();
    struct Case {
        const char* name;
        const char* note;
    };
    // Closer in than the file's tiles (zoom 0 to 3), the map shows them enlarged.
    for (const Case& c : {Case{"Random", "not an SQLite database"}, Case{"Good", nullptr},
                          Case{"No tiles", "it has no tiles table"}, Case{"Missing", "was not found"}}) {
        SCOPED_TRACE(c.name);
        const int index = choice->findText(QLatin1String(c.name));
        choice->setCurrentIndex(index);
        emit choice->activated(index);
        if (!c.note) {
            EXPECT_TRUE(shows(view, MBTilesColour));
            EXPECT_EQ(report(view).value("note").toString(), "");
            continue;
        }
        // Each poll calls report, which itself waits up to Patience for the page's answer. The
        // outer wait therefore repeats a full round trip until the note names the expected cause.
        ASSERT_TRUE(WaitFor([&] { return report(view).value("note").toString().contains(QLatin1String(c.note)); }))
            << report(view).value("note").toString().toStdString();
        const QJsonObject detail = report(view);
        EXPECT_TRUE(detail.value("note").toString().startsWith("Map tiles unavailable: "));
        EXPECT_EQ(detail.value("markers").toInt(), 2) << "the track still shows";
        EXPECT_LT(ShareOf(view->webView(), MBTilesColour), 0.05) << "the tiles of the last source are gone";
    }
}

// A page of this source is shown, and closed once a tile read has begun; the program ends whatever the
// read is doing. Run in a child process.
struct BlockingCase {
    const char* name;
    const char* source; // a file or folder of the test tiles
};

// Each source runs in a fresh child: this same test program, started with
// BRIMFOLD_TEST_CLOSE_WHILE_READING naming the settings file that CloseWhileReading takes. A hang
// then stays in the child, and this test can still end by killing it.
TEST_F(MapTilesTest, TheProgramEndsWhileATileReadIsHeldUp) {
    // clang-format off
    const BlockingCase cases[] = {
        {"a folder whose tiles are FIFOs", "fifo"},
        {"an MBTiles file whose tiles never come", "never.mbtiles"},
        {"an MBTiles file whose deepest zoom never comes", "never-open.mbtiles"},
    };
    // clang-format on
    for (const BlockingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ini.writeString("Map", "TileUrl", "");
        ini.writeString("Map", "TileSource1", QStringLiteral("Blocking|") + tiles_->filePath(QLatin1String(c.source)));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIMFOLD_TEST_CLOSE_WHILE_READING"), ini.fileName());
        child.setProcessEnvironment(env);
        // The child's error output goes straight to this test's output, so its messages appear in
        // the log.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        // A bound for failure only: the child ends within seconds of closing, or never.
        const bool ended = child.waitForFinished(2 * Patience);
        EXPECT_TRUE(ended) << "the program did not end";
        // Killing and then waiting keeps the QProcess from being destroyed while its child still
        // runs, before the next case starts.
        if (!ended) {
            child.kill();
            child.waitForFinished();
            continue;
        }
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "1: the page did not start, 2: no tile read began";
    }
}

TEST_F(MapTilesTest, AViewOutsideAFilesTilesLeavesNoNote) {
    // A region's file: zoom levels 2 and 3 over part of Europe only.
    QProcess make;
    // This file covers only zooms 2 and 3 within the given box. The two views below fall outside
    // it, one by zoom and one by place.
    make.start(QStringLiteral("python3"), {QStringLiteral(BRIMFOLD_TEST_DATA "/../../scripts/make-test-tiles"),
                                           dir.filePath("region"), QStringLiteral("--zooms"), QStringLiteral("2-3"),
                                           QStringLiteral("--bbox"), QStringLiteral("40,0,50,10")});
    ASSERT_TRUE(make.waitForFinished(60'000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    // A file path is given as TileUrl here. It is served through the brimfold-tiles: scheme that
    // the wait below checks for.
    ini.writeString("Map", "TileUrl", dir.filePath("region/tiles.mbtiles"));
    const std::pair<const char*, const char*> views[] = {{"zoomed out beyond its zoom levels", "45.000000;5.000000;1"},
                                                         {"beside its area", "-40.000000;-120.000000;3"}};
    for (const auto& [name, view] : views) {
        SCOPED_TRACE(name);
        ini.writeString("MapBounds", "WebGMaps", view);
        const auto page = open();
        MapView* map = page->mapView();
        ASSERT_TRUE(WaitFor([&] { return map->tileSettings().UrlTemplate.startsWith("brimfold-tiles:"); }));
        // The answer is not needed. The round trip only waits until the page has taken the new
        // settings before tile loading is checked.
        report(map); // the page has taken the file's tiles
        // tilesSettled waits for its own script answer, so each poll is a full round trip.
        ASSERT_TRUE(WaitFor([&] { return tilesSettled(map); }));
        EXPECT_EQ(report(map).value("note").toString(), "");
    }
}

TEST_F(MapTilesTest, ATileRefusedOrTooSlowIsNamedInTheNoteAndTheOthersShow) {
    // A cap of 1 MB means the extra 1 << 20 = 1,048,576 bytes below push each chosen tile over it.
    ini.writeString("Map", "MaxTileMB", "1");
    ini.writeString("Map", "TileUrl", "");
    // A copy of the folder whose tile 2/1/1 is over the cap, and of the file whose tile 2/2/1 is.
    const QString folderCopy = dir.filePath("folder");
    for (QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString from = it.next();
        // Cutting off the original folder's path keeps the z/x/y part, which is placed under the
        // copy.
        const QString to = folderCopy + from.mid(folder().size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
    QFile big(folderCopy + "/2/1/1.png");
    ASSERT_TRUE(big.open(QIODevice::Append));
    big.write(QByteArray(1 << 20, '\0'));
    big.close();
    const QString fileCopy = dir.filePath("big.mbtiles");
    QFile::copy(mbtiles(), fileCopy);
    QProcess sql;
    sql.start(QStringLiteral("python3"),
              {QStringLiteral("-c"),
               QStringLiteral(
                   "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute('UPDATE tiles SET "
                   "tile_data = CAST(tile_data || zeroblob(1048576) AS BLOB) WHERE zoom_level = 2 AND tile_column = 2 "
                   "AND tile_row = 2'); c.commit()"),
               fileCopy});
    ASSERT_TRUE(sql.waitForFinished(30'000) && sql.exitCode() == 0);
    ini.writeString("Map", "TileSource1", "Folder|" + folderCopy);
    ini.writeString("Map", "TileSource2", "File|" + fileCopy);
    ini.writeString("Map", "TileSource3", "Never|" + tiles_->filePath("never.mbtiles"));
    const auto page = open();
    MapView* view = page->mapView();
    QComboBox* choice = page->mapSource();
    // Paths are compared in native form because that is how the note is expected to print them.
    const std::pair<const char*, QString> cases[] = {{"Folder", QDir::toNativeSeparators(folderCopy + "/2/1/1.png")},
                                                     {"File", "tile 2/2/1 of " + QDir::toNativeSeparators(fileCopy)}};
    for (const auto& [name, named] : cases) {
        SCOPED_TRACE(name);
        const int index = choice->findText(QLatin1String(name));
        choice->setCurrentIndex(index);
        emit choice->activated(index);
        const QString note = "Map tiles left out: " + named + " is larger than 1 MB and was refused as damaged.";
        EXPECT_TRUE(WaitFor([&] { return report(view).value("note").toString() == note; }))
            << report(view).value("note").toString().toStdString();
        EXPECT_TRUE(shows(view, QLatin1String(name) == "Folder" ? FolderColour : MBTilesColour));
    }

    // A tile not read within the time limit is left out too, named with the source.
    view->tileHandler()->setTimeLimit(std::chrono::milliseconds(500));
    const int index = choice->findText(QStringLiteral("Never"));
    choice->setCurrentIndex(index);
    emit choice->activated(index);
    const QString slow = QDir::toNativeSeparators(tiles_->filePath("never.mbtiles")) + " took longer than 0.5 s";
    EXPECT_TRUE(WaitFor([&] {
        const QString note = report(view).value("note").toString();
        return note.startsWith("Map tiles left out: tile 2/") && note.contains(slow);
    })) << report(view).value("note").toString().toStdString();
}

TEST_F(MapTilesTest, TileCacheEmptiedGoesAfterAFewSeconds) {
    MapPage page(&ini);
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    // The recorder replaces the page's real timers. The test then fires each delayed action by
    // hand, in any order.
    page.setDelay([&](std::chrono::milliseconds time, std::function<void()> f) { timers.emplace_back(time, f); });
    QSignalSpy emptied(page.mapView()->tileHandler(), &TileSchemeHandler::cacheEmptied);
    // Two clicks in a row: each must show the note and queue its own delayed clearing.
    for (int round = 0; round < 2; ++round) {
        page.emptyCacheButton()->click();
        ASSERT_TRUE(WaitFor([&] { return emptied.count() == round + 1; }));
        EXPECT_EQ(page.cacheStatus()->text(), "Tile cache emptied.");
    }
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_GE(timers[0].first, std::chrono::seconds(2));
    EXPECT_LE(timers[0].first, std::chrono::seconds(10));
    // Firing the first timer leaves the text, because a later emptying has queued its own
    // clearing. Only the last timer clears it.
    timers[0].second(); // the first one's time is up: the second note stays
    EXPECT_EQ(page.cacheStatus()->text(), "Tile cache emptied.");
    timers[1].second();
    EXPECT_EQ(page.cacheStatus()->text(), "");
}

} // namespace

// The child of TheProgramEndsWhileATileReadIsHeldUp: shows the map of the settings file given, closes
// it once a tile read has begun and ends.
int CloseWhileReading(const QString& iniFile) {
    IniFile ini(iniFile);
    auto page = std::make_unique<MapPage>(&ini);
    page->resize(800, 560);
    page->show();
    if (!WaitFor([&] { return page->mapView()->isPageReady(); }))
        return 1;
    // readsBegun is polled through a pointer taken before reset(). It is not used after the page
    // is destroyed.
    const TileSchemeHandler* handler = page->mapView()->tileHandler();
    if (!WaitFor([&] { return handler->readsBegun() > 0; }))
        return 2;
    // Destroying the page while a read may still be blocked is the case under test. If the read
    // held up the teardown, the function would never return.
    page.reset();
    return 0;
}
