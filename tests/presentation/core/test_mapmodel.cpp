#include "IniFile.h"
#include "LogTable.h"
#include "MapModel.h"
#include "ReplyTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const LatLng Home{MapModel::kHomeLatitude, MapModel::kHomeLongitude};

// A reply's steps: JSON text -> table -> map.
struct Plot {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    MapModel map;

    explicit Plot(const QString& reply = {}) {
        if (!reply.isEmpty())
            load(reply);
    }
    void load(const QString& reply) { buildLogTable(reply, slHdr, sg); }
    Plot& update() {
        map.UpdateMap(sg, slHdr);
        return *this;
    }
    std::vector<LatLng> markerPositions() const {
        std::vector<LatLng> out;
        for (const Marker& m : map.Markers())
            out.push_back({m.Latitude, m.Longitude});
        return out;
    }
    QStringList titles() const {
        QStringList out;
        for (const Marker& m : map.Markers())
            out << m.Title;
        return out;
    }
};

QString Reply(const QString& logs) {
    return QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs);
}

TEST(MapModel, WithoutLatOrLonColumnPansHomeAndPlotsNothing) {
    for (const char* logs : {R"({"StationDT":"a","Lon":4.5,"Rssi":-70},{"StationDT":"b","Lon":4.6})",
                             R"({"StationDT":"a","Lat":52.1},{"StationDT":"b","Lat":52.2})"}) {
        SCOPED_TRACE(logs);
        Plot p(Reply(QString::fromUtf8(logs)));
        const auto sentBefore = p.map.polylineRevision();
        p.update();
        EXPECT_TRUE(p.map.Markers().empty());
        EXPECT_TRUE(p.map.shownPath().empty());
        EXPECT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::PanTo);
        EXPECT_EQ(p.map.viewRequest().center, Home);
        EXPECT_GT(p.map.polylineRevision(), sentBefore) << "the emptied track is still handed to the map";
    }
}

TEST(MapModel, ColumnListLargerThanTheTableReadsEmptyCells) {
    // The window resets the grid to 2 x 2 while the column list keeps every name ever seen.
    Plot p;
    p.slHdr.setHdrText(QStringLiteral("DevName|Lat|Lon|"));
    p.sg.reset(2, 2);
    p.update();
    EXPECT_TRUE(p.map.Markers().empty());
    EXPECT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::PanTo);
}

TEST(MapModel, OnePointGivesOneMarkerATrackOfOneAndAZoomToIt) {
    Plot p(Reply(R"({"StationDT":"2026-12-01 10:00:00","Rssi":-71,"MsgID":17,"Lat":52.370216,"Lon":4.895168})"));
    p.update();
    ASSERT_EQ(p.map.Markers().size(), 1u);
    const Marker& m = p.map.Markers()[0];
    EXPECT_EQ(m.Latitude, 52.370216);
    EXPECT_EQ(m.Longitude, 4.895168);
    EXPECT_EQ(m.Title, "2026-12-01 10:00:00  RSSI:-71  MsgID:17");
    EXPECT_EQ(m.Text, "");

    const LatLng point{52.370216, 4.895168};
    EXPECT_EQ(p.map.shownPath(), std::vector<LatLng>{point});
    EXPECT_EQ(p.map.polyline().Width, 5);
    EXPECT_EQ(p.map.polyline().Zindex, 1);
    ASSERT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::ZoomTo);
    EXPECT_EQ(p.map.viewRequest().bounds, (Bounds{point, point, false}));
}

TEST(MapModel, WhichRowsArePlotted) {
    const struct {
        const char* lat;
        const char* lon;
        bool plotted;
        double latitude;
        double longitude;
    } cases[] = {
        {R"("52,1")", "4.5", true, 52.1, 4.5},
        {"52.1", R"("4,75")", true, 52.1, 4.75},
        {"-33.9", "-70.6", true, -33.9, -70.6},
        {R"(" 51.5 ")", "-0.12", true, 51.5, -0.12},
        {"null", "4.5", false, 0, 0},
        {"52.1", "null", false, 0, 0},
        {"0", "4.5", false, 0, 0},
        {"0.000", "4.5", false, 0, 0},
        {"52.1", "0", false, 0, 0},
        {"52.1", "-0.0", false, 0, 0},
        {R"("")", "4.5", false, 0, 0},
        {R"("north")", "4.5", false, 0, 0},
        {R"("52.1.3")", "4.5", false, 0, 0},
        {"1e400", "4.5", false, 0, 0},
        // Positions that cannot exist are skipped like the zero ones; the poles and the antimeridian exist.
        {"90", "180", true, 90, 180},
        {"-90", "-180", true, -90, -180},
        {"95", "4.5", false, 0, 0},
        {"-90.000001", "4.5", false, 0, 0},
        {"52.1", "200", false, 0, 0},
        {"52.1", R"("-180,5")", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lat) + " " + c.lon);
        Plot p(Reply(QStringLiteral(R"({"Lat":%1,"Lon":%2})").arg(QString::fromUtf8(c.lat), QString::fromUtf8(c.lon))));
        p.update();
        if (c.plotted) {
            ASSERT_EQ(p.markerPositions(), std::vector<LatLng>({{c.latitude, c.longitude}}));
            EXPECT_EQ(p.map.shownPath(), p.markerPositions());
            EXPECT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::ZoomTo);
            EXPECT_EQ(p.map.Note(), "");
        } else {
            EXPECT_TRUE(p.map.Markers().empty());
            EXPECT_TRUE(p.map.shownPath().empty());
            EXPECT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::PanTo);
            EXPECT_EQ(p.map.Note(), "No positions in this reply");
        }
    }
}

// One fix beyond the poles or the antimeridian neither joins the track nor widens the view.
TEST(MapModel, APositionThatCannotExistLeavesTheViewOnTheTrack) {
    Plot p(Reply(R"({"Lat":52.0,"Lon":4.0},{"Lat":95,"Lon":4.5},{"Lat":52.5,"Lon":200},{"Lat":53.0,"Lon":5.0})"));
    p.update();
    EXPECT_EQ(p.markerPositions(), std::vector<LatLng>({{52.0, 4.0}, {53.0, 5.0}}));
    ASSERT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::ZoomTo);
    EXPECT_EQ(p.map.viewRequest().bounds, (Bounds{{52.0, 4.0}, {53.0, 5.0}, false}));
}

TEST(MapModel, TheNoteOfAReplyWithoutPositionsGoesWithTheNextPositionsOrAClear) {
    Plot none(Reply(R"({"Lat":0,"Lon":0})"));
    Plot some(Reply(R"({"Lat":52.0,"Lon":4.0})"));
    MapModel& map = none.map;
    std::uint64_t revision = map.noteRevision();
    const auto noteChanged = [&] {
        const bool changed = map.noteRevision() != revision;
        revision = map.noteRevision();
        return changed;
    };
    map.UpdateMap(none.sg, none.slHdr);
    EXPECT_EQ(map.Note(), MapModel::kNoPositionsNote);
    EXPECT_TRUE(noteChanged());
    map.UpdateMap(some.sg, some.slHdr);
    EXPECT_EQ(map.Note(), "");
    EXPECT_TRUE(noteChanged());
    map.UpdateMap(none.sg, none.slHdr);
    map.UpdateMap(none.sg, none.slHdr);
    EXPECT_TRUE(noteChanged());
    map.ClearMap();
    EXPECT_EQ(map.Note(), "");
    EXPECT_TRUE(noteChanged());
}

TEST(MapModel, RecordWithoutPositionFieldsIsSkipped) {
    Plot p(Reply(R"({"Lat":52.1,"Lon":4.5},{"Type":"Status"},{"Lat":52.2,"Lon":4.6})"));
    p.update();
    EXPECT_EQ(p.markerPositions(), std::vector<LatLng>({{52.1, 4.5}, {52.2, 4.6}}));
}

TEST(MapModel, Titles) {
    const struct {
        const char* record;
        const char* title;
    } cases[] = {
        {R"({"StationDT":"2026-12-01 10:00:00","Rssi":-80,"MsgID":9,"Lat":1,"Lon":2})",
         "2026-12-01 10:00:00  RSSI:-80  MsgID:9"},
        {R"({"Rssi":-80,"MsgID":9,"Lat":1,"Lon":2})", "  RSSI:-80  MsgID:9"},
        {R"({"StationDT":"t","Lat":1,"Lon":2})", "t"},
        {R"({"MsgID":9,"Lat":1,"Lon":2})", "  MsgID:9"},
        {R"({"Lat":1,"Lon":2})", ""},
        // Column names ignore case.
        {R"({"stationdt":"t","RSSI":-1,"msgid":3,"LAT":1,"lon":2})", "t  RSSI:-1  MsgID:3"},
        // Markup stays text.
        {R"({"StationDT":"<b>x</b>&amp;","Lat":1,"Lon":2})", "<b>x</b>&amp;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Plot p(Reply(QString::fromUtf8(c.record)));
        p.update();
        EXPECT_EQ(p.titles(), QStringList{QString::fromUtf8(c.title)});
    }
}

TEST(MapModel, TitlePartIsPresentWhenItsColumnExistsEvenIfTheCellIsEmpty) {
    // The second record has no Rssi, the first has; the column exists for both.
    Plot p(Reply(R"({"StationDT":"a","Rssi":-70,"Lat":1,"Lon":2},{"StationDT":"b","Lat":3,"Lon":4})"));
    p.update();
    EXPECT_EQ(p.titles(), QStringList({"a  RSSI:-70", "b  RSSI:"}));
}

TEST(MapModel, CharactersAboveAsciiArriveAsUnderscoresFromTheTable) {
    Plot p(replaceNonAscii(Reply(QStringLiteral(R"({"StationDT":"Zürich €","Lat":47.37,"Lon":8.54})"))));
    p.update();
    EXPECT_EQ(p.titles(), QStringList{"Z_rich _"});
}

TEST(MapModel, RowOrderIsKeptAndTheViewEndsOnTheWholeTrack) {
    Plot p(Reply(R"({"MsgID":1,"Lat":52.0,"Lon":4.0},{"MsgID":2,"Lat":53.5,"Lon":3.0},{"MsgID":3,"Lat":0,"Lon":9},)"
                 R"({"MsgID":4,"Lat":51.0,"Lon":6.5},{"MsgID":5,"Lat":52.5,"Lon":5.0})"));
    p.update();
    const std::vector<LatLng> expected{{52.0, 4.0}, {53.5, 3.0}, {51.0, 6.5}, {52.5, 5.0}};
    EXPECT_EQ(p.markerPositions(), expected);
    EXPECT_EQ(p.map.shownPath(), expected);
    EXPECT_EQ(p.titles(), QStringList({"  MsgID:1", "  MsgID:2", "  MsgID:4", "  MsgID:5"}));
    ASSERT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::ZoomTo);
    EXPECT_EQ(p.map.viewRequest().bounds, (Bounds{{51.0, 3.0}, {53.5, 6.5}, false}));
}

TEST(MapModel, TrackIsRedrawnOnlyWhenHandedOver) {
    MapModel map;
    map.polyline().pathAdd(1, 2);
    EXPECT_TRUE(map.shownPath().empty());
    map.UpdateMapPolyline();
    EXPECT_EQ(map.shownPath(), std::vector<LatLng>({{1, 2}}));
    map.polyline().pathClear();
    EXPECT_EQ(map.shownPath().size(), 1u);
}

TEST(MapModel, UpdateKeepsMarkersUntilClearMap) {
    Plot p(Reply(R"({"Lat":52.0,"Lon":4.0},{"Lat":52.1,"Lon":4.1})"));
    p.update();
    p.update();
    EXPECT_EQ(p.map.Markers().size(), 4u) << "markers stay until the next ClearMap";
    EXPECT_EQ(p.map.shownPath().size(), 2u) << "the track is refilled by each update";

    const auto generation = p.map.markerGeneration();
    p.map.ClearMap();
    EXPECT_TRUE(p.map.Markers().empty());
    EXPECT_TRUE(p.map.polyline().path().empty());
    EXPECT_TRUE(p.map.shownPath().empty());
    EXPECT_GT(p.map.markerGeneration(), generation);
}

TEST(MapModel, EmptyReplyPlotsNothing) {
    for (const char* reply : {"", "not json", R"({"Logs":[]})"}) {
        SCOPED_TRACE(reply);
        Plot p;
        p.slHdr.setHdrText(QStringLiteral("Lat|Lon|"));
        p.load(QString::fromUtf8(reply));
        p.update();
        EXPECT_TRUE(p.map.Markers().empty());
        EXPECT_EQ(p.map.viewRequest().kind, MapViewRequest::Kind::PanTo);
        EXPECT_EQ(p.map.Note(), "No positions in this reply");
    }
}

class MapSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("brimfold.ini"));
    IniFile ini{path};
};

TEST_F(MapSettingsTest, TileSourceDefaultsAndStoredValues) {
    const MapTileSettings first = MapTileSettings::load(ini);
    EXPECT_EQ(first.UrlTemplate, "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_EQ(first.Attribution, QStringLiteral("\u00A9 OpenStreetMap contributors"));
    EXPECT_EQ(first.ApiKey, "");

    ini.writeString("map", "tileurl", "https://tiles.example/{z}/{x}/{y}.png?key={apikey}");
    ini.writeString("Map", "ApiKey", "AIzaSyA-0123456789abcdefghijklmnopqrstu");
    const MapTileSettings stored = MapTileSettings::load(ini);
    EXPECT_EQ(stored.UrlTemplate, "https://tiles.example/{z}/{x}/{y}.png?key={apikey}");
    EXPECT_EQ(stored.ApiKey.size(), 39);
}

TEST_F(MapSettingsTest, ViewRoundTripAndUnreadableValues) {
    EXPECT_EQ(MapViewState::load(ini), MapViewState{});
    MapViewState state;
    state.Center = {-33.868820, 151.209296};
    state.Zoom = 13;
    state.save(ini);
    EXPECT_EQ(ini.readString("MapBounds", "WebGMaps", ""), "-33.868820;151.209296;13");
    EXPECT_EQ(MapViewState::load(ini), state);

    for (const char* stored : {"", "1;2", "95;2;3", "1;200;3", "1;2;40", "a;b;c", "1;2;3;4"}) {
        SCOPED_TRACE(stored);
        ini.writeString("MapBounds", "WebGMaps", QString::fromUtf8(stored));
        EXPECT_EQ(MapViewState::load(ini), MapViewState{});
    }
}

} // namespace
