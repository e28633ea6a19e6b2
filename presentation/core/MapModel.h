#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ColumnList;
class IniFile;
class LogTable;

// The map as the program drives it, without any drawing: markers with titles, one track line, the view
// the program asked for. A view (MapView) renders it; the steps of UpdateMap and
// ClearMap work on this model alone, so they run without a browser.

struct LatLng {
    double Latitude = 0;
    double Longitude = 0;
    bool operator==(const LatLng&) const = default;
};

// A bounding box; empty until the first point is included.
struct Bounds {
    LatLng SouthWest;
    LatLng NorthEast;
    bool Empty = true;

    void include(const LatLng& p);
    bool operator==(const Bounds&) const = default;
};

struct Marker {
    double Latitude = 0;
    double Longitude = 0;
    QString Title; // shown as plain text, never as markup
    QString Text;
    int Row = -1; // the table row it stands for (1..rowCount()-1); -1 when it stands for none
};

// The one track line. Its path is drawn anew only when the map is told (MapModel::UpdateMapPolyline).
class MapPolyline {
public:
    int Width = 5;
    int Zindex = 1;

    const std::vector<LatLng>& path() const { return path_; }
    void pathAdd(double latitude, double longitude);
    void pathClear();
    // The bounding box of the path, kept as points are added.
    const Bounds& PathBounds() const { return bounds_; }

private:
    std::vector<LatLng> path_;
    Bounds bounds_;
};

// The last view the program asked for: a pan to a point (keeping the zoom) or a zoom to a box.
struct MapViewRequest {
    enum class Kind { None, PanTo, ZoomTo };
    Kind kind = Kind::None;
    LatLng center;
    Bounds bounds;
};

// The columns the map reads a row's position and marker title from; -1 where the list has none.
struct PositionColumns {
    int Time = -1;
    int Rssi = -1;
    int Lat = -1;
    int Lon = -1;
    int MsgId = -1;
    static PositionColumns find(const ColumnList& slHdr);
};

class MapModel {
public:
    // Where every update starts and the map's default centre.
    static constexpr double kHomeLatitude = 48.859040;
    static constexpr double kHomeLongitude = 2.294297;

    // The component's operations.
    const std::vector<Marker>& Markers() const { return markers_; }
    void markersAdd(double latitude, double longitude, const QString& title, const QString& text, int row = -1);
    void markersClear();
    // The only polyline; index 0.
    const MapPolyline& polyline() const { return polyline_; }
    MapPolyline& polyline() { return polyline_; }
    // Hands the track line, as it is now, to the map.
    void UpdateMapPolyline();
    // The path the map shows: the one handed over last.
    const std::vector<LatLng>& shownPath() const { return shownPath_; }
    void MapPanTo(double latitude, double longitude);
    void MapZoomTo(const Bounds& bounds);
    const MapViewRequest& viewRequest() const { return view_; }

    // Plots the table as it is now: the map pans home, the track is emptied and refilled with every
    // row's usable position in row order, each such row adding a marker titled with its time, RSSI and
    // message number and carrying its row; the view ends zoomed to the track. Markers already there stay. A table
    // without any usable position leaves the note kNoPositionsNote on the map.
    void UpdateMap(const LogTable& sg, const ColumnList& slHdr);
    // The same, but the markers hold no titles: titleOf makes a marker's title from its row of the
    // table when asked, since a million titles would take a hundred megabytes. The model keeps the table
    // while it shows its markers.
    void UpdateMap(std::shared_ptr<const LogTable> sg, const ColumnList& slHdr);
    // A marker's title (index into Markers()): the one it holds, else the one made from its row.
    QString titleOf(std::size_t marker) const;
    // Takes over what UpdateMap made of a table on an empty model: its markers follow those held, and
    // its track, view and note replace these, as UpdateMap of that table here would have left them.
    // The other model is left empty.
    void takeUpdate(MapModel&& plotted);
    // Removes every marker and the note and hands the emptied track line to the map.
    void ClearMap();
    // As ClearMap, handing over the markers instead of freeing them, so that a caller can free a million
    // of them (and their titles) elsewhere.
    std::vector<Marker> releaseMap();

    // A short plain text the map shows over itself; empty when there is none.
    const QString& Note() const { return note_; }
    static const QString kNoPositionsNote;

    // Change counters, so a view can tell what to send since it last looked. Clearing the markers
    // starts a new marker generation; within one generation markers are only appended.
    std::uint64_t markerGeneration() const { return markerGeneration_; }
    std::uint64_t polylineRevision() const { return polylineRevision_; }
    std::uint64_t viewRevision() const { return viewRevision_; }
    std::uint64_t noteRevision() const { return noteRevision_; }

    // Called after every change (cheap: at most once per operation).
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

private:
    void plot(const LogTable& sg, const ColumnList& slHdr, bool titles);
    void titlesMadeFromRows();
    void changed();
    void setNote(const QString& note);

    std::vector<Marker> markers_;
    // Where the titles of markers without one of their own are made from; nothing while they hold theirs.
    std::shared_ptr<const LogTable> titleTable_;
    PositionColumns titleColumns_;
    MapPolyline polyline_;
    std::vector<LatLng> shownPath_;
    MapViewRequest view_;
    std::uint64_t markerGeneration_ = 0;
    std::uint64_t polylineRevision_ = 0;
    std::uint64_t viewRevision_ = 0;
    QString note_;
    std::uint64_t noteRevision_ = 0;
    std::function<void()> onChanged_;
};

// The position the map plots for a row: both coordinates present (a JSON null is none), readable ("." or "," as decimal
// separator), not zero and within the poles and the antimeridian. Everything that exports positions
// takes them from here, so a file holds exactly the points the map shows.
bool rowPosition(const LogTable& sg, const PositionColumns& cols, int row, LatLng& position);
// A marker's title: the row's time, RSSI and message number, each where its column exists.
QString markerTitle(const LogTable& sg, const PositionColumns& cols, int row);

// Where the map's tiles come from. The URL template takes {z}, {x}, {y}, {s} and {apikey}.
struct MapTileSettings {
    QString UrlTemplate;
    QString Attribution; // plain text
    QString ApiKey;
    // Why there are no tiles, shown on the map when UrlTemplate is empty (a missing or damaged tile
    // file); not a setting. Empty: the usual note that no tiles are configured.
    QString Note;
    // The highest zoom the source has tiles for (a local file's); closer in, its tiles are shown
    // enlarged. 0: any zoom.
    int MaxNativeZoom = 0;

    static MapTileSettings Defaults();
    // Reads section "Map" (keys "TileUrl", "TileAttribution", "ApiKey"); a missing key takes its default.
    static MapTileSettings load(const IniFile& ini);
};

// The view kept across runs: centre and zoom level.
struct MapViewState {
    LatLng Center{MapModel::kHomeLatitude, MapModel::kHomeLongitude};
    int Zoom = 10;

    bool operator==(const MapViewState&) const = default;
    // Key "WebGMaps" of section "MapBounds", as "latitude;longitude;zoom"; anything unreadable or out of
    // range gives the default view.
    static MapViewState load(const IniFile& ini);
    void save(IniFile& ini) const; // throws EIniFileError
};
