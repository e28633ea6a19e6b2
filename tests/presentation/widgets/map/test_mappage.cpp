// The map page in a real (offscreen) browser: what the program plots is what the page shows.
#include "ColourScale.h"
#include "IniFile.h"
#include "LogTable.h"
#include "MapPage.h"
#include "MapView.h"
#include "MarkerColours.h"
#include "PageReport.h"
#include "PreparedMap.h"
#include "ReplyTable.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int Patience = 60'000; // ms; a busy two-core machine starts a browser slowly

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = Patience) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// A reply whose records walk north-east from Amsterdam; every fifth record has no position.
QString TrackReply(int records, const QString& titlePrefix = QStringLiteral("2026-12-01 10:")) {
    QString logs;
    for (int i = 0; i < records; ++i) {
        if (!logs.isEmpty())
            logs += QLatin1Char(',');
        logs += QStringLiteral(R"({"StationDT":"%1%2","Rssi":%3,"MsgID":%4)")
                    .arg(titlePrefix)
                    .arg(i, 5, 10, QLatin1Char('0'))
                    .arg(-60 - i % 40)
                    .arg(1000 + i);
        if (i % 5 != 4)
            logs += QStringLiteral(R"(,"Lat":%1,"Lon":%2)")
                        .arg(52.370216 + 0.0013 * i + 0.01 * std::sin(i / 7.0), 0, 'f', 6)
                        .arg(4.895168 + 0.0021 * i, 0, 'f', 6);
        logs += QLatin1Char('}');
    }
    return QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs);
}

struct Table {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    explicit Table(const QString& reply) { buildLogTable(reply, slHdr, sg); }
};

class MapPageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("brimfold.ini"))};
    std::unique_ptr<MapView> view;

    void SetUp() override {
        // No tiles: the tests need no network.
        ini.writeString(QStringLiteral("Map"), QStringLiteral("TileUrl"), QString());
    }
    std::optional<QJsonObject> lastRendered;

    void create() {
        lastRendered.reset();
        view = std::make_unique<MapView>(&ini);
        view->resize(900, 600);
        QObject::connect(view.get(), &MapView::rendered, [this](const QJsonObject& s) { lastRendered = s; });
    }
    void show() {
        view->show();
        ASSERT_TRUE(WaitFor([&] { return view->isPageReady(); })) << "the page did not start";
    }
    // The summary of the page once it has drawn everything sent so far.
    QJsonObject rendered() {
        const auto done = [&] {
            return lastRendered && lastRendered->value("seq").toDouble() >= double(view->sentSequence());
        };
        EXPECT_TRUE(WaitFor(done)) << "the page did not report update " << view->sentSequence();
        return lastRendered.value_or(QJsonObject());
    }
    QJsonObject report() { return PageReport(*view, Patience); }
};

// Everything the model holds is on the page: markers with their titles, the track in order, and a
// view that shows them all.
void ExpectPageShowsModel(const MapModel& model, const QJsonObject& detail) {
    const QJsonArray points = detail.value("points").toArray();
    ASSERT_EQ(points.size(), qsizetype(model.Markers().size()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QJsonArray p = points[i].toArray();
        const Marker& m = model.Markers()[std::size_t(i)];
        ASSERT_EQ(p[0].toDouble(), m.Latitude) << "marker " << i;
        ASSERT_EQ(p[1].toDouble(), m.Longitude) << "marker " << i;
        ASSERT_EQ(p[2].toString(), model.titleOf(std::size_t(i))) << "marker " << i;
    }
    const QJsonArray path = detail.value("path").toArray();
    ASSERT_EQ(path.size(), qsizetype(model.shownPath().size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        ASSERT_EQ(path[i].toArray()[0].toDouble(), model.shownPath()[std::size_t(i)].Latitude) << "point " << i;
        ASSERT_EQ(path[i].toArray()[1].toDouble(), model.shownPath()[std::size_t(i)].Longitude) << "point " << i;
    }
    EXPECT_EQ(detail.value("trackWeight").toInt(), 5);

    const QJsonObject v = detail.value("view").toObject();
    for (const LatLng& p : model.shownPath()) {
        ASSERT_TRUE(p.Latitude >= v.value("south").toDouble() && p.Latitude <= v.value("north").toDouble() &&
                    p.Longitude >= v.value("west").toDouble() && p.Longitude <= v.value("east").toDouble())
            << p.Latitude << "," << p.Longitude << " outside the view";
    }
}

// Where a position is on the page, from the view's bounds (Web Mercator).
QPoint OnScreen(const QJsonObject& detail, const QSize& size, const LatLng& p) {
    const QJsonObject v = detail.value("view").toObject();
    const auto mercator = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    const double west = v.value("west").toDouble(), east = v.value("east").toDouble();
    const double north = mercator(v.value("north").toDouble()), south = mercator(v.value("south").toDouble());
    return {int(std::lround((p.Longitude - west) / (east - west) * size.width())),
            int(std::lround((north - mercator(p.Latitude)) / (north - south) * size.height()))};
}

TEST_F(MapPageTest, UpdateBeforeThePageIsUpIsShownOnceItIs) {
    create();
    Table table(TrackReply(40));
    view->ClearMap();
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_FALSE(view->isPageReady());
    ASSERT_EQ(view->model().Markers().size(), 32u);
    show();

    const QJsonObject summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 32);
    EXPECT_EQ(summary.value("track").toInt(), 32);
    EXPECT_EQ(summary.value("mode").toString(), "icons");
    EXPECT_NE(summary.value("note").toString(), "") << "without tiles the page says so";

    const QJsonObject detail = report();
    ExpectPageShowsModel(view->model(), detail);
    EXPECT_EQ(detail.value("iconElements").toInt(), 32) << "one default icon per marker";
    const QJsonArray titles = detail.value("iconTitles").toArray();
    ASSERT_EQ(titles.size(), 32);
    EXPECT_EQ(titles[0].toString(), "2026-12-01 10:00000  RSSI:-60  MsgID:1000");
    // The view is zoomed in on the track, not left at the world.
    EXPECT_GE(detail.value("view").toObject().value("zoom").toInt(), 10);
}

TEST_F(MapPageTest, ManyPointsAreDrawnAsLightPointsWithTheSameData) {
    create();
    show();
    // The track and, apart from it, one point whose title must show on hover.
    QString reply = TrackReply(2000);
    reply.insert(reply.lastIndexOf(QLatin1String("]}")),
                 QStringLiteral(R"(,{"StationDT":"<i>last</i>","Rssi":-99,"MsgID":7,"Lat":54.6,"Lon":9.9})"));
    Table table(reply);
    view->ClearMap();
    view->UpdateMap(table.sg, table.slHdr);
    const QJsonObject summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 1601);
    EXPECT_EQ(summary.value("mode").toString(), "points");

    const QJsonObject detail = report();
    ExpectPageShowsModel(view->model(), detail);
    EXPECT_EQ(detail.value("iconElements").toInt(), 0);

    QWidget* surface = view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QPoint at = OnScreen(detail, surface->size(), {54.6, 9.9});
    QTest::mouseMove(surface, at - QPoint(20, 20));
    QTest::mouseMove(surface, at);
    ASSERT_TRUE(WaitFor([&] { return !report().value("tip").toString().isEmpty(); }, 20'000))
        << "no title on hover at " << at.x() << "," << at.y();
    EXPECT_EQ(report().value("tip").toString(), "<i>last</i>  RSSI:-99  MsgID:7");
}

// The pixels: light points and the track line are painted where their positions lie, and nothing elsewhere.
TEST_F(MapPageTest, LightPointsAndTheTrackArePaintedWhereTheyLie) {
    create();
    show();
    // A track of 600 positions, then a long stretch to a last one far from the rest.
    QString reply = TrackReply(750);
    reply.insert(reply.lastIndexOf(QLatin1String("]}")),
                 QStringLiteral(R"(,{"StationDT":"alone","Lat":53.3,"Lon":6.9})"));
    Table table(reply);
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_EQ(rendered().value("mode").toString(), "points");
    const QJsonObject detail = report();
    const std::vector<LatLng>& path = view->model().shownPath();
    const LatLng alone = path.back(), before = path[path.size() - 2];

    QImage page;
    const auto at = [&](const LatLng& p) { return OnScreen(detail, page.size(), p); };
    const auto isPoint = [](const QColor& c) { return c.blue() > 150 && c.red() < 120; };
    const auto isTrack = [](const QColor& c) { return c.red() > 180 && c.blue() < 140; };
    // The point shows around the track line that lies over it.
    const auto pointPixelsAround = [&](const QPoint& centre) {
        int n = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                n += isPoint(page.pixelColor(centre + QPoint(dx, dy)));
        return n;
    };
    // The browser hands its frame to the widget a little after the page has drawn it.
    WaitFor(
        [&] {
            page = view->webView()->grab().toImage();
            return pointPixelsAround(at(alone)) >= 8;
        },
        20'000);
    ASSERT_FALSE(page.isNull());

    EXPECT_GE(pointPixelsAround(at(alone)), 8) << "no light point around " << at(alone).x() << "," << at(alone).y();
    for (std::size_t i : {std::size_t(0), path.size() / 2, path.size() - 2, path.size() - 1}) {
        const QColor c = page.pixelColor(at(path[i]));
        EXPECT_TRUE(isTrack(c)) << "no track at position " << i << ": " << qPrintable(c.name());
    }
    // Beside the long last stretch, well clear of it, there is only the background.
    const QPointF from = at(before), to = at(alone), along = to - from;
    const QPointF side = QPointF(-along.y(), along.x()) / std::hypot(along.x(), along.y());
    const QColor beside = page.pixelColor(((from + to) / 2 + 30 * side).toPoint());
    EXPECT_TRUE(beside.red() < 60 && beside.green() < 60 && beside.blue() < 60)
        << "something painted beside the track: " << qPrintable(beside.name());
    // A third of the way along (its middle carries an arrow head).
    const QColor onIt = page.pixelColor((from + along / 3).toPoint());
    EXPECT_TRUE(isTrack(onIt)) << "no track along its last stretch: " << qPrintable(onIt.name());
}

TEST_F(MapPageTest, ClearMapEmptiesThePageAndANewUpdateReplacesTheTrack) {
    create();
    show();
    Table first(TrackReply(10));
    view->UpdateMap(first.sg, first.slHdr);
    EXPECT_EQ(rendered().value("markers").toInt(), 8);

    view->ClearMap();
    QJsonObject summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 0);
    EXPECT_EQ(summary.value("track").toInt(), 0);
    EXPECT_EQ(report().value("iconElements").toInt(), 0);

    // Markers of an update stay until ClearMap; the track is the last update's.
    Table second(TrackReply(5));
    view->UpdateMap(second.sg, second.slHdr);
    view->UpdateMap(second.sg, second.slHdr);
    summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 8);
    EXPECT_EQ(summary.value("track").toInt(), 4);
    ExpectPageShowsModel(view->model(), report());
}

// A reply plotted on a worker thread (prepareMap) and taken over draws exactly what UpdateMap of its
// table draws: positions, titles, rows, colours, track, view and mode, with icons and with light
// points, on an empty map and after the markers of an earlier update.
TEST_F(MapPageTest, AMapPlottedBesideTheWindowDrawsWhatUpdateMapDraws) {
    create();
    show();
    view->setColourColumn(QStringLiteral("Rssi"));
    const auto shown = [&] {
        rendered();
        QJsonObject detail = report();
        for (const char* varying : {"seq", "highlightMs", "tip"})
            detail.remove(QLatin1String(varying));
        return detail;
    };
    for (const int records : {40, 1200}) {
        SCOPED_TRACE(records);
        auto table = std::make_shared<Table>(TrackReply(records));
        const std::shared_ptr<const LogTable> shared(table, &table->sg);
        Table earlier(TrackReply(3, QStringLiteral("2026-11-30 09:")));

        view->ClearMap();
        view->UpdateMap(table->sg, table->slHdr);
        const QJsonObject direct = shown();
        const QStringList columns = view->colourColumns();
        view->ClearMap();
        view->takeMap(prepareMap(shared, table->slHdr));
        const QJsonObject taken = shown();
        EXPECT_EQ(taken.value("points").toArray().size(), records - records / 5);
        EXPECT_EQ(taken, direct);
        EXPECT_EQ(view->colourColumns(), columns);
        EXPECT_TRUE(columns.contains(QStringLiteral("Rssi")));

        view->ClearMap();
        view->UpdateMap(earlier.sg, earlier.slHdr);
        view->UpdateMap(table->sg, table->slHdr);
        const QJsonObject directAfter = shown();
        view->ClearMap();
        view->UpdateMap(earlier.sg, earlier.slHdr);
        view->takeMap(prepareMap(shared, table->slHdr));
        EXPECT_EQ(shown(), directAfter);
    }
}

// The positions go to the page as a block it fetches; a ClearMap while the block of an update is on its
// way empties the page at once, and the page shows the cleared map, then the next update in full.
TEST_F(MapPageTest, PositionsComeAsABlockAndAClearOnItsWayWins) {
    create();
    show();
    Table big(TrackReply(15'000));
    view->UpdateMap(big.sg, big.slHdr);
    EXPECT_TRUE(view->sending());
    EXPECT_EQ(rendered().value("markers").toInt(), 12'000);
    EXPECT_FALSE(view->sending());
    ExpectPageShowsModel(view->model(), report());

    view->ClearMap();
    view->UpdateMap(big.sg, big.slHdr);
    ASSERT_TRUE(view->sending());
    view->ClearMap();
    QJsonObject summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 0);
    EXPECT_EQ(summary.value("track").toInt(), 0);
    EXPECT_EQ(summary.value("note").toString().count(QStringLiteral("Drawing")), 0);
    Table small(TrackReply(10));
    view->UpdateMap(small.sg, small.slHdr);
    summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 8);
    ExpectPageShowsModel(view->model(), report());
}

// The block holds each position exactly as the model has it, with its row and colour: a reply taken
// over from a worker thread, with positions on one pixel, rows without a position, both hemispheres,
// the antimeridian, beyond the Mercator limit, all digits of a double and a row without the colour's value.
TEST_F(MapPageTest, TheBlockGivesThePageExactlyTheModelsPositionsRowsAndColours) {
    // clang-format off
    const char* const odd[] = {
        R"("Lat":-33.868820,"Lon":151.209296)",         R"("Lat":-54.801912,"Lon":-68.302951)",
        R"("Lat":52.370216,"Lon":179.999999)",          R"("Lat":52.370216,"Lon":-180)",
        R"("Lat":89.99,"Lon":10.5)",                    R"("Lat":-90,"Lon":-0.000001)",
        R"("Lat":12.345678901234567,"Lon":-1.2345678901234567)",
        R"("Lat":"52,5","Lon":"4,9")",                  R"("Lat":52.5,"Lon":4.9)",
        R"("Lat":52.5000000001,"Lon":4.9)",             R"("Lat":"","Lon":4.9)",
        R"("Lat":0,"Lon":4.9)",                         R"("Lat":"abc","Lon":4.9)",
    };
    // clang-format on
    for (const int track : {20, 700}) { // default icons, light points
        SCOPED_TRACE(track);
        QString logs;
        for (const char* position : odd)
            logs += QStringLiteral(R"({"StationDT":"x","Rssi":-70,"MsgID":1,%1},)").arg(QLatin1String(position));
        logs += QStringLiteral(R"({"StationDT":"no rssi","MsgID":2,"Lat":-12.5,"Lon":-45.25},)");
        QString reply = TrackReply(track);
        reply.insert(reply.indexOf(QLatin1String("[{")) + 1, logs);
        auto table = std::make_shared<Table>(reply);
        create();
        show();
        view->setColourColumn(QStringLiteral("Rssi"));
        view->takeMap(prepareMap(std::shared_ptr<const LogTable>(table, &table->sg), table->slHdr));
        rendered();
        const QJsonObject detail = report();
        const auto& markers = view->model().Markers();
        ASSERT_EQ(markers.size(), std::size_t(11 + track - track / 5));
        const QJsonArray points = detail.value("points").toArray(), rows = detail.value("rows").toArray();
        const QJsonArray colours = detail.value("colours").toArray(), path = detail.value("path").toArray();
        ASSERT_EQ(points.size(), qsizetype(markers.size()));
        ASSERT_EQ(rows.size(), qsizetype(markers.size()));
        ASSERT_EQ(colours.size(), qsizetype(markers.size()));
        ASSERT_EQ(path.size(), qsizetype(markers.size()));
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const QJsonArray p = points[qsizetype(i)].toArray(), q = path[qsizetype(i)].toArray();
            EXPECT_EQ(p[0].toDouble(), markers[i].Latitude) << "marker " << i;
            EXPECT_EQ(p[1].toDouble(), markers[i].Longitude) << "marker " << i;
            EXPECT_EQ(q[0].toDouble(), markers[i].Latitude) << "track point " << i;
            EXPECT_EQ(q[1].toDouble(), markers[i].Longitude) << "track point " << i;
            EXPECT_EQ(rows[qsizetype(i)].toInt(), markers[i].Row) << "marker " << i;
            EXPECT_EQ(colours[qsizetype(i)].toString(), view->colouring().colourOf(i)) << "marker " << i;
        }
        EXPECT_EQ(colours[10].toString(), ColourScale::Missing().Name()) << "the row without Rssi is grey";
    }
}

// A title that looks like markup shows as the text it is: on the page, in the tip on hover, and never
// in a title attribute, which the browser hands to the window's tooltip (and that takes it for markup).
TEST_F(MapPageTest, TitlesAreTextNotMarkup) {
    create();
    show();
    const QString markup = QStringLiteral(R"(<img src=x onerror=\"document.title='hit'\"><b>bold</b>)");
    Table table(TrackReply(3, markup));
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_EQ(rendered().value("mode").toString(), "icons");
    const QJsonObject detail = report();
    ExpectPageShowsModel(view->model(), detail);
    const QString first = view->model().titleOf(0);
    ASSERT_TRUE(first.startsWith(QStringLiteral("<img src=x onerror=")) &&
                first.contains(QStringLiteral("><b>bold</b>")))
        << first.toStdString();
    const QJsonArray titles = detail.value("iconTitles").toArray();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[0].toString(), first);

    QWidget* surface = view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QPoint at =
        OnScreen(detail, surface->size(), {view->model().Markers()[0].Latitude, view->model().Markers()[0].Longitude});
    const QPoint onIcon = at - QPoint(0, 20); // the icon stands above its position
    QTest::mouseMove(surface, onIcon - QPoint(30, 30));
    QTest::mouseMove(surface, onIcon);
    ASSERT_TRUE(WaitFor([&] { return !report().value("tip").toString().isEmpty(); }, 20'000))
        << "no title on hover at " << onIcon.x() << "," << onIcon.y();
    const QJsonObject hovered = report();
    EXPECT_EQ(hovered.value("tip").toString(), first);
    EXPECT_EQ(hovered.value("markupElements").toInt(), 0) << "no element made of a title";
    for (const QJsonValue& attribute : hovered.value("titleAttributes").toArray())
        EXPECT_FALSE(attribute.toString().contains(QStringLiteral("bold"))) << attribute.toString().toStdString();
    EXPECT_EQ(view->webView()->toolTip(), QString()) << "the title went to the window's tooltip";
    EXPECT_NE(view->webView()->title(), "hit");
}

TEST_F(MapPageTest, AReplyWithoutPositionsLeavesANoteUntilTheNextPositionsOrAClear) {
    create();
    show();
    const QString noPositions = QStringLiteral("No positions in this reply");
    Table none(QStringLiteral(R"({"Logs":[{"StationDT":"a","Lat":0,"Lon":0},{"StationDT":"b","Lat":95,"Lon":4}]})"));
    view->UpdateMap(none.sg, none.slHdr);
    QJsonObject summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 0);
    EXPECT_TRUE(summary.value("note").toString().contains(noPositions))
        << summary.value("note").toString().toStdString();
    // The note about the missing tiles stays beside it.
    EXPECT_TRUE(summary.value("note").toString().contains(QStringLiteral("tiles")));

    Table some(TrackReply(5));
    view->UpdateMap(some.sg, some.slHdr);
    summary = rendered();
    EXPECT_EQ(summary.value("markers").toInt(), 4);
    EXPECT_FALSE(summary.value("note").toString().contains(noPositions));

    view->UpdateMap(none.sg, none.slHdr);
    EXPECT_TRUE(rendered().value("note").toString().contains(noPositions));
    view->ClearMap();
    EXPECT_FALSE(rendered().value("note").toString().contains(noPositions));
}

TEST_F(MapPageTest, WithoutNetworkTheTrackShowsWithANote) {
    // A port with nothing behind it: every tile fails.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    ini.writeString("Map", "TileUrl", QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));

    create();
    show();
    Table table(TrackReply(10));
    view->UpdateMap(table.sg, table.slHdr);
    EXPECT_EQ(rendered().value("markers").toInt(), 8);
    ASSERT_TRUE(WaitFor([&] { return report().value("note").toString().contains("unavailable"); }));
    ExpectPageShowsModel(view->model(), report());
}

TEST_F(MapPageTest, TheViewIsKeptAcrossRuns) {
    create();
    show();
    Table table(TrackReply(30));
    view->UpdateMap(table.sg, table.slHdr);
    const QJsonObject shown = rendered().value("view").toObject();
    ASSERT_TRUE(WaitFor([&] { return view->viewState().Zoom == shown.value("zoom").toInt(); }));
    view.reset();

    const MapViewState kept = MapViewState::load(ini);
    EXPECT_EQ(kept.Zoom, shown.value("zoom").toInt());
    EXPECT_NEAR(kept.Center.Latitude, shown.value("lat").toDouble(), 1e-6);
    EXPECT_NEAR(kept.Center.Longitude, shown.value("lon").toDouble(), 1e-6);

    create();
    show();
    const QJsonObject restored = rendered().value("view").toObject();
    EXPECT_EQ(restored.value("zoom").toInt(), kept.Zoom);
    EXPECT_NEAR(restored.value("lat").toDouble(), kept.Center.Latitude, 1e-5);
    EXPECT_NEAR(restored.value("lon").toDouble(), kept.Center.Longitude, 1e-5);
}

// Pixels of a grabbed page within a square around a point that pass a test.
int PixelsAround(const QImage& page, const QPoint& centre, int half, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx)
            n += test(page.pixelColor(centre + QPoint(dx, dy)));
    return n;
}

// Four positions whose "Rssi" are the top, the bottom, none and the middle of their range.
const QString ColourReply = QStringLiteral(
    R"({"Logs":[{"StationDT":"a","Rssi":-70,"Lat":52.0,"Lon":4.0},{"StationDT":"b","Rssi":-110,"Lat":52.01,"Lon":4.02},)"
    R"({"StationDT":"c","Lat":52.02,"Lon":4.04},{"StationDT":"d","Rssi":-90,"Lat":52.03,"Lon":4.06}]})");

TEST_F(MapPageTest, ColourByAColumnColoursMarkersFromItsMinimumToItsMaximumWithALegend) {
    create();
    show();
    Table table(ColourReply);
    view->UpdateMap(table.sg, table.slHdr);
    EXPECT_TRUE(view->colourColumns().contains("Rssi"));
    rendered();
    QJsonObject detail = report();
    EXPECT_EQ(detail.value("colours").toArray(), QJsonArray({"", "", "", ""})) << "not coloured unless asked";
    EXPECT_TRUE(detail.value("legend").toObject().isEmpty());

    view->setColourColumn(QStringLiteral("Rssi"));
    rendered();
    detail = report();
    EXPECT_EQ(detail.value("colours").toArray(), QJsonArray({"#fde725", "#440154", "#a0a0a0", "#26828e"}));
    EXPECT_EQ(detail.value("legend").toObject(), QJsonObject({{"column", "Rssi"}, {"min", "-110"}, {"max", "-70"}}));
    EXPECT_EQ(detail.value("iconElements").toInt(), 4);
    EXPECT_EQ(detail.value("iconTitles").toArray()[1].toString(), "b  RSSI:-110") << "titles stay";

    view->setColourColumn(QString());
    rendered();
    detail = report();
    EXPECT_EQ(detail.value("colours").toArray(), QJsonArray({"", "", "", ""}));
    EXPECT_TRUE(detail.value("legend").toObject().isEmpty());
}

// Many points: the light points are painted in their colours.
TEST_F(MapPageTest, ColouredLightPointsArePaintedInTheirColours) {
    create();
    show();
    QString reply = TrackReply(800);
    reply.insert(reply.lastIndexOf(QLatin1String("]}")),
                 QStringLiteral(R"(,{"StationDT":"top","Rssi":-10,"MsgID":7,"Lat":54.6,"Lon":9.9})"));
    Table table(reply);
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_EQ(rendered().value("mode").toString(), "points");
    const QJsonObject detail = report();
    const QPoint lone = OnScreen(detail, view->webView()->size(), {54.6, 9.9});
    const auto yellow = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 90; };
    const auto blue = [](const QColor& c) { return c.blue() > 150 && c.red() < 120; };
    QImage page;
    WaitFor([&] { return PixelsAround(page = view->webView()->grab().toImage(), lone, 6, blue) >= 8; }, 20'000);
    EXPECT_EQ(PixelsAround(page, lone, 6, yellow), 0);

    view->setColourColumn(QStringLiteral("Rssi"));
    rendered();
    EXPECT_EQ(report().value("colours").toArray().last().toString(), "#fde725");
    // The track's end and its flag's pole cover most of the point: a few pixels of it show.
    WaitFor([&] { return PixelsAround(page = view->webView()->grab().toImage(), lone, 6, yellow) >= 3; }, 20'000);
    EXPECT_GE(PixelsAround(page, lone, 6, yellow), 3) << "the point with the top value is not yellow";
    EXPECT_EQ(PixelsAround(page, lone, 6, blue), 0);
}

TEST_F(MapPageTest, HighlightRowsRingsTheirMarkersAndBringsThemIntoView) {
    create();
    show();
    Table table(TrackReply(40)); // record i is row i + 1; every fifth record has no position
    view->UpdateMap(table.sg, table.slHdr);
    rendered();
    // Rows 2 and 7 are markers 1 and 5; row 5 has no position.
    view->highlightRows({7, 5, 2});
    EXPECT_EQ(rendered().value("highlighted").toInt(), 2);
    EXPECT_EQ(report().value("ringed").toArray(), QJsonArray({1, 5}));

    // Far away, a selection moves the map to it; one already in view leaves the view alone.
    const Marker last = view->model().Markers().back();
    const Marker beforeLast = view->model().Markers()[view->model().Markers().size() - 2];
    view->model().MapPanTo(10, 10);
    rendered();
    view->highlightRows({last.Row});
    const QJsonObject moved = rendered().value("view").toObject();
    EXPECT_TRUE(last.Latitude > moved.value("south").toDouble() && last.Latitude < moved.value("north").toDouble() &&
                last.Longitude > moved.value("west").toDouble() && last.Longitude < moved.value("east").toDouble())
        << "the selected marker is not in view";
    view->highlightRows({beforeLast.Row});
    EXPECT_EQ(rendered().value("view").toObject(), moved);

    // Rows far apart in a view zoomed in elsewhere: the map zooms out to show them.
    Bounds small;
    small.include({10, 10});
    small.include({10.001, 10.001});
    view->model().MapZoomTo(small);
    rendered();
    view->highlightRows({1, last.Row});
    const QJsonObject both = rendered().value("view").toObject();
    for (const Marker& m : {view->model().Markers().front(), last})
        EXPECT_TRUE(m.Latitude >= both.value("south").toDouble() && m.Latitude <= both.value("north").toDouble() &&
                    m.Longitude >= both.value("west").toDouble() && m.Longitude <= both.value("east").toDouble());

    view->highlightRows({});
    EXPECT_EQ(rendered().value("highlighted").toInt(), 0);
    view->highlightRows({2});
    EXPECT_EQ(rendered().value("highlighted").toInt(), 1);
    view->ClearMap();
    EXPECT_EQ(rendered().value("highlighted").toInt(), 0);
    EXPECT_TRUE(view->highlightedRows().isEmpty());
}

// The ring shows on the page: white around the selected point, above the points drawn after it.
TEST_F(MapPageTest, ARingIsPaintedAroundTheSelectedPoint) {
    create();
    show();
    Table table(TrackReply(800));
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_EQ(rendered().value("mode").toString(), "points");
    const QJsonObject detail = report();
    const Marker& m = view->model().Markers()[300];
    const QPoint at = OnScreen(detail, view->webView()->size(), {m.Latitude, m.Longitude});
    const auto white = [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
    QImage page = view->webView()->grab().toImage();
    EXPECT_EQ(PixelsAround(page, at, 11, white), 0);

    view->highlightRows({m.Row});
    rendered();
    WaitFor([&] { return PixelsAround(page = view->webView()->grab().toImage(), at, 11, white) >= 20; }, 20'000);
    EXPECT_GE(PixelsAround(page, at, 11, white), 20) << "no ring around " << at.x() << "," << at.y();
}

// A hover over a marker or a light point shows its title; a click tells its row and rings it.
TEST_F(MapPageTest, ClickingAMarkerOrPointTellsItsRow) {
    const struct {
        int records;
        const char* mode;
        int lift; // the icon stands above its position
    } cases[] = {{10, "icons", 20}, {800, "points", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        create();
        show();
        QString reply = TrackReply(c.records);
        reply.insert(reply.lastIndexOf(QLatin1String("]}")),
                     QStringLiteral(R"(,{"StationDT":"alone","Rssi":-99,"MsgID":7,"Lat":54.6,"Lon":9.9})"));
        Table table(reply);
        view->UpdateMap(table.sg, table.slHdr);
        ASSERT_EQ(rendered().value("mode").toString(), c.mode);
        const QJsonObject detail = report();
        QSignalSpy clicked(view.get(), &MapView::rowClicked);
        QWidget* surface = view->webView()->focusProxy();
        ASSERT_NE(surface, nullptr);
        const QPoint at = OnScreen(detail, surface->size(), {54.6, 9.9}) - QPoint(0, c.lift);
        QTest::mouseMove(surface, at - QPoint(20, 20));
        QTest::mouseMove(surface, at);
        // The title shows on hover alone.
        EXPECT_TRUE(WaitFor([&] { return report().value("tip").toString() == "alone  RSSI:-99  MsgID:7"; }, 20'000))
            << "no title on hover at " << at.x() << "," << at.y();
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
        ASSERT_TRUE(WaitFor([&] { return clicked.size() > 0; }, 20'000)) << "no click at " << at.x() << "," << at.y();
        EXPECT_EQ(clicked.first().first().toInt(), c.records + 1);
        EXPECT_EQ(view->highlightedRows(), QList<int>{c.records + 1});
        const QJsonObject after = report();
        EXPECT_EQ(after.value("ringed").toArray().size(), 1);
        EXPECT_EQ(after.value("tip").toString(), "alone  RSSI:-99  MsgID:7");
    }
}

// A click on the tab that shows the map starts its browser only once the button is up: the browser's
// first page makes the window anew, and a release on its way to the old window would be lost, leaving
// the button down as far as the window knows, so that no hover reached the page.
TEST_F(MapPageTest, ShownByAClickTheBrowserStartsOnceTheButtonIsUp) {
    QWidget window;
    window.resize(900, 640);
    auto* tab = new QPushButton(QStringLiteral("Map"), &window);
    tab->setGeometry(0, 0, 80, 30);
    auto* map = new MapView(&ini, &window);
    map->setGeometry(0, 40, 900, 600);
    map->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject::connect(tab, &QPushButton::pressed, map, &QWidget::show);
    QTest::mousePress(tab, Qt::LeftButton);
    ASSERT_TRUE(map->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(map->webView(), nullptr) << "the browser started while the button was down";
    QTest::mouseRelease(tab, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return map->isPageReady(); })) << "the page did not start";
}

// Light points are thinned to one per pixel and colour as drawn, yet every point stays under the mouse:
// of two on one pixel only the first is painted, and the one on top in row order, the one left out,
// shows its title and is clicked.
TEST_F(MapPageTest, APointLeftOutOnAPixelOfAnotherStillShowsItsTitleAndRow) {
    create();
    show();
    QString reply = TrackReply(800);
    reply.insert(reply.lastIndexOf(QLatin1String("]}")),
                 QStringLiteral(R"(,{"StationDT":"painted","Rssi":-99,"MsgID":7,"Lat":54.6,"Lon":9.9})"
                                R"(,{"StationDT":"left out","Rssi":-98,"MsgID":8,"Lat":54.6,"Lon":9.9})"));
    Table table(reply);
    view->UpdateMap(table.sg, table.slHdr);
    ASSERT_EQ(rendered().value("mode").toString(), "points");
    const QJsonObject detail = report();
    QSignalSpy clicked(view.get(), &MapView::rowClicked);
    QWidget* surface = view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QPoint at = OnScreen(detail, surface->size(), {54.6, 9.9});
    QTest::mouseMove(surface, at - QPoint(20, 20));
    QTest::mouseMove(surface, at);
    ASSERT_TRUE(WaitFor([&] { return !report().value("tip").toString().isEmpty(); }, 20'000));
    EXPECT_EQ(report().value("tip").toString(), "left out  RSSI:-98  MsgID:8");
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return clicked.size() > 0; }, 20'000));
    EXPECT_EQ(clicked.first().first().toInt(), 802);
}

TEST_F(MapPageTest, StartAndEndAreFlaggedTheTrackShowsItsDirectionAndAScaleBar) {
    create();
    show();
    Table table(TrackReply(40));
    view->UpdateMap(table.sg, table.slHdr);
    rendered();
    QJsonObject detail = report();
    const std::vector<LatLng>& path = view->model().shownPath();
    EXPECT_EQ(detail.value("start").toArray(), QJsonArray({path.front().Latitude, path.front().Longitude}));
    EXPECT_EQ(detail.value("end").toArray(), QJsonArray({path.back().Latitude, path.back().Longitude}));
    EXPECT_GT(detail.value("arrows").toInt(), 0);
    EXPECT_EQ(detail.value("iconElements").toInt(), 32) << "the flags are no markers";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ k?m$")).match(detail.value("scaleBar").toString()).hasMatch())
        << detail.value("scaleBar").toString().toStdString();

    Table one(QStringLiteral(R"({"Logs":[{"StationDT":"a","Lat":52.0,"Lon":4.0}]})"));
    view->ClearMap();
    view->UpdateMap(one.sg, one.slHdr);
    rendered();
    detail = report();
    EXPECT_EQ(detail.value("start").toArray(), QJsonArray({52.0, 4.0}));
    EXPECT_TRUE(detail.value("end").toArray().isEmpty());
    view->ClearMap();
    rendered();
    EXPECT_TRUE(report().value("start").toArray().isEmpty());
}

// The length of the track on the page, in pixels; every point of it in view.
double TrackOnScreen(const QJsonObject& detail, const QSize& size, const std::vector<LatLng>& path) {
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const QPointF d = OnScreen(detail, size, path[i]) - OnScreen(detail, size, path[i - 1]);
        length += std::hypot(d.x(), d.y());
    }
    return length;
}

// A zigzag of positions far apart on the page, with "Rssi" values.
QString ZigzagReply(int records) {
    QString logs;
    for (int i = 0; i < records; ++i)
        logs += QStringLiteral(R"(%1{"Rssi":%2,"Lat":%3,"Lon":%4})")
                    .arg(i > 0 ? "," : "")
                    .arg(-60 - 5 * i)
                    .arg(52.0 + 0.01 * (i % 2))
                    .arg(4.0 + 0.01 * i);
    return QStringLiteral(R"({"Logs":[%1]})").arg(logs);
}

// The arrow heads show the direction without reading as a value: few (one per 150 pixels of track at
// most), dark and grey, coloured or not, and none where the positions crowd a few pixels apart.
TEST_F(MapPageTest, ArrowHeadsAreFewDarkAndKeepOffCrowdedPoints) {
    const struct {
        QString reply;
        const char* colourBy;
        bool arrows;
        bool clear; // no marker stands over an arrow, so that it shows on the page
    } cases[] = {{ZigzagReply(12), "", true, true},
                 {ZigzagReply(12), "Rssi", true, true},
                 {TrackReply(40), "Rssi", true, false},
                 {TrackReply(800), "Rssi", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("by ") + c.colourBy + ", " + std::to_string(c.reply.size()) + " characters");
        create();
        show();
        Table table(c.reply);
        view->UpdateMap(table.sg, table.slHdr);
        view->setColourColumn(QString::fromUtf8(c.colourBy));
        rendered();
        const QJsonObject detail = report();
        const QSize size = view->webView()->size();
        const double length = TrackOnScreen(detail, size, view->model().shownPath());
        const QJsonArray arrows = detail.value("arrowPoints").toArray();
        EXPECT_EQ(arrows.size(), detail.value("arrows").toInt());
        EXPECT_LE(arrows.size() * 150, length) << "track of " << length << " px";
        if (!c.arrows) {
            EXPECT_EQ(arrows.size(), 0) << "arrows between points a pixel or two apart";
            continue;
        }
        ASSERT_GT(arrows.size(), 0);
        if (!c.clear)
            continue;
        // The middle of each arrow is dark and grey, where the line alone would be orange.
        const auto dark = [](const QColor& c) {
            return c.red() < 70 && c.green() < 70 && c.blue() < 70 && std::abs(c.red() - c.blue()) < 20;
        };
        const auto allDark = [&] {
            const QImage page = view->webView()->grab().toImage();
            for (const QJsonValue& a : arrows) {
                const QPoint at(int(std::lround(a[0].toDouble())), int(std::lround(a[1].toDouble())));
                if (!dark(page.pixelColor(at)))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(WaitFor(allDark, 20'000)) << "an arrow not drawn dark";
    }
}

// Positions on a grid of rows x cols, walked row by row, one with its own signal strength each.
QString GridReply(int rows, int cols) {
    QString logs;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!logs.isEmpty())
                logs += QLatin1Char(',');
            logs += QStringLiteral(R"({"StationDT":"2026-12-01 10:00:00","Rssi":%1,"Lat":%2,"Lon":%3})")
                        .arg(-60 - (r * cols + c) % 53)
                        .arg(52.0 + 0.01 * r, 0, 'f', 6)
                        .arg(5.0 + 0.015 * (r % 2 == 0 ? c : cols - 1 - c), 0, 'f', 6);
        }
    return QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs);
}

// A pan keeps what the map has drawn where it can and draws only what comes into view: after pans
// within the drawn margin, beyond it in each direction, and farther than the map is wide, every light
// point in view shows in its own colour at its own place.
TEST_F(MapPageTest, AfterAPanEveryPointInViewShowsInItsColour) {
    create();
    show();
    Table table(GridReply(30, 60));
    view->UpdateMap(table.sg, table.slHdr);
    view->setColourColumn(QStringLiteral("Rssi"));
    ASSERT_EQ(rendered().value("mode").toString(), "points");
    const auto& markers = view->model().Markers();
    Bounds middle;
    middle.include({52.08, 5.12});
    middle.include({52.22, 5.33});
    // The view sends a model's change on its next turn of the event loop.
    const auto moved = [&] {
        const auto sent = view->sentSequence();
        EXPECT_TRUE(WaitFor([&] { return view->sentSequence() > sent; }));
        return rendered();
    };
    view->model().MapZoomTo(middle);
    moved();
    const struct {
        double across, down; // of the view's width and height
    } pans[] = {{0.05, 0}, {0.35, 0}, {0, -0.3}, {-0.3, 0.25}, {1.25, 0}, {-1.25, 0.1}};
    for (const auto& pan : pans) {
        SCOPED_TRACE("pan " + std::to_string(pan.across) + ", " + std::to_string(pan.down));
        const QJsonObject before = rendered().value("view").toObject();
        const double lat = before.value("lat").toDouble() -
                           pan.down * (before.value("north").toDouble() - before.value("south").toDouble());
        const double lon = before.value("lon").toDouble() +
                           pan.across * (before.value("east").toDouble() - before.value("west").toDouble());
        view->model().MapPanTo(lat, lon);
        const QJsonObject summary = moved();
        QImage page;
        int checked = 0;
        QString wrong;
        const auto allShown = [&] {
            page = view->webView()->grab().toImage();
            checked = 0;
            wrong.clear();
            for (std::size_t i = 0; i < markers.size(); ++i) {
                const QPoint at = OnScreen(summary, page.size(), {markers[i].Latitude, markers[i].Longitude});
                // Clear of the controls, the legend and the flags at the track's ends.
                if (at.x() < 150 || at.x() > page.width() - 250 || at.y() < 100 || at.y() > page.height() - 80 ||
                    i == 0 || i + 1 == markers.size())
                    continue;
                ++checked;
                const QColor want(MarkerColouring::palette()[view->colouring().steps[i]]);
                const QColor got = page.pixelColor(at);
                if (std::abs(got.red() - want.red()) > 3 || std::abs(got.green() - want.green()) > 3 ||
                    std::abs(got.blue() - want.blue()) > 3) {
                    wrong = QStringLiteral("point %1 at %2,%3 is %4, not %5")
                                .arg(i)
                                .arg(at.x())
                                .arg(at.y())
                                .arg(got.name(), want.name());
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(WaitFor(allShown, 20'000)) << qPrintable(wrong);
        EXPECT_GT(checked, 20);
    }
}

// On a round trip the flags stand on one place: they wave apart, and both show whole.
TEST_F(MapPageTest, TheFlagsOfARoundTripBothShow) {
    create();
    show();
    Table table(QStringLiteral(R"({"Logs":[{"Lat":52.0,"Lon":4.0},{"Lat":52.05,"Lon":4.1},{"Lat":52.1,"Lon":4.0},)"
                               R"({"Lat":52.0,"Lon":4.0}]})"));
    view->UpdateMap(table.sg, table.slHdr);
    rendered();
    const QJsonObject detail = report();
    EXPECT_EQ(detail.value("start").toArray(), detail.value("end").toArray());
    const auto box = [&](const char* key) {
        const QJsonArray b = detail.value(key).toArray();
        return b.size() == 4
                   ? QRectF(QPointF(b[0].toDouble(), b[1].toDouble()), QPointF(b[2].toDouble(), b[3].toDouble()))
                   : QRectF();
    };
    const QRectF start = box("startBox"), end = box("endBox");
    ASSERT_FALSE(start.isEmpty());
    ASSERT_FALSE(end.isEmpty());
    EXPECT_FALSE(start.intersects(end)) << "start " << start.left() << ".." << start.right() << ", end " << end.left()
                                        << ".." << end.right();
}

// The bar above the map, without the browser: what "Colour by" offers and chooses, and what it keeps.
TEST_F(MapPageTest, ColourByOffersTheNumericColumnsStartsOnRssiAndKeepsTheChoice) {
    const auto items = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    Table table(ColourReply);
    auto page = std::make_unique<MapPage>(&ini);
    EXPECT_EQ(page->mapView()->objectName(), "WebGMaps1");
    EXPECT_EQ(items(page->colourBy()), QStringList{"None"});
    page->mapView()->UpdateMap(table.sg, table.slHdr);
    EXPECT_EQ(items(page->colourBy()), QStringList({"None", "Lat", "Lon", "Rssi"})) << "no member count";
    EXPECT_EQ(page->colourBy()->currentText(), "Rssi");
    EXPECT_EQ(page->mapView()->colouring().column, "Rssi");
    EXPECT_FALSE(ini.valueExists("Map", "ColourBy")) << "nothing kept until the user chooses";

    // The user's choice is kept for later replies and runs; "None" too.
    for (const char* choice : {"Lat", "None"}) {
        page->colourBy()->setCurrentText(QString::fromUtf8(choice));
        emit page->colourBy()->activated(page->colourBy()->currentIndex());
        page = std::make_unique<MapPage>(&ini);
        page->mapView()->UpdateMap(table.sg, table.slHdr);
        EXPECT_EQ(page->colourBy()->currentText(), choice);
        EXPECT_EQ(page->mapView()->colouring().active(), std::string(choice) != "None");
    }
    page->mapView()->ClearMap();
    EXPECT_EQ(items(page->colourBy()), QStringList{"None"});
    EXPECT_FALSE(page->colourBy()->isEnabled());
}

TEST_F(MapPageTest, FitTrackZoomsToTheWholeTrack) {
    auto page = std::make_unique<MapPage>(&ini);
    page->resize(900, 600);
    page->show();
    view.reset();
    ASSERT_TRUE(WaitFor([&] { return page->mapView()->isPageReady(); }));
    MapView* map = page->mapView();
    std::optional<QJsonObject> last;
    QObject::connect(map, &MapView::rendered, [&](const QJsonObject& s) { last = s; });
    const auto drawn = [&] {
        EXPECT_TRUE(WaitFor([&] { return last && last->value("seq").toDouble() >= double(map->sentSequence()); }));
        return last->value("view").toObject();
    };
    Table table(TrackReply(40));
    map->UpdateMap(table.sg, table.slHdr);
    const QJsonObject whole = drawn();
    map->model().MapPanTo(10, 10);
    drawn();
    QTest::mouseClick(page->fitTrackButton(), Qt::LeftButton);
    // Once the view request is sent and drawn, the view is the whole track's again.
    ASSERT_TRUE(WaitFor([&] { return map->sentSequence() > last->value("seq").toDouble(); }));
    EXPECT_EQ(drawn(), whole);
}

} // namespace

int CloseWhileReading(const QString& iniFile); // test_maptiles.cpp

int main(int argc, char** argv) {
    // A browser in a test: no screen, no GPU, and (as root) no sandbox.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A child process of a test: a map page closed while a tile read is held up.
    if (const QString ini = qEnvironmentVariable("BRIMFOLD_TEST_CLOSE_WHILE_READING"); !ini.isEmpty())
        return CloseWhileReading(ini);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
