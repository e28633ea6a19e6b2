#pragma once

#include "MapMessage.h"
#include "MapModel.h"
#include "MarkerColours.h"
#include "TileSource.h"
#include "Trips.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class ColumnList;
class IniFile;
class LogTable;
class MapBridge;
class MapDataScheme;
struct PreparedMap;
class QLabel;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class TileSchemeHandler;
struct MapSource;

// The map page: a browser view showing the map model with Leaflet (markers, the track line, the view).
// The browser starts at the first show (once no mouse button is down), or at ensurePage(); changes
// made before its page is ready
// are kept in the model and shown once it is. Without tiles (no network, no source configured) the
// markers and the track still show, on a plain dark background with a small note.
class MapView : public QWidget {
    Q_OBJECT
public:
    // Up to this many markers each get the default marker icon; more are drawn as light canvas points,
    // still showing their titles on hover.
    static constexpr int kIconMarkerLimit = 500;

    // settings: where the tile source is read and the view kept ("MapBounds"); nullptr keeps nothing.
    explicit MapView(IniFile* settings = nullptr, QWidget* parent = nullptr);
    ~MapView() override;

    MapModel& model() { return model_; }
    const MapModel& model() const { return model_; }

    void ClearMap();
    void UpdateMap(const LogTable& sg, const ColumnList& slHdr);
    // Shows a reply plotted on a worker thread (prepareMap) as UpdateMap would show its table.
    void takeMap(std::shared_ptr<PreparedMap> map);

    // The numeric columns of the plotted rows, which the markers can be coloured by.
    QStringList colourColumns() const { return values_.columns(); }
    // Colours the markers and points by a column of colourColumns() from its minimum (dark) to its
    // maximum (light), a marker without a value grey, and shows a legend; an empty name (the default)
    // draws them all alike. The choice stays for later replies that have the column.
    void setColourColumn(const QString& column);
    const QString& colourColumn() const { return colourColumn_; }
    // The colouring as drawn now (inactive when the column is not among colourColumns()).
    const MarkerColouring& colouring() const { return colouring_; }
    // Zooms to the whole track.
    void fitTrack();
    // The stops of the reply, each marked with a parking sign and its duration; and the trip chosen on
    // the Trips page (an index into its segments, -1 for none), drawn above the rest of the track.
    void showTrips(std::shared_ptr<const TripReport> trips);
    void chooseSegment(int segment);
    std::shared_ptr<const TripReport> trips() const { return trips_; }
    // Shows these bounds (a trip or a stop chosen elsewhere).
    void zoomTo(const Bounds& bounds);

    // Rings the markers or points of these table rows and draws them above the others; rows without
    // a position are passed over. When none of them is in view, the map moves to them. An empty list
    // removes the rings; ClearMap does too.
    void highlightRows(const QList<int>& rows);
    const QList<int>& highlightedRows() const { return highlighted_; }

    // Replaces the tile source (also after the page is up).
    void setTileSettings(const MapTileSettings& tiles);
    // Shows the tiles of a map source (online through the tile cache, a local file or folder); the
    // page gets them once a local file has been opened on a worker thread.
    void setMapSource(const MapSource& source);
    const MapTileSettings& tileSettings() const { return tiles_; }
    // Serves the page its local and cached tiles; also empties the tile cache.
    TileSchemeHandler* tileHandler() const { return tileHandler_; }
    // The map sources of the settings, as read when the view was made.
    const MapSources& mapSources() const { return sources_; }
    // The view as last seen on the page, or as read from the settings.
    const MapViewState& viewState() const { return viewState_; }
    // Writes the view to the settings (also done when the view is destroyed); throws EIniFileError.
    void saveView();

    // Starts the browser now instead of at the first show.
    void ensurePage();
    bool isPageReady() const { return pageReady_; }
    // The number of the last update sent to the page (rendered() reports it back once drawn).
    std::uint64_t sentSequence() const { return sequence_; }
    // Whether the page has still to fetch the block of positions of an update sent to it.
    bool sending() const;
    QWebEngineView* webView() const { return web_; }

signals:
    void pageReady();
    // After each update is drawn: {"seq", "markers", "track", "mode", "note" (all the page's notes, one
    // a line), "tip", "view": {south, west, north, east, lat, lon, zoom}, "highlighted" (the number of
    // ringed markers), "highlightMs" (the page's time for the last change of the rings)}.
    void rendered(const QJsonObject& summary);
    // The user clicked the marker or point of this table row.
    void rowClicked(int row);
    // The columns the markers can be coloured by changed (a new reply, or a cleared map).
    void colourColumnsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startPageOnceButtonsAreUp();
    void schedulePush();
    void push();
    void onPageReady();
    void onPageRendered(const QJsonObject& summary);
    QString markerTitle(double generation, int index) const;
    void onViewMoved(double lat, double lon, int zoom);
    void onRenderProcessGone();
    void onPointClicked(int row);
    void recolour();
    // Whether the map taken over last still holds the markers from first to the end.
    bool preparedFits(std::size_t first) const;
    // The markers from first on, from the prepared block where it holds them.
    void writeMarkers(MessageWriter& w, MapBlock& block, std::uint64_t blockId, std::size_t first);
    void writeTrack(MessageWriter& w, MapBlock& block, std::uint64_t blockId);
    void writeColour(MessageWriter& w, MapBlock& block, std::uint64_t blockId);
    std::uint64_t preparedBlockId();

    MapModel model_;
    IniFile* settings_;
    MapTileSettings tiles_;
    MapViewState viewState_;
    bool viewMoved_ = false;
    MarkerValues values_;
    std::uint64_t valuesGeneration_ = 0;
    QString colourColumn_;
    MarkerColouring colouring_;
    std::uint64_t colourRevision_ = 0;
    // Up to this many markers are coloured on the GUI thread; more on a worker thread.
    static constexpr std::size_t kSyncColourMarkers = 100'000;
    std::uint64_t colourRequest_ = 0; // counts the colourings asked for; an older one that ends is dropped
    QList<int> highlighted_;
    bool highlightFocus_ = false; // move the view to the rings when none is in view
    std::uint64_t highlightRevision_ = 0;
    std::shared_ptr<const TripReport> trips_;
    int chosenSegment_ = -1;
    std::uint64_t tripsRevision_ = 0;
    std::uint64_t sentTripsRevision_ = 0;

    MapSources sources_;
    TileSchemeHandler* tileHandler_ = nullptr; // child; outlives the profile
    std::unique_ptr<MapDataScheme> data_;      // outlives the profile that uses it
    std::unique_ptr<QWebEngineProfile> profile_;
    QWebEngineView* web_ = nullptr; // child; deleted before the profile
    QLabel* notice_ = nullptr;      // instead of the browser where it cannot start
    int restarts_ = 0;
    MapBridge* bridge_ = nullptr;
    QWebChannel* channel_ = nullptr;
    bool pageReady_ = false;
    bool pushScheduled_ = false;
    bool sendInit_ = true;
    std::uint64_t sequence_ = 0;

    // The last map taken over, while it still tells what the model holds: its block is sent instead of
    // one written on this thread.
    struct Prepared {
        std::uint64_t markerGeneration = 0;
        std::size_t firstMarker = 0;
        std::size_t markerCount = 0;
        std::uint64_t trackRevision = 0;
        MapBlock block;
        MapBlock::Markers markers;
        MapBlock::Track track;
        MarkerColouring colouring;
        MapBlock::Array steps;
        std::uint64_t blockId = 0; // 0 until sent
    };
    std::unique_ptr<Prepared> prepared_;
    bool colourFromPrepared_ = false; // colouring_ is prepared_'s
    // The blocks of updates the page has not reported drawn, by the update's number.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> pendingBlocks_;

    // What the page has been sent.
    std::uint64_t sentMarkerGeneration_ = ~0ull;
    std::size_t sentMarkers_ = 0;
    std::uint64_t sentPolylineRevision_ = ~0ull;
    std::uint64_t sentViewRevision_ = ~0ull;
    std::uint64_t sentNoteRevision_ = ~0ull;
    std::uint64_t tileNoteRevision_ = 0; // of the tile handler's note
    std::uint64_t sentTileNoteRevision_ = ~0ull;
    std::uint64_t sentColourRevision_ = ~0ull;
    std::uint64_t sentHighlightRevision_ = ~0ull;
};
