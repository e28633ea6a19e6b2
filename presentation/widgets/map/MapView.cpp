#include "MapView.h"

#include "BackgroundTask.h"
#include "ColourScale.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "MapDataScheme.h"
#include "MapMessage.h"
#include "MapSchemes.h"
#include "MapTrips.h"
#include "PreparedMap.h"
#include "TileSchemeHandler.h"
#include "TileSource.h"
#include "WorkerPriority.h"

#include <QColor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const QUrl kPageUrl(QStringLiteral("qrc:/brimfold/map/map.html"));
const QColor kBackground(0x1b, 0x1f, 0x24);

QJsonObject parseObject(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The page stays on the map: a followed link opens in the desktop's browser instead.
class MapWebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame)
            return true;
        if (url.scheme() == QLatin1String("qrc") && type != NavigationTypeLinkClicked)
            return true;
        if (type == NavigationTypeLinkClicked &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level == ErrorMessageLevel)
            qWarning("map page: %s (%s:%d)", qUtf8Printable(message), qUtf8Printable(source), line);
    }
};

} // namespace

// The object the page talks to over the web channel. Reports arrive as JSON text.
class MapBridge : public QObject {
    Q_OBJECT
public:
    MapBridge(std::function<QString(double, int)> title, QObject* parent) : QObject(parent), title_(std::move(title)) {}

    // The title of a marker the page shows, asked for when shown: the page holds no titles of light
    // points. generation is that of the page's markers; an older one gets an empty title.
    Q_INVOKABLE QString title(double generation, int index) const { return title_(generation, index); }

signals:
    // An update; the positions it names come from the data scheme.
    void apply(const QString& messageJson);
    void pageReady();
    void pageRendered(const QJsonObject& summary);
    void pageViewMoved(double lat, double lon, int zoom);
    void pageRowClicked(int row);

public slots:
    void ready() { emit pageReady(); }
    void rendered(const QString& json) { emit pageRendered(parseObject(json)); }
    void viewMoved(double lat, double lon, int zoom) { emit pageViewMoved(lat, lon, zoom); }
    void clicked(int row) { emit pageRowClicked(row); }

private:
    std::function<QString(double, int)> title_;
};

MapView::MapView(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    tiles_ = MapTileSettings::Defaults();
    // The tiles of the chosen map source, online ones kept in the data folder beside the settings.
    if (settings_)
        sources_ = MapSources::load(*settings_);
    tileHandler_ = new TileSchemeHandler(settings_ ? tileCacheFolder(settings_->fileName()) : QString(),
                                         settings_ ? sources_.cacheBytes : 0, this);
    connect(tileHandler_, &TileSchemeHandler::sourceReady, this, &MapView::setTileSettings);
    connect(tileHandler_, &TileSchemeHandler::tileNoteChanged, this, [this] {
        ++tileNoteRevision_;
        schedulePush();
    });
    if (settings_) {
        tileHandler_->setMaxTileBytes(sources_.maxTileBytes);
        setMapSource(sources_.Chosen());
        viewState_ = MapViewState::load(*settings_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    model_.setOnChanged([this] { schedulePush(); });
}

MapView::~MapView() {
    model_.setOnChanged({});
    if (settings_ && viewMoved_) {
        try {
            saveView();
        } catch (const Exception& e) {
            qWarning("map view not kept: %s", qUtf8Printable(e.message()));
        }
    }
    // The page must go before its profile.
    delete web_;
}

void MapView::saveView() {
    if (settings_)
        viewState_.save(*settings_);
}

void MapView::showTrips(std::shared_ptr<const TripReport> trips) {
    if (trips == trips_)
        return;
    trips_ = std::move(trips);
    chosenSegment_ = -1;
    ++tripsRevision_;
    push();
}

void MapView::chooseSegment(int segment) {
    chosenSegment_ = segment;
    ++tripsRevision_;
    push();
}

void MapView::ClearMap() {
    showTrips(nullptr);
    // A million markers with their titles and values take the window a tenth of a second to free: they
    // are freed beside it.
    struct Garbage {
        std::vector<Marker> markers;
        MarkerValues values;
        MarkerColouring colouring;
        std::unique_ptr<Prepared> prepared;
    };
    auto garbage = std::make_shared<Garbage>();
    garbage->markers = model_.releaseMap();
    garbage->values = std::move(values_);
    garbage->colouring = std::move(colouring_);
    garbage->prepared = std::move(prepared_);
    QThreadPool::globalInstance()->start([garbage = std::move(garbage)]() mutable {
        yieldToGuiThread();
        garbage.reset();
    });
    values_.clearAll();
    valuesGeneration_ = model_.markerGeneration();
    highlighted_.clear();
    ++highlightRevision_;
    recolour();
    emit colourColumnsChanged();
    push();
}

void MapView::UpdateMap(const LogTable& sg, const ColumnList& slHdr) {
    if (valuesGeneration_ != model_.markerGeneration()) { // markers were cleared on the model itself
        values_.clearAll();
        valuesGeneration_ = model_.markerGeneration();
    }
    model_.UpdateMap(sg, slHdr);
    // The values of the new markers, and of any the model got without a row (they have none).
    std::vector<int> rows;
    const auto& markers = model_.Markers();
    for (std::size_t i = values_.markerCount(); i < markers.size(); ++i)
        rows.push_back(markers[i].Row);
    values_.append(sg, rows);
    highlightFocus_ = false;
    ++highlightRevision_; // new markers may be of ringed rows
    recolour();
    emit colourColumnsChanged(); // a listener may choose the colouring before the page gets the markers
    push();
}

void MapView::takeMap(std::shared_ptr<PreparedMap> map) {
    if (!map)
        return;
    showTrips(map->trips);
    if (valuesGeneration_ != model_.markerGeneration()) {
        values_.clearAll();
        valuesGeneration_ = model_.markerGeneration();
    }
    const std::size_t first = model_.Markers().size();
    const std::size_t count = map->model.Markers().size();
    const bool alone = values_.markerCount() == 0 && first == 0;
    if (alone) {
        values_ = std::move(map->values);
    } else {
        std::vector<int> rows;
        for (const Marker& marker : map->model.Markers())
            rows.push_back(marker.Row);
        values_.append(map->table, rows);
    }
    model_.takeUpdate(std::move(map->model));
    prepared_ = std::make_unique<Prepared>();
    prepared_->markerGeneration = model_.markerGeneration();
    prepared_->firstMarker = first;
    prepared_->markerCount = count;
    prepared_->trackRevision = model_.polylineRevision();
    prepared_->block = std::move(map->block);
    prepared_->markers = map->markers;
    prepared_->track = map->track;
    if (alone) { // its colouring is of these markers alone
        prepared_->colouring = std::move(map->colouring);
        prepared_->steps = map->steps;
    }
    highlightFocus_ = false;
    ++highlightRevision_; // new markers may be of ringed rows
    recolour();
    emit colourColumnsChanged(); // a listener may choose the colouring before the page gets the markers
    push();
}

bool MapView::preparedFits(std::size_t first) const {
    return prepared_ && prepared_->markerGeneration == model_.markerGeneration() && prepared_->firstMarker == first &&
           prepared_->markerCount + first == model_.Markers().size();
}

void MapView::setColourColumn(const QString& column) {
    if (column == colourColumn_)
        return; // the colouring of the markers held is of this column already
    colourColumn_ = column;
    recolour();
    push();
}

void MapView::recolour() {
    // The colouring made on a worker thread, when it is of this column and of every marker held.
    const int index = colourColumn_.isEmpty() ? -1 : values_.indexOf(colourColumn_);
    const QString column = index < 0 ? QString() : values_.columns()[index];
    const std::uint64_t request = ++colourRequest_;
    colourFromPrepared_ = preparedFits(0) && prepared_->colouring.column == column;
    ++colourRevision_;
    if (colourFromPrepared_ || index < 0 || values_.markerCount() <= kSyncColourMarkers) {
        colouring_ = colourFromPrepared_ ? prepared_->colouring : colourMarkers(values_, colourColumn_);
        return;
    }
    // Many markers are coloured on a worker thread, which reads their values from the table's cells;
    // they are drawn alike until then.
    colouring_ = MarkerColouring();
    runInBackground<MarkerColouring>(
        this, [values = values_, column = colourColumn_] { return colourMarkers(values, column); },
        [this, request](MarkerColouring colouring) {
            if (request != colourRequest_)
                return; // another column, or other markers, meanwhile
            colouring_ = std::move(colouring);
            ++colourRevision_;
            push();
        });
}

void MapView::fitTrack() {
    const Bounds& track = model_.polyline().PathBounds();
    if (!track.Empty)
        model_.MapZoomTo(track);
}

void MapView::zoomTo(const Bounds& bounds) {
    if (!bounds.Empty)
        model_.MapZoomTo(bounds);
}

void MapView::highlightRows(const QList<int>& rows) {
    highlighted_ = rows;
    highlightFocus_ = true;
    ++highlightRevision_;
    push();
}

void MapView::onPointClicked(int row) {
    // The clicked point is ringed at once; the table, told by rowClicked, selects its row.
    highlighted_ = {row};
    highlightFocus_ = false;
    ++highlightRevision_;
    push();
    emit rowClicked(row);
}

void MapView::setTileSettings(const MapTileSettings& tiles) {
    tiles_ = tiles;
    sendInit_ = true;
    push();
}

void MapView::setMapSource(const MapSource& source) {
    tileHandler_->setSource(source);
}

void MapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startPageOnceButtonsAreUp();
}

// The browser's first page makes the window anew (it is drawn another way from then on). A mouse
// release still on its way to the old window would be lost, and the window would take the button for
// still down: no mouse move would reach the page (no title on hover) until the next click. So when a
// click on its tab shows the map, the page starts once the button is up.
void MapView::startPageOnceButtonsAreUp() {
    if (web_ || notice_)
        return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        QTimer::singleShot(20, this, [this] { startPageOnceButtonsAreUp(); });
        return;
    }
    ensurePage();
}

namespace {
// The browser refuses to start its sandbox as root and ends the whole program instead; the map then
// stays off unless the sandbox has been switched off on purpose.
bool browserCanStart() {
    if (::geteuid() != 0)
        return true;
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}
} // namespace

void MapView::ensurePage() {
    if (web_ || notice_)
        return;
    if (!browserCanStart()) {
        notice_ = new QLabel(tr("The map is not shown: its browser does not run as root. Run the program as an "
                                "ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to show it anyway."),
                             this);
        notice_->setWordWrap(true);
        notice_->setAlignment(Qt::AlignCenter);
        layout()->addWidget(notice_);
        return;
    }
    MapSchemes::registerSchemes();
    profile_ = std::make_unique<QWebEngineProfile>(); // off the record: nothing written to disk
    profile_->setHttpUserAgent(profile_->httpUserAgent() + QStringLiteral(" BrimfoldClient"));
    profile_->installUrlSchemeHandler(MapSchemes::kTiles, tileHandler_);
    data_ = std::make_unique<MapDataScheme>();
    profile_->installUrlSchemeHandler(MapSchemes::Data, data_.get());

    web_ = new QWebEngineView(this);
    web_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new MapWebPage(profile_.get(), web_);
    page->setBackgroundColor(kBackground);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true); // tiles for a local page
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    bridge_ = new MapBridge([this](double generation, int index) { return markerTitle(generation, index); }, page);
    channel_ = new QWebChannel(page);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page->setWebChannel(channel_);
    connect(bridge_, &MapBridge::pageReady, this, &MapView::onPageReady);
    connect(bridge_, &MapBridge::pageRendered, this, &MapView::onPageRendered);
    connect(bridge_, &MapBridge::pageViewMoved, this, &MapView::onViewMoved);
    connect(bridge_, &MapBridge::pageRowClicked, this, &MapView::onPointClicked);
    connect(
        page, &QWebEnginePage::renderProcessTerminated, this, [this] { onRenderProcessGone(); }, Qt::QueuedConnection);

    web_->setPage(page);
    layout()->addWidget(web_);
    page->load(kPageUrl);
}

void MapView::onPageReady() {
    pendingBlocks_.clear(); // a new page gets everything anew
    if (prepared_)
        prepared_->blockId = 0;
    data_->keepOnly({});
    pageReady_ = true;
    sendInit_ = true;
    sentMarkerGeneration_ = ~0ull;
    sentPolylineRevision_ = ~0ull;
    sentViewRevision_ = ~0ull;
    sentNoteRevision_ = ~0ull;
    sentTileNoteRevision_ = ~0ull;
    sentColourRevision_ = ~0ull;
    sentHighlightRevision_ = ~0ull;
    push();
    emit pageReady();
}

void MapView::onRenderProcessGone() {
    // Start the page again (a few times at most); once ready it gets the whole model.
    pageReady_ = false;
    if (web_ && ++restarts_ <= 3)
        web_->page()->load(kPageUrl);
}

void MapView::onViewMoved(double lat, double lon, int zoom) {
    viewState_.Center = {lat, lon};
    viewState_.Zoom = zoom;
    viewMoved_ = true;
}

void MapView::schedulePush() {
    if (pushScheduled_)
        return;
    pushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { push(); });
}

namespace {

// Where an array of a block is, for the page: the block's address and the array's offset.
void writeArray(MessageWriter& w, std::string_view name, const MapBlock::Array& at) {
    w.key(name);
    w.number(double(at.offset));
}

// The block an update's arrays are in, unless they are empty.
void writeBlock(MessageWriter& w, std::size_t count, std::uint64_t id) {
    if (count == 0)
        return;
    w.key("block");
    w.string(MapDataScheme::urlOf(id));
}

void writeScaleColours(MessageWriter& w, const MarkerColouring& colouring) {
    w.key("min");
    w.string(legendNumber(colouring.min));
    w.key("max");
    w.string(legendNumber(colouring.max));
    w.key("palette");
    w.open('[');
    for (const QString& colour : MarkerColouring::palette())
        w.string(colour);
    w.close(']');
    w.key("missing");
    w.string(ColourScale::Missing().Name());
}

// The markers to ring: those of the given rows, by their place in the marker list.
void writeHighlight(MessageWriter& w, const std::vector<Marker>& markers, QList<int> rows, bool focus) {
    std::sort(rows.begin(), rows.end());
    w.key("highlight");
    w.open('{');
    w.key("focus");
    w.boolean(focus);
    w.key("index");
    w.open('[');
    if (!rows.isEmpty()) {
        for (std::size_t i = 0; i < markers.size(); ++i)
            if (markers[i].Row >= 0 && std::binary_search(rows.begin(), rows.end(), markers[i].Row))
                w.number(double(i));
    }
    w.close(']');
    w.close('}');
}

void writeView(MessageWriter& w, const MapViewRequest& view) {
    w.key("view");
    w.open('{');
    w.key("kind");
    if (view.kind == MapViewRequest::Kind::PanTo) {
        w.string(QStringLiteral("pan"));
        w.key("lat");
        w.number(view.center.Latitude);
        w.key("lon");
        w.number(view.center.Longitude);
    } else {
        w.string(QStringLiteral("zoom"));
        w.key("south");
        w.number(view.bounds.SouthWest.Latitude);
        w.key("west");
        w.number(view.bounds.SouthWest.Longitude);
        w.key("north");
        w.number(view.bounds.NorthEast.Latitude);
        w.key("east");
        w.number(view.bounds.NorthEast.Longitude);
    }
    w.close('}');
}

void writeInit(MessageWriter& w, const MapTileSettings& tiles, const MapViewState& view, int iconLimit) {
    w.key("init");
    w.open('{');
    w.key("iconLimit");
    w.number(iconLimit);
    w.key("tiles");
    w.open('{');
    w.key("url");
    w.string(tiles.UrlTemplate);
    w.key("attribution");
    w.string(tiles.Attribution);
    w.key("apikey");
    w.string(tiles.ApiKey);
    w.key("note");
    w.string(tiles.Note);
    w.key("maxNativeZoom");
    w.number(tiles.MaxNativeZoom);
    w.close('}');
    w.key("view");
    w.open('{');
    w.key("lat");
    w.number(view.Center.Latitude);
    w.key("lon");
    w.number(view.Center.Longitude);
    w.key("zoom");
    w.number(view.Zoom);
    w.close('}');
    w.close('}');
}

} // namespace

std::uint64_t MapView::preparedBlockId() {
    if (prepared_->blockId == 0) {
        prepared_->blockId = data_->newId();
        data_->put(prepared_->blockId, prepared_->block.bytes());
    }
    return prepared_->blockId;
}

// The markers from first on: their positions and rows from the prepared block where it holds them,
// else from the update's own block; their titles too while they are few enough for icons, which show
// their titles without asking.
void MapView::writeMarkers(MessageWriter& w, MapBlock& block, std::uint64_t blockId, std::size_t first) {
    const auto& markers = model_.Markers();
    const bool fromPrepared = preparedFits(first);
    const MapBlock::Markers at = fromPrepared ? prepared_->markers : block.addMarkers(markers, first);
    w.key("markers");
    w.open('{');
    w.key("clear");
    w.boolean(first == 0);
    w.key("generation");
    w.number(double(model_.markerGeneration()));
    w.key("count");
    w.number(double(at.lat.count));
    writeBlock(w, at.lat.count, fromPrepared ? preparedBlockId() : blockId);
    writeArray(w, "lat", at.lat);
    writeArray(w, "lon", at.lon);
    writeArray(w, "row", at.row);
    if (markers.size() <= std::size_t(kIconMarkerLimit)) {
        w.key("title");
        w.open('[');
        for (std::size_t i = first; i < markers.size(); ++i)
            w.string(model_.titleOf(i));
        w.close(']');
    }
    w.close('}');
}

void MapView::writeTrack(MessageWriter& w, MapBlock& block, std::uint64_t blockId) {
    const bool fromPrepared = prepared_ && prepared_->trackRevision == model_.polylineRevision();
    const MapBlock::Track at = fromPrepared ? prepared_->track : block.addTrack(model_.shownPath());
    w.key("track");
    w.open('{');
    w.key("count");
    w.number(double(at.lat.count));
    writeBlock(w, at.lat.count, fromPrepared ? preparedBlockId() : blockId);
    writeArray(w, "lat", at.lat);
    writeArray(w, "lon", at.lon);
    w.key("width");
    w.number(model_.polyline().Width);
    w.key("zIndex");
    w.number(model_.polyline().Zindex);
    w.close('}');
}

// The colouring: the scale's colours once, then one step per marker (-1 for grey) in the block.
void MapView::writeColour(MessageWriter& w, MapBlock& block, std::uint64_t blockId) {
    w.key("colour");
    w.open('{');
    w.key("column");
    w.string(colouring_.column);
    if (colouring_.active()) {
        const std::size_t markers = model_.Markers().size();
        const bool fromPrepared = colourFromPrepared_ && preparedFits(0);
        const MapBlock::Array at = fromPrepared ? prepared_->steps : block.addColourSteps(colouring_.steps, markers);
        writeScaleColours(w, colouring_);
        w.key("count");
        w.number(double(at.count));
        writeBlock(w, at.count, fromPrepared ? preparedBlockId() : blockId);
        writeArray(w, "steps", at);
    }
    w.close('}');
}

void MapView::push() {
    pushScheduled_ = false;
    if (!pageReady_ || !bridge_)
        return; // the page gets the whole model once it is ready

    MessageWriter w;
    MapBlock block; // what the prepared block does not hold
    const std::uint64_t blockId = data_->newId();
    const auto& markers = model_.Markers();
    w.open('{');
    bool any = false;
    if (sendInit_) {
        writeInit(w, tiles_, viewState_, kIconMarkerLimit);
        sendInit_ = false;
        any = true;
    }
    if (model_.markerGeneration() != sentMarkerGeneration_ || markers.size() > sentMarkers_) {
        writeMarkers(w, block, blockId, model_.markerGeneration() != sentMarkerGeneration_ ? 0 : sentMarkers_);
        sentMarkerGeneration_ = model_.markerGeneration();
        sentMarkers_ = markers.size();
        any = true;
    }
    if (model_.polylineRevision() != sentPolylineRevision_) {
        writeTrack(w, block, blockId);
        sentPolylineRevision_ = model_.polylineRevision();
        any = true;
    }
    if (model_.viewRevision() != sentViewRevision_) {
        if (model_.viewRequest().kind != MapViewRequest::Kind::None) {
            writeView(w, model_.viewRequest());
            any = true;
        }
        sentViewRevision_ = model_.viewRevision();
    }
    if (colourRevision_ != sentColourRevision_) {
        writeColour(w, block, blockId);
        sentColourRevision_ = colourRevision_;
        any = true;
    }
    if (tripsRevision_ != sentTripsRevision_) {
        writeTrips(w, trips_.get(), chosenSegment_);
        sentTripsRevision_ = tripsRevision_;
        any = true;
    }
    if (highlightRevision_ != sentHighlightRevision_) {
        writeHighlight(w, markers, highlighted_, highlightFocus_);
        sentHighlightRevision_ = highlightRevision_;
        highlightFocus_ = false;
        any = true;
    }
    if (model_.noteRevision() != sentNoteRevision_ || tileNoteRevision_ != sentTileNoteRevision_) {
        // The reply's note, and below it why tiles were left out.
        QStringList notes{model_.Note(), tileHandler_->tileNote()};
        notes.removeAll(QString());
        w.key("note");
        w.string(notes.join(QLatin1Char('\n')));
        sentNoteRevision_ = model_.noteRevision();
        sentTileNoteRevision_ = tileNoteRevision_;
        any = true;
    }
    if (!any)
        return;
    w.key("seq");
    w.number(double(++sequence_));
    w.close('}');
    if (!block.Empty()) {
        data_->put(blockId, block.bytes());
        pendingBlocks_.emplace_back(sequence_, blockId);
    }
    if (prepared_ && prepared_->blockId != 0)
        pendingBlocks_.emplace_back(sequence_, prepared_->blockId);
    const std::string text = w.takeUtf8();
    emit bridge_->apply(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

bool MapView::sending() const {
    return data_ && data_->waiting();
}

// Once the page has drawn an update it has fetched its blocks: only those of later updates, and the
// prepared one, which a new page would be sent again, stay.
void MapView::onPageRendered(const QJsonObject& summary) {
    const auto seq = std::uint64_t(summary.value(QStringLiteral("seq")).toDouble());
    while (!pendingBlocks_.empty() && pendingBlocks_.front().first <= seq)
        pendingBlocks_.pop_front();
    std::set<std::uint64_t> keep;
    for (const auto& pending : pendingBlocks_)
        keep.insert(pending.second);
    if (prepared_ && prepared_->blockId != 0)
        keep.insert(prepared_->blockId);
    data_->keepOnly(keep);
    emit rendered(summary);
}

QString MapView::markerTitle(double generation, int index) const {
    const auto& markers = model_.Markers();
    if (std::uint64_t(generation) != model_.markerGeneration() || index < 0 || std::size_t(index) >= markers.size())
        return {};
    return model_.titleOf(std::size_t(index));
}

#include "MapView.moc"
