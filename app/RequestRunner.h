#pragma once

#include "ColumnWidths.h"
#include "LogBlock.h"
#include "LogTable.h"
#include "PreparedMap.h"
#include "ReplySummary.h"
#include "ServiceClient.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SettingsSaver;

// What the window shows of a running request. Every call comes on the GUI thread, in the order in
// which the request reports its steps; requestFinished comes last.
class WindowRequestView {
public:
    virtual ~WindowRequestView() = default;

    virtual void requestLog(const QString& line, TColor colour, int level) = 0;
    virtual void requestHoldReply(const ReplyText& reply) = 0;
    // The reply's table, the column list as the table extended it, and the scan for its column widths
    // with the character widths it used.
    virtual void requestShowTable(std::shared_ptr<const LogTable> table, ColumnList columns,
                                  std::optional<ColumnWidthScan> scan,
                                  std::shared_ptr<const CharWidthTable> widths) = 0;
    // What the summary line says of the reply whose table came last: counted on a worker thread, with
    // the size and the time of the transfer.
    virtual void requestShowSummary(const ReplyFacts& facts) { (void)facts; }
    // A page of a Fetch all came in.
    virtual void requestFetchProgress(const FetchProgress& progress) { (void)progress; }
    // The reply's lines as the log pane shows them, laid out on the request's thread.
    virtual void requestAppendReply(std::shared_ptr<const LogBlock> lines) = 0;
    // The reply's table plotted on the request's thread; none when the request made no table.
    virtual void requestUpdateMap(std::shared_ptr<PreparedMap> map) = 0;
    virtual void requestFinished(const RequestOutcome& outcome) = 0;
};

// Runs one request at a time on a thread of its own, so the window keeps painting while the service
// answers. The request's client works on a copy of the column list and on the settings file (whose
// writes are serialised), and hands every step to the view through the GUI thread's event queue.
class RequestRunner : public QObject {
    Q_OBJECT
public:
    using Call = std::function<RequestOutcome(ServiceClient& client)>;

    // The request's writes to the settings file go through settings.
    RequestRunner(WindowRequestView& view, SettingsSaver& settings, QString section, QObject* parent = nullptr);
    // Cancels a running request and waits for its thread.
    ~RequestRunner() override;

    bool busy() const { return thread_ != nullptr; }
    // Starts call with a client of its own. columns is the window's column list. The table of a reply
    // is scanned for its column widths in the table's font, with the character widths given or, when
    // none are, made on the request's thread.
    void start(Call call, ColumnList columns, const QFont& tableFont, std::shared_ptr<const CharWidthTable> widths);
    // The running request fails with "Request cancelled." as soon as its transfer notices.
    void Cancel() { cancel_.store(true); }
    // Cancels the running request and waits until its thread has ended; the steps it reported are
    // dropped, and requestFinished is not called.
    void cancelAndWait();
    // The clock the stall time-out of the requests started from now on is measured by (tests).
    void setHttpClock(HttpClock clock) { clock_ = std::move(clock); }

private:
    class ForwardingView;
    void finish();

    WindowRequestView& view_;
    SettingsSaver& settings_;
    QString section_;
    std::atomic<bool> cancel_{false};
    HttpClock clock_;
    std::unique_ptr<QThread> thread_;
    RequestOutcome outcome_; // written by the request's thread, read once it has finished
    // Bumped for every request; steps of an abandoned request are dropped.
    int generation_ = 0;
};
