// The map page in a real (offscreen) browser: what the program plots is what the page shows.
#include "IniFile.h"
#include "LogTable.h"
#include "MapView.h"
#include "ReplyTable.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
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
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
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
    explicit Table(const QString& reply) { BuildLogTable(reply, slHdr, sg); }
};

class MapPageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("brimfold.ini"))};
    std::unique_ptr<MapView> view;

    void SetUp() override {
        // No tiles: the tests need no network.
        ini.WriteString(QStringLiteral("Map"), QStringLiteral("TileUrl"), QString());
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
    QJsonObject report() {
        std::optional<QJsonObject> detail;
        QMetaObject::Connection c =
            QObject::connect(view.get(), &MapView::reported, [&](const QJsonObject& d) { detail = d; });
        view->requestReport();
        const bool ok = WaitFor([&] { return detail.has_value(); });
        QObject::disconnect(c);
        EXPECT_TRUE(ok) << "the page did not answer";
        return detail.value_or(QJsonObject());
    }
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
        ASSERT_EQ(p[2].toString(), m.Title) << "marker " << i;
    }
    const QJsonArray path = detail.value("path").toArray();
    ASSERT_EQ(path.size(), qsizetype(model.ShownPath().size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        ASSERT_EQ(path[i].toArray()[0].toDouble(), model.ShownPath()[std::size_t(i)].Latitude) << "point " << i;
        ASSERT_EQ(path[i].toArray()[1].toDouble(), model.ShownPath()[std::size_t(i)].Longitude) << "point " << i;
    }
    EXPECT_EQ(detail.value("trackWeight").toInt(), 5);

    const QJsonObject v = detail.value("view").toObject();
    for (const LatLng& p : model.ShownPath()) {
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
    const std::vector<LatLng>& path = view->model().ShownPath();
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
    const QColor onIt = page.pixelColor(((from + to) / 2).toPoint());
    EXPECT_TRUE(isTrack(onIt)) << "no track halfway along its last stretch: " << qPrintable(onIt.name());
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
    const QString first = view->model().Markers()[0].Title;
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
    ini.WriteString("Map", "TileUrl", QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));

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

    const MapViewState kept = MapViewState::Load(ini);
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

} // namespace

int main(int argc, char** argv) {
    // A browser in a test: no screen, no GPU, and (as root) no sandbox.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
