#include "MapView.h"

#include "ColourScale.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "MapMessage.h"
#include "MapSchemes.h"
#include "PreparedMap.h"
#include "TileSchemeHandler.h"
#include "TileSource.h"

#include <QColor>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const QUrl PageUrl(QStringLiteral("qrc:/brimfold/map/map.html"));
const QColor Background(0x1b, 0x1f, 0x24);

QJsonObject ParseObject(const QString& json) {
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
    using QObject::QObject;

signals:
    void apply(const QString& messageJson);
    // A part of a long message; the page keeps it until apply brings the rest.
    void applyPart(const QString& part);
    // The parts sent so far are of a message that will not be finished.
    void discardParts();
    void reportRequested();
    void pageReady();
    void pageRendered(const QJsonObject& summary);
    void pageReported(const QJsonObject& detail);
    void pageViewMoved(double lat, double lon, int zoom);
    void pageRowClicked(int row);

public slots:
    void ready() { emit pageReady(); }
    void rendered(const QString& json) { emit pageRendered(ParseObject(json)); }
    void reported(const QString& json) { emit pageReported(ParseObject(json)); }
    void viewMoved(double lat, double lon, int zoom) { emit pageViewMoved(lat, lon, zoom); }
    void clicked(int row) { emit pageRowClicked(row); }
};

MapView::MapView(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    tiles_ = MapTileSettings::Defaults();
    // The tiles of the chosen map source, online ones kept in the data folder beside the settings.
    const MapSources sources = settings_ ? MapSources::Load(*settings_) : MapSources();
    tileHandler_ = new TileSchemeHandler(settings_ ? TileCacheFolder(settings_->fileName()) : QString(),
                                         settings_ ? sources.cacheBytes : 0, this);
    connect(tileHandler_, &TileSchemeHandler::sourceReady, this, &MapView::setTileSettings);
    if (settings_) {
        setMapSource(sources.Chosen());
        viewState_ = MapViewState::Load(*settings_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Background);
    setPalette(p);
    model_.SetOnChanged([this] { schedulePush(); });
}

MapView::~MapView() {
    model_.SetOnChanged({});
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
        viewState_.Save(*settings_);
}

void MapView::ClearMap() {
    prepared_.reset();
    discardOutgoing();
    model_.ClearMap();
    values_.Clear();
    valuesGeneration_ = model_.MarkerGeneration();
    highlighted_.clear();
    ++highlightRevision_;
    recolour();
    emit colourColumnsChanged();
    push();
}

void MapView::UpdateMap(const LogTable& sg, const ColumnList& slHdr) {
    if (valuesGeneration_ != model_.MarkerGeneration()) { // markers were cleared on the model itself
        values_.Clear();
        valuesGeneration_ = model_.MarkerGeneration();
    }
    model_.UpdateMap(sg, slHdr);
    // The values of the new markers, and of any the model got without a row (they have none).
    std::vector<int> rows;
    const auto& markers = model_.Markers();
    for (std::size_t i = values_.MarkerCount(); i < markers.size(); ++i)
        rows.push_back(markers[i].Row);
    values_.Append(sg, rows);
    highlightFocus_ = false;
    ++highlightRevision_; // new markers may be of ringed rows
    recolour();
    emit colourColumnsChanged(); // a listener may choose the colouring before the page gets the markers
    push();
}

void MapView::TakeMap(std::shared_ptr<PreparedMap> map) {
    if (!map)
        return;
    if (valuesGeneration_ != model_.MarkerGeneration()) {
        values_.Clear();
        valuesGeneration_ = model_.MarkerGeneration();
    }
    const std::size_t first = model_.Markers().size();
    const std::size_t count = map->model.Markers().size();
    if (values_.MarkerCount() == 0 && first == 0) {
        values_ = std::move(map->values);
    } else {
        std::vector<int> rows;
        for (const Marker& marker : map->model.Markers())
            rows.push_back(marker.Row);
        values_.Append(*map->table, rows);
    }
    model_.TakeUpdate(std::move(map->model));
    prepared_ = std::make_unique<PreparedMessage>();
    prepared_->markerGeneration = model_.MarkerGeneration();
    prepared_->firstMarker = first;
    prepared_->markerCount = count;
    prepared_->markerArrays = std::move(map->markerArrays);
    prepared_->trackRevision = model_.PolylineRevision();
    prepared_->trackArrays = std::move(map->trackArrays);
    highlightFocus_ = false;
    ++highlightRevision_; // new markers may be of ringed rows
    recolour();
    emit colourColumnsChanged(); // a listener may choose the colouring before the page gets the markers
    push();
}

const std::string* MapView::preparedMarkers(std::size_t first) const {
    const bool fits = prepared_ && prepared_->markerGeneration == model_.MarkerGeneration() &&
                      prepared_->firstMarker == first && prepared_->markerCount + first == model_.Markers().size();
    return fits ? &prepared_->markerArrays : nullptr;
}

void MapView::setColourColumn(const QString& column) {
    colourColumn_ = column;
    recolour();
    push();
}

void MapView::recolour() {
    colouring_ = ColourMarkers(values_, colourColumn_);
    ++colourRevision_;
}

void MapView::fitTrack() {
    const Bounds& track = model_.Polyline().PathBounds();
    if (!track.Empty)
        model_.MapZoomTo(track);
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
    ensurePage();
}

namespace {
// The browser refuses to start its sandbox as root and ends the whole program instead; the map then
// stays off unless the sandbox has been switched off on purpose.
bool BrowserCanStart() {
    if (::geteuid() != 0)
        return true;
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}
} // namespace

void MapView::ensurePage() {
    if (web_ || notice_)
        return;
    if (!BrowserCanStart()) {
        notice_ = new QLabel(tr("The map is not shown: its browser does not run as root. Run the program as an "
                                "ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to show it anyway."),
                             this);
        notice_->setWordWrap(true);
        notice_->setAlignment(Qt::AlignCenter);
        layout()->addWidget(notice_);
        return;
    }
    MapSchemes::Register();
    profile_ = std::make_unique<QWebEngineProfile>(); // off the record: nothing written to disk
    profile_->setHttpUserAgent(profile_->httpUserAgent() + QStringLiteral(" BrimfoldClient"));
    profile_->installUrlSchemeHandler(MapSchemes::Tiles, tileHandler_);

    web_ = new QWebEngineView(this);
    web_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new MapWebPage(profile_.get(), web_);
    page->setBackgroundColor(Background);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true); // tiles for a local page
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    bridge_ = new MapBridge(page);
    channel_ = new QWebChannel(page);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page->setWebChannel(channel_);
    connect(bridge_, &MapBridge::pageReady, this, &MapView::onPageReady);
    connect(bridge_, &MapBridge::pageRendered, this, &MapView::rendered);
    connect(bridge_, &MapBridge::pageReported, this, &MapView::reported);
    connect(bridge_, &MapBridge::pageViewMoved, this, &MapView::onViewMoved);
    connect(bridge_, &MapBridge::pageRowClicked, this, &MapView::onPointClicked);
    connect(
        page, &QWebEnginePage::renderProcessTerminated, this, [this] { onRenderProcessGone(); }, Qt::QueuedConnection);

    web_->setPage(page);
    layout()->addWidget(web_);
    page->load(PageUrl);
}

void MapView::onPageReady() {
    outgoing_.clear(); // a new page knows nothing of parts sent to the old one
    ++outgoingGeneration_;
    pageReady_ = true;
    sendInit_ = true;
    sentMarkerGeneration_ = ~0ull;
    sentPolylineRevision_ = ~0ull;
    sentViewRevision_ = ~0ull;
    sentNoteRevision_ = ~0ull;
    sentColourRevision_ = ~0ull;
    sentHighlightRevision_ = ~0ull;
    push();
    emit pageReady();
}

void MapView::onRenderProcessGone() {
    // Start the page again (a few times at most); once ready it gets the whole model.
    pageReady_ = false;
    if (web_ && ++restarts_ <= 3)
        web_->page()->load(PageUrl);
}

void MapView::onViewMoved(double lat, double lon, int zoom) {
    viewState_.Center = {lat, lon};
    viewState_.Zoom = zoom;
    viewMoved_ = true;
}

void MapView::requestReport() {
    if (bridge_ && pageReady_)
        emit bridge_->reportRequested();
}

void MapView::schedulePush() {
    if (pushScheduled_)
        return;
    pushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { push(); });
}

namespace {

// The markers from first on; the arrays written beside the window when they are those.
void WriteMarkers(MessageWriter& w, const std::vector<Marker>& markers, std::size_t first, bool clear,
                  const std::string* prepared) {
    w.key("markers");
    w.open('{');
    w.key("clear");
    w.boolean(clear);
    if (prepared)
        w.raw(*prepared);
    else
        WriteMarkerArrays(w, markers, first);
    w.close('}');
}

// The colouring: the scale's colours once, then one step per marker (-1 for grey), so each point adds
// only a small number to the message.
void WriteColour(MessageWriter& w, const MarkerColouring& colouring, std::size_t markers) {
    w.key("colour");
    w.open('{');
    w.key("column");
    w.string(colouring.column);
    if (colouring.Active()) {
        w.key("min");
        w.string(LegendNumber(colouring.min));
        w.key("max");
        w.string(LegendNumber(colouring.max));
        w.key("palette");
        w.open('[');
        for (const QString& colour : MarkerColouring::Palette())
            w.string(colour);
        w.close(']');
        w.key("missing");
        w.string(ColourScale::Missing().Name());
        w.key("steps");
        w.open('[');
        for (std::size_t i = 0; i < markers; ++i)
            w.number(i < colouring.steps.size() ? colouring.steps[i] : MarkerColouring::NoValue);
        w.close(']');
    }
    w.close('}');
}

// The markers to ring: those of the given rows, by their place in the marker list.
void WriteHighlight(MessageWriter& w, const std::vector<Marker>& markers, QList<int> rows, bool focus) {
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

void WriteTrack(MessageWriter& w, const MapModel& model, const std::string* prepared) {
    w.key("track");
    w.open('{');
    if (prepared)
        w.raw(*prepared);
    else
        WriteTrackArrays(w, model.ShownPath());
    w.key("width");
    w.number(model.Polyline().Width);
    w.key("zIndex");
    w.number(model.Polyline().Zindex);
    w.close('}');
}

void WriteView(MessageWriter& w, const MapViewRequest& view) {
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

void WriteInit(MessageWriter& w, const MapTileSettings& tiles, const MapViewState& view, int iconLimit) {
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

void MapView::push() {
    pushScheduled_ = false;
    if (!pageReady_ || !bridge_)
        return; // the page gets the whole model once it is ready

    MessageWriter w;
    const auto& markers = model_.Markers();
    const bool bulk = model_.MarkerGeneration() != sentMarkerGeneration_ || markers.size() > sentMarkers_ ||
                      model_.PolylineRevision() != sentPolylineRevision_;
    if (bulk && prepared_)
        w.reserve(4096 + markers.size() * 8 + prepared_->markerArrays.size() + prepared_->trackArrays.size());
    w.open('{');
    bool any = false;
    if (sendInit_) {
        WriteInit(w, tiles_, viewState_, IconMarkerLimit);
        sendInit_ = false;
        any = true;
    }
    if (model_.MarkerGeneration() != sentMarkerGeneration_) {
        WriteMarkers(w, markers, 0, true, preparedMarkers(0));
        sentMarkerGeneration_ = model_.MarkerGeneration();
        sentMarkers_ = markers.size();
        any = true;
    } else if (markers.size() > sentMarkers_) {
        WriteMarkers(w, markers, sentMarkers_, false, preparedMarkers(sentMarkers_));
        sentMarkers_ = markers.size();
        any = true;
    }
    if (model_.PolylineRevision() != sentPolylineRevision_) {
        WriteTrack(w, model_,
                   prepared_ && prepared_->trackRevision == model_.PolylineRevision() ? &prepared_->trackArrays
                                                                                      : nullptr);
        sentPolylineRevision_ = model_.PolylineRevision();
        any = true;
    }
    if (model_.ViewRevision() != sentViewRevision_) {
        if (model_.ViewRequest().kind != MapViewRequest::Kind::None) {
            WriteView(w, model_.ViewRequest());
            any = true;
        }
        sentViewRevision_ = model_.ViewRevision();
    }
    if (colourRevision_ != sentColourRevision_) {
        WriteColour(w, colouring_, markers.size());
        sentColourRevision_ = colourRevision_;
        any = true;
    }
    if (highlightRevision_ != sentHighlightRevision_) {
        WriteHighlight(w, markers, highlighted_, highlightFocus_);
        sentHighlightRevision_ = highlightRevision_;
        highlightFocus_ = false;
        any = true;
    }
    if (model_.NoteRevision() != sentNoteRevision_) {
        w.key("note");
        w.string(model_.Note());
        sentNoteRevision_ = model_.NoteRevision();
        any = true;
    }
    if (!any)
        return;
    w.key("seq");
    w.number(double(++sequence_));
    w.close('}');
    send(w.takeUtf8());
}

// A long message goes in parts, one per turn of the event loop: handing several megabytes to the web
// channel at once would keep the window for a second. The page joins them before it reads the
// message, so it draws the update once, as it would have from one message.
void MapView::send(std::string message) {
    if (outgoing_.empty() && message.size() <= MessagePartBytes) {
        emit bridge_->apply(QString::fromUtf8(message.data(), qsizetype(message.size())));
        return;
    }
    outgoing_.push_back(Outgoing{std::move(message), 0});
    if (outgoing_.size() == 1)
        scheduleSendPart();
}

void MapView::scheduleSendPart() {
    QTimer::singleShot(0, this, [this, generation = outgoingGeneration_] {
        if (generation == outgoingGeneration_)
            sendPart();
    });
}

void MapView::sendPart() {
    if (outgoing_.empty() || !bridge_)
        return;
    Outgoing& out = outgoing_.front();
    std::size_t end = std::min(out.message.size(), out.sent + MessagePartBytes);
    // A part ends between two characters, never inside one's UTF-8 bytes.
    while (end < out.message.size() && (static_cast<unsigned char>(out.message[end]) & 0xC0) == 0x80)
        --end;
    const QString part = QString::fromUtf8(out.message.data() + out.sent, qsizetype(end - out.sent));
    out.sent = end;
    if (end < out.message.size()) {
        emit bridge_->applyPart(part);
    } else {
        outgoing_.pop_front();
        emit bridge_->apply(part);
    }
    if (!outgoing_.empty())
        scheduleSendPart();
}

// A message still on its way is dropped, and with it everything the page was to learn from it: the
// next message tells the whole model again.
void MapView::discardOutgoing() {
    if (outgoing_.empty())
        return;
    const bool started = outgoing_.front().sent > 0;
    outgoing_.clear();
    ++outgoingGeneration_;
    if (started && bridge_)
        emit bridge_->discardParts();
    sendInit_ = true;
    sentMarkerGeneration_ = ~0ull;
    sentPolylineRevision_ = ~0ull;
    sentViewRevision_ = ~0ull;
    sentNoteRevision_ = ~0ull;
    sentColourRevision_ = ~0ull;
    sentHighlightRevision_ = ~0ull;
}

#include "MapView.moc"
