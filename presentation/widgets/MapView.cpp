/*
 * Keeps a web page that draws the map in step with a map model. A model change only schedules a
 * push on the event loop, and push sends one JSON message through the bridge's apply signal over a
 * web channel. That message holds only what changed since the last one: init settings, markers
 * (whole or just the new tail), the track and a view request, tagged with a rising sequence
 * number. The page is built on first show. Its ready call marks everything unsent, and a lost
 * render process reloads it. View moves reported by the page are written to the settings when the
 * view is destroyed.
 */
#include "MapView.h"

#include "Exceptions.h"
#include "IniFile.h"

#include <QColor>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

const QUrl PageUrl(QStringLiteral("qrc:/brimfold/map/map.html"));
const QColor Background(0x1b, 0x1f, 0x24);

// Text that is not a JSON object yields an empty object rather than an error.
QJsonObject ParseObject(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// The page stays on the map: a followed link opens in the desktop's browser instead.
class MapPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Subframes navigate freely. The main frame loads only qrc pages not reached by a link click.
    // A clicked http or https link opens in the desktop's browser, and every other main-frame
    // navigation is refused, including a clicked qrc link.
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
    // Only errors are logged; warnings and info from the page are dropped.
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
    // Sent to the page: the change message it applies, and a request for a report.
    void apply(const QJsonObject& message);
    void reportRequested();
    void pageReady();
    void pageRendered(const QJsonObject& summary);
    void pageReported(const QJsonObject& detail);
    void pageViewMoved(double lat, double lon, int zoom);

public slots:
    // Called by the page's script. JSON text is parsed here so that listeners get objects.
    void ready() { emit pageReady(); }
    void rendered(const QString& json) { emit pageRendered(ParseObject(json)); }
    void reported(const QString& json) { emit pageReported(ParseObject(json)); }
    void viewMoved(double lat, double lon, int zoom) { emit pageViewMoved(lat, lon, zoom); }
};

// Without settings the tiles are the defaults and the view state keeps its initial value. A model
// change calls schedulePush rather than push, so several changes in one event loop turn go out as
// one message.
MapView::MapView(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    tiles_ = settings_ ? TMapTileSettings::Load(*settings_) : TMapTileSettings::Defaults();
    if (settings_)
        viewState_ = TMapViewState::Load(*settings_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Background);
    setPalette(p);
    model_.SetOnChanged([this] { schedulePush(); });
}

// The callback is cleared first so the model cannot reach a view being torn down. The view is
// saved only if the page moved it, and a failed save is only logged because a destructor must not
// throw.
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
    model_.ClearMap();
    push();
}

void MapView::UpdateMap(const LogTable& sg, const ColumnList& slHdr) {
    model_.UpdateMap(sg, slHdr);
    push();
}

// New tiles go out in a fresh init block on this push.
void MapView::setTileSettings(const TMapTileSettings& tiles) {
    tiles_ = tiles;
    sendInit_ = true;
    push();
}

void MapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensurePage();
}

// Runs once, on first show. The bridge and channel are children of the page and go with it. The
// termination handler is queued so that the reload happens after the page's own signal has
// returned.
void MapView::ensurePage() {
    if (web_)
        return;
    profile_ = std::make_unique<QWebEngineProfile>(); // off the record: nothing written to disk
    profile_->setHttpUserAgent(profile_->httpUserAgent() + QStringLiteral(" BrimfoldClient"));

    web_ = new QWebEngineView(this);
    web_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new MapPage(profile_.get(), web_);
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
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { onRenderProcessGone(); },
            Qt::QueuedConnection);

    web_->setPage(page);
    layout()->addWidget(web_);
    page->load(PageUrl);
}

// Resetting the sent counters makes the next push treat markers, track and view as never sent. A
// reloaded page therefore gets the whole model.
void MapView::onPageReady() {
    pageReady_ = true;
    sendInit_ = true;
    sentMarkerGeneration_ = ~0ull;
    sentPolylineRevision_ = ~0ull;
    sentViewRevision_ = ~0ull;
    push();
    emit pageReady();
}

void MapView::onRenderProcessGone() {
    // Start the page again; once ready it gets the whole model.
    pageReady_ = false;
    if (web_)
        web_->page()->load(PageUrl);
}

// Only recorded here; the state is written by saveView in the destructor.
void MapView::onViewMoved(double lat, double lon, int zoom) {
    viewState_.Center = {lat, lon};
    viewState_.Zoom = zoom;
    viewMoved_ = true;
}

// Ignored until the page is ready.
void MapView::requestReport() {
    if (bridge_ && pageReady_)
        emit bridge_->reportRequested();
}

// At most one push is queued; push clears the flag when it runs.
void MapView::schedulePush() {
    if (pushScheduled_)
        return;
    pushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { push(); });
}

namespace {

// Markers from index first onward, as parallel arrays. Example: with 10 sent and 13 now, first=10
// gives three entries. clear tells the page to drop the markers it has.
QJsonObject MarkersMessage(const std::vector<TMarker>& markers, std::size_t first, bool clear) {
    QJsonArray lat, lon, title;
    for (std::size_t i = first; i < markers.size(); ++i) {
        lat.append(markers[i].Latitude);
        lon.append(markers[i].Longitude);
        title.append(markers[i].Title);
    }
    return {{QStringLiteral("clear"), clear},
            {QStringLiteral("lat"), lat},
            {QStringLiteral("lon"), lon},
            {QStringLiteral("title"), title}};
}

// The track as parallel coordinate arrays taken from ShownPath, with the polyline's width and
// z-index.
QJsonObject TrackMessage(const TMapModel& model) {
    QJsonArray lat, lon;
    for (const TLatLng& p : model.ShownPath()) {
        lat.append(p.Latitude);
        lon.append(p.Longitude);
    }
    return {{QStringLiteral("lat"), lat},
            {QStringLiteral("lon"), lon},
            {QStringLiteral("width"), model.Polyline().Width},
            {QStringLiteral("zIndex"), model.Polyline().Zindex}};
}

// PanTo sends a centre. Every other kind is sent as a zoom to the bounds, but push never passes
// None.
QJsonObject ViewMessage(const TViewRequest& view) {
    if (view.kind == TViewRequest::Kind::PanTo)
        return {{QStringLiteral("kind"), QStringLiteral("pan")},
                {QStringLiteral("lat"), view.center.Latitude},
                {QStringLiteral("lon"), view.center.Longitude}};
    return {{QStringLiteral("kind"), QStringLiteral("zoom")},
            {QStringLiteral("south"), view.bounds.SouthWest.Latitude},
            {QStringLiteral("west"), view.bounds.SouthWest.Longitude},
            {QStringLiteral("north"), view.bounds.NorthEast.Latitude},
            {QStringLiteral("east"), view.bounds.NorthEast.Longitude}};
}

} // namespace

// Each part is compared with what was last sent. A new marker generation resends the whole list
// with clear. The same generation with more markers sends only the appended tail. Fewer markers
// with the same generation sends nothing.
void MapView::push() {
    pushScheduled_ = false;
    if (!pageReady_ || !bridge_)
        return; // the page gets the whole model once it is ready

    QJsonObject message;
    if (sendInit_) {
        message[QStringLiteral("init")] = QJsonObject{
            {QStringLiteral("iconLimit"), IconMarkerLimit},
            {QStringLiteral("tiles"), QJsonObject{{QStringLiteral("url"), tiles_.UrlTemplate},
                                                  {QStringLiteral("attribution"), tiles_.Attribution},
                                                  {QStringLiteral("apikey"), tiles_.ApiKey}}},
            {QStringLiteral("view"), QJsonObject{{QStringLiteral("lat"), viewState_.Center.Latitude},
                                                 {QStringLiteral("lon"), viewState_.Center.Longitude},
                                                 {QStringLiteral("zoom"), viewState_.Zoom}}}};
        sendInit_ = false;
    }
    const auto& markers = model_.Markers();
    if (model_.MarkerGeneration() != sentMarkerGeneration_) {
        message[QStringLiteral("markers")] = MarkersMessage(markers, 0, true);
        sentMarkerGeneration_ = model_.MarkerGeneration();
        sentMarkers_ = markers.size();
    } else if (markers.size() > sentMarkers_) {
        message[QStringLiteral("markers")] = MarkersMessage(markers, sentMarkers_, false);
        sentMarkers_ = markers.size();
    }
    if (model_.PolylineRevision() != sentPolylineRevision_) {
        message[QStringLiteral("track")] = TrackMessage(model_);
        sentPolylineRevision_ = model_.PolylineRevision();
    }
    // The revision is recorded even for a None request, so a later push will not resend an older
    // request.
    if (model_.ViewRevision() != sentViewRevision_) {
        if (model_.ViewRequest().kind != TViewRequest::Kind::None)
            message[QStringLiteral("view")] = ViewMessage(model_.ViewRequest());
        sentViewRevision_ = model_.ViewRevision();
    }
    // Nothing changed: no message, and the sequence stays as it is.
    if (message.isEmpty())
        return;
    // Stored as a double because JSON numbers are doubles.
    message[QStringLiteral("seq")] = double(++sequence_);
    emit bridge_->apply(message);
}

#include "MapView.moc"
