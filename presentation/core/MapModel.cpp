/*
 * Keeps the map's state as plain data that a renderer reads: the markers, one track polyline with
 * its running bounds, the last pan or zoom request and an overlay note. Each operation that
 * changes something bumps a revision or generation counter and then calls the optional change
 * callback, so a view can compare counters to know what to send again. UpdateMap walks a table's
 * rows through rowPosition, adding a marker and a path point for each usable position, and hands
 * the path over with UpdateMapPolyline at the end. Markers may hold no title and take it later
 * from a shared table kept in titleTable_. titlesMadeFromRows fixes those titles before that table
 * is dropped or before markers of another table join them.
 */
#include "MapModel.h"

#include "CellText.h"
#include "Conversions.h"
#include "IniFile.h"
#include "LogTable.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

// The first point after an empty box sets both corners to it, because taking min and max against
// the default zero corners would pull the box toward 0,0.
void Bounds::include(const LatLng& p) {
    if (Empty) {
        SouthWest = p;
        NorthEast = p;
        Empty = false;
        return;
    }
    SouthWest.Latitude = std::min(SouthWest.Latitude, p.Latitude);
    SouthWest.Longitude = std::min(SouthWest.Longitude, p.Longitude);
    NorthEast.Latitude = std::max(NorthEast.Latitude, p.Latitude);
    NorthEast.Longitude = std::max(NorthEast.Longitude, p.Longitude);
}

// The bounds widen with each point, so PathBounds never needs a pass over the path. pathClear
// resets the two together to keep them in step.
void MapPolyline::pathAdd(double latitude, double longitude) {
    path_.push_back({latitude, longitude});
    bounds_.include(path_.back());
}

void MapPolyline::pathClear() {
    path_.clear();
    bounds_ = {};
}

const QString MapModel::kNoPositionsNote = QStringLiteral("No positions in this reply");

// The callback is optional; without one, changes are only recorded in the counters.
void MapModel::changed() {
    if (onChanged_)
        onChanged_();
}

// Appending keeps the current marker generation, so a view only needs to send the markers beyond
// the ones it already has.
void MapModel::markersAdd(double latitude, double longitude, const QString& title, const QString& text, int row) {
    Marker marker;
    marker.Row = row;
    marker.Latitude = latitude;
    marker.Longitude = longitude;
    marker.Title = title;
    marker.Text = text;
    markers_.push_back(std::move(marker));
    changed();
}

void MapModel::markersClear() {
    markers_.clear();
    // Once the markers are gone, nothing reads titles from the kept table any more, so it is
    // released.
    titleTable_.reset();
    // A new generation tells a view to drop every marker it has drawn instead of appending to
    // them.
    ++markerGeneration_;
    changed();
}

void MapModel::UpdateMapPolyline() {
    // Copies the working path into the shown one, so the polyline can be refilled afterwards
    // without the view seeing it before the next call.
    shownPath_ = polyline_.path();
    ++polylineRevision_;
    changed();
}

void MapModel::MapPanTo(double latitude, double longitude) {
    view_.kind = MapViewRequest::Kind::PanTo;
    view_.center = {latitude, longitude};
    // A pan keeps the zoom, so no box goes with it.
    view_.bounds = {};
    ++viewRevision_;
    changed();
}

void MapModel::MapZoomTo(const Bounds& bounds) {
    view_.kind = MapViewRequest::Kind::ZoomTo;
    view_.bounds = bounds;
    ++viewRevision_;
    changed();
}

void MapModel::setNote(const QString& note) {
    // An unchanged note bumps no revision and fires no callback.
    if (note == note_)
        return;
    note_ = note;
    ++noteRevision_;
    changed();
}

namespace {

// A coordinate as the map reads it: "." or "," as decimal separator, anything unreadable as 0. A value
// too large for a double is unreadable too, so that no marker lands at infinity.
double readCoordinate(const QString& text) {
    const double value = double(StrToFloatDef(text, 0));
    return std::isfinite(value) ? value : 0.0;
}

// A position that can exist: an unreadable or zero coordinate, or one beyond the poles or the
// antimeridian, is none.
bool isUsablePosition(double latitude, double longitude) {
    return latitude != 0 && longitude != 0 && std::abs(latitude) <= 90 && std::abs(longitude) <= 180;
}

} // namespace

PositionColumns PositionColumns::find(const ColumnList& slHdr) {
    PositionColumns cols;
    cols.Time = slHdr.indexOf(QStringLiteral("StationDT"));
    cols.Rssi = slHdr.indexOf(QStringLiteral("Rssi"));
    cols.Lat = slHdr.indexOf(QStringLiteral("Lat"));
    cols.Lon = slHdr.indexOf(QStringLiteral("Lon"));
    cols.MsgId = slHdr.indexOf(QStringLiteral("MsgID"));
    return cols;
}

bool rowPosition(const LogTable& sg, const PositionColumns& cols, int row, LatLng& position) {
    // Without both coordinate columns, no row has a position.
    if (cols.Lat < 0 || cols.Lon < 0)
        return false;
    // The column list may name more columns than the table has; their cells read empty.
    const QString slat = sg.Cell(cols.Lat, row);
    const QString slon = sg.Cell(cols.Lon, row);
    if (slat.isEmpty() || slon.isEmpty() || isNullCell(slat) || isNullCell(slon))
        return false;
    const double latitude = readCoordinate(slat);
    const double longitude = readCoordinate(slon);
    if (!isUsablePosition(latitude, longitude))
        return false;
    position = {latitude, longitude};
    return true;
}

// Each piece is joined with two spaces and a label; for example, time 12:00 and RSSI -70 with no
// MsgID column give "12:00  RSSI:-70".
QString markerTitle(const LogTable& sg, const PositionColumns& cols, int row) {
    QString title;
    if (cols.Time >= 0)
        title += sg.Cell(cols.Time, row);
    if (cols.Rssi >= 0)
        title += QStringLiteral("  RSSI:") + sg.Cell(cols.Rssi, row);
    if (cols.MsgId >= 0)
        title += QStringLiteral("  MsgID:") + sg.Cell(cols.MsgId, row);
    return title;
}

// A lent table cannot be kept, so titles taken from an earlier shared table are fixed first, and
// the new markers get their titles made now.
void MapModel::UpdateMap(const LogTable& sg, const ColumnList& slHdr) {
    titlesMadeFromRows();
    plot(sg, slHdr, true);
}

// The shared table is kept for late titles only when no markers remain after fixing the earlier
// ones; otherwise the new markers get titles at once, because titleTable_ serves a single table.
// Calling again with the table already kept plots without titles.
void MapModel::UpdateMap(std::shared_ptr<const LogTable> sg, const ColumnList& slHdr) {
    if (titleTable_ != sg) {
        titlesMadeFromRows();
        if (markers_.empty()) {
            titleTable_ = sg;
            titleColumns_ = PositionColumns::find(slHdr);
        }
    }
    plot(*sg, slHdr, titleTable_ != sg);
}

// The index must lie below Markers().size(). A marker with its own title, or one standing for no
// row, gets its stored title, and so does every marker while no table is kept.
QString MapModel::titleOf(std::size_t marker) const {
    const Marker& m = markers_[marker];
    if (!titleTable_ || !m.Title.isEmpty() || m.Row < 0)
        return m.Title;
    return markerTitle(*titleTable_, titleColumns_, m.Row);
}

// The markers that have no title of their own get it now, from the table they came from, so that
// markers of another table can follow them.
void MapModel::titlesMadeFromRows() {
    if (!titleTable_)
        return;
    // Each untitled marker is titled while the table is still held, since titleOf cannot make
    // titles after the reset.
    for (std::size_t i = 0; i < markers_.size(); ++i)
        if (markers_[i].Title.isEmpty())
            markers_[i].Title = titleOf(i);
    titleTable_.reset();
}

void MapModel::plot(const LogTable& sg, const ColumnList& slHdr, bool titles) {
    // Every plot starts from home and an empty track, but markers already present are kept, so
    // repeated plots add to them.
    MapPanTo(kHomeLatitude, kHomeLongitude);
    polyline_.pathClear();

    const PositionColumns cols = PositionColumns::find(slHdr);
    // Row 0 holds the column names, so a table needs at least two rows to have data, and rows are
    // scanned from 1.
    if (cols.Lat >= 0 && cols.Lon >= 0 && sg.rowCount() - 1 > 0) {
        int plotted = 0;
        for (int r = 1; r < sg.rowCount(); ++r) {
            LatLng p;
            if (rowPosition(sg, cols, r, p)) {
                // The marker keeps its table row, and titleOf uses it when the title is left
                // empty.
                markersAdd(p.Latitude, p.Longitude, titles ? markerTitle(sg, cols, r) : QString(), QString(), r);
                polyline_.pathAdd(p.Latitude, p.Longitude);
                ++plotted;
            }
            // Once any point is plotted, the request becomes a zoom to the track's bounds so far.
            // A table with no usable row stays panned home.
            if (plotted > 0)
                MapZoomTo(polyline_.PathBounds());
        }
    }
    setNote(polyline_.path().empty() ? kNoPositionsNote : QString());
    UpdateMapPolyline();
}

// An empty model takes the plotted markers and their title table as they are. Otherwise both sides
// fix their titles first, because one titleTable_ cannot serve markers of two tables, and the
// plotted markers are appended within the current generation.
void MapModel::takeUpdate(MapModel&& plotted) {
    if (markers_.empty()) {
        markers_ = std::move(plotted.markers_);
        titleTable_ = std::move(plotted.titleTable_);
        titleColumns_ = plotted.titleColumns_;
    } else {
        titlesMadeFromRows();
        plotted.titlesMadeFromRows();
        markers_.insert(markers_.end(), std::make_move_iterator(plotted.markers_.begin()),
                        std::make_move_iterator(plotted.markers_.end()));
    }
    // Clearing explicitly leaves the other model empty rather than in a moved-from state.
    plotted.markers_.clear();
    plotted.titleTable_.reset();
    // This polyline's width and z-index survive; only the path and its bounds come from the
    // plotted model.
    const int width = polyline_.Width;
    const int zIndex = polyline_.Zindex;
    polyline_ = std::move(plotted.polyline_);
    polyline_.Width = width;
    polyline_.Zindex = zIndex;
    plotted.polyline_.pathClear();
    shownPath_ = std::move(plotted.shownPath_);
    plotted.shownPath_.clear();
    // The revisions are bumped even when track and view happen to be equal, so the view always
    // sends them again.
    ++polylineRevision_;
    view_ = plotted.view_;
    ++viewRevision_;
    setNote(plotted.note_);
    changed();
}

void MapModel::ClearMap() {
    markersClear();
    polyline_.pathClear();
    setNote(QString());
    UpdateMapPolyline();
}

std::vector<Marker> MapModel::releaseMap() {
    std::vector<Marker> released;
    // Swapping hands the markers over without copying them. ClearMap then finds none to free, but
    // still starts a new generation and clears the track and the note.
    released.swap(markers_);
    ClearMap();
    return released;
}

// Settings.

namespace {
const QString kMapSection = QStringLiteral("Map");
const QString kViewSection = QStringLiteral("MapBounds");
const QString kViewKey = QStringLiteral("WebGMaps");

} // namespace

MapTileSettings MapTileSettings::Defaults() {
    MapTileSettings s;
    s.UrlTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    s.Attribution = QStringLiteral("\u00A9 OpenStreetMap contributors");
    return s;
}

// Note and MaxNativeZoom are not read here and keep their defaults.
MapTileSettings MapTileSettings::load(const IniFile& ini) {
    const MapTileSettings defaults = Defaults();
    MapTileSettings s;
    s.UrlTemplate = ini.readString(kMapSection, QStringLiteral("TileUrl"), defaults.UrlTemplate);
    s.Attribution = ini.readString(kMapSection, QStringLiteral("TileAttribution"), defaults.Attribution);
    s.ApiKey = ini.readString(kMapSection, QStringLiteral("ApiKey"), defaults.ApiKey);
    return s;
}

MapViewState MapViewState::load(const IniFile& ini) {
    const MapViewState defaults;
    // An absent key reads as empty text, which splits into one part and so gives the default view.
    const QStringList parts = ini.readString(kViewSection, kViewKey, QString()).split(QLatin1Char(';'));
    if (parts.size() != 3)
        return defaults;
    // The fallbacks 1000 and -1 lie outside the accepted ranges, so an unreadable part fails the
    // check below; "48.1;2.3;23" is also rejected, for its zoom.
    const long double lat = StrToFloatDef(parts[0], 1000);
    const long double lon = StrToFloatDef(parts[1], 1000);
    const int zoom = StrToIntDef(parts[2], -1);
    if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180 && zoom >= 0 && zoom <= 22))
        return defaults;
    MapViewState state;
    state.Center = {double(lat), double(lon)};
    state.Zoom = zoom;
    return state;
}

void MapViewState::save(IniFile& ini) const {
    // Six decimals per coordinate, in the order load splits on ';': centre 48.5, 2.25 at zoom 10
    // writes "48.500000;2.250000;10".
    ini.writeString(
        kViewSection, kViewKey,
        QStringLiteral("%1;%2;%3").arg(Center.Latitude, 0, 'f', 6).arg(Center.Longitude, 0, 'f', 6).arg(Zoom));
}
