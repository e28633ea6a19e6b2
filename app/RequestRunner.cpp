#include "RequestRunner.h"

#include "ColumnLayout.h"
#include "IniFile.h"
#include "LogPane.h"
#include "MessageArchive.h"
#include "OwnCharacters.h"
#include "SettingsSaver.h"
#include "Trips.h"
#include "WorkerPriority.h"

#include <QElapsedTimer>
#include <QMetaObject>

// Runs on the request's thread: every step goes to the window through the GUI thread's queue, in
// order. The table is scanned for its column widths here, so that the GUI thread only measures the
// few texts that may be the widest of their column.
class RequestRunner::ForwardingView : public RequestView {
public:
    ForwardingView(RequestRunner& runner, int generation, ColumnList& columns, QString fontDescription,
                   std::shared_ptr<const CharWidthTable> widths, bool ownCharacters, TripSettings tripSettings)
        : runner_(runner), generation_(generation), columns_(columns), fontDescription_(std::move(fontDescription)),
          widths_(std::move(widths)), ownCharacters_(ownCharacters), tripSettings_(tripSettings) {}

    // The window clears its results itself before it starts a request.
    void ClearResponses() override {}
    // The window holds the reply's text (as UTF-8); its bytes as received go to the table and are
    // dropped with it.
    ReplyNeeds needs() const override { return {true, false}; }
    void log(const QString& line, TColor colour, int level) override {
        post([=](WindowRequestView& v) { v.requestLog(line, colour, level); });
    }
    // An opened file's size is that of the file, whatever its text takes once decoded.
    void replyOpened(qint64 fileBytes) override {
        opened_ = true;
        replyBytes_ = fileBytes;
    }
    void SetJsonResp(const ReplyText& reply) override {
        if (ownCharacters_)
            reply_ = reply;
        post([=](WindowRequestView& v) { v.requestHoldReply(reply); });
    }
    void showTable(LogTable& table) override {
        auto shared = std::make_shared<const LogTable>(std::move(table));
        table_ = shared;
        if (!widths_)
            widths_ = std::make_shared<const CharWidthTable>(fontDescription_);
        std::optional<ColumnWidthScan> scan = scanColumnWidths(*shared, *widths_);
        ReplyFacts facts = summariseTable(*shared, columns_);
        trips_ = findTrips(*shared);
        facts.trips = trips_->totals.trips;
        facts.tripDistanceM = trips_->totals.distanceM;
        facts.replyBytes = replyBytes_;
        facts.transferMs = transferMs_;
        facts.opened = opened_;
        facts.pages = pages_;
        facts.partial = partial_;
        post([shared, columns = columns_, scan = std::move(scan), widths = widths_](WindowRequestView& v) {
            v.requestShowTable(shared, columns, scan, widths);
        });
        post([facts](WindowRequestView& v) { v.requestShowSummary(facts); });
    }
    // The reply's size and how long its download took, from the request to the last byte; the pages
    // of a Fetch all add up.
    void setTransfer(qint64 bytes, qint64 ms) {
        const bool more = pagesSoFar_ > 0;
        replyBytes_ = (more ? replyBytes_ : 0) + bytes;
        transferMs_ = (more && transferMs_ ? *transferMs_ : 0) + ms;
    }
    void fetchProgress(const FetchProgress& progress) override {
        pagesSoFar_ = progress.pages;
        post([progress](WindowRequestView& v) { v.requestFetchProgress(progress); });
    }
    void fetchMerged(int pages, bool partial) override {
        pages_ = pages;
        partial_ = partial;
    }
    // The reply is split into the pane's lines here: a reply of millions of lines would keep the GUI
    // thread for a second.
    void appendReply(const ReplyText& reply) override {
        auto lines = std::make_shared<const LogBlock>(LogBlock::fromText(reply, LogPane::kMaxShownChars));
        post([lines = std::move(lines)](WindowRequestView& v) { v.requestAppendReply(lines); });
    }
    // The map is plotted and its page's message written here too, with the column list the window
    // takes over with the table; with the reply's own characters in its titles when the table shows
    // them.
    void UpdateMap() override {
        std::shared_ptr<const LogTable> shown = table_;
        if (shown && !reply_.isEmpty())
            if (auto own = ownCharacterTable(reply_.utf8(), *shown))
                shown = std::move(own);
        reply_ = ReplyText();
        std::shared_ptr<PreparedMap> map = shown ? prepareMap(shown, columns_) : nullptr;
        if (map)
            map->trips = trips_;
        post([map = std::move(map)](WindowRequestView& v) { v.requestUpdateMap(map); });
    }

    template <typename Fn> void post(Fn fn) {
        RequestRunner* runner = &runner_;
        const int generation = generation_;
        QMetaObject::invokeMethod(
            runner,
            [runner, generation, fn = std::move(fn)] {
                if (runner->generation_ == generation)
                    fn(runner->view_);
            },
            Qt::QueuedConnection);
    }

private:
    // Trips and stops are found with the table, so that every reply shows them at once.
    std::shared_ptr<const TripReport> findTrips(const LogTable& table) const {
        int unreadable = 0;
        std::vector<TrackPoint> points = trackPoints(table, columns_, &unreadable);
        auto report = std::make_shared<TripReport>(detectTrips(std::move(points), tripSettings_));
        report->totals.unreadableTimes = unreadable;
        return report;
    }

    RequestRunner& runner_;
    int generation_;
    ColumnList& columns_;
    QString fontDescription_;
    std::shared_ptr<const CharWidthTable> widths_;
    std::shared_ptr<const LogTable> table_;
    bool ownCharacters_;
    TripSettings tripSettings_;
    std::shared_ptr<const TripReport> trips_;
    ReplyText reply_; // held for the map's titles when they show the reply's own characters
    qint64 replyBytes_ = 0;
    std::optional<qint64> transferMs_;
    bool opened_ = false;
    int pagesSoFar_ = 0; // pages of a Fetch all received
    int pages_ = 0;      // pages of the merged reply
    bool partial_ = false;
};

RequestRunner::RequestRunner(WindowRequestView& view, SettingsSaver& settings, QString section, QObject* parent)
    : QObject(parent), view_(view), settings_(settings), section_(std::move(section)) {}

RequestRunner::~RequestRunner() {
    cancelAndWait();
}

void RequestRunner::start(Call call, ColumnList columns, const QFont& tableFont,
                          std::shared_ptr<const CharWidthTable> widths) {
    if (busy())
        return;
    cancel_.store(false);
    const int generation = ++generation_;
    const TripSettings tripSettings = TripSettings::read(settings_.ini());
    thread_.reset(QThread::create([this, generation, tripSettings, call = std::move(call), columns = std::move(columns),
                                   font = tableFont.toString(), widths = std::move(widths), section = section_,
                                   clock = clock_, saver = &settings_]() mutable {
        yieldToGuiThread();
        NamedSettings settings(section, &saver->ini());
        ForwardingView view(*this, generation, columns, font, widths,
                            saver->ini().readBool(ColumnLayout::kSection, ownCharactersKey(), false), tripSettings);
        ServiceClient client(view, settings, columns);
        client.setSettingsWrite([saver](const std::function<void()>& write) {
            return saver->save([&](IniFile&) { write(); }) ? QString() : saver->failure();
        });
        client.setArchiver(replyArchiver(NamedSettings(kArchiveSection, &saver->ini())));
        client.httpOptions().cancel = &cancel_;
        client.httpOptions().clock = clock;
        client.setGetter([&view](const QString& url, const HttpOptions& options) {
            QElapsedTimer transfer;
            transfer.start();
            HttpReply reply = httpGet(url, options);
            view.setTransfer(reply.body.size(), transfer.elapsed());
            return reply;
        });
        outcome_ = call(client);
    }));
    thread_->setObjectName(QStringLiteral("request"));
    // The request ends once its thread has also let go of what it held (the reply as received, the
    // client): the GUI thread never waits for a worker thread that runs at a lower priority.
    connect(thread_.get(), &QThread::finished, this, [this, generation] {
        if (generation_ == generation)
            finish();
    });
    thread_->start();
}

void RequestRunner::finish() {
    if (thread_) {
        thread_->wait(); // at its very end already
        thread_.reset();
    }
    view_.requestFinished(std::exchange(outcome_, RequestOutcome()));
}

void RequestRunner::cancelAndWait() {
    if (!thread_)
        return;
    cancel_.store(true);
    thread_->wait();
    thread_.reset();
    outcome_ = RequestOutcome(); // its reply is not kept
    ++generation_;
}
