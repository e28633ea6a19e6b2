#pragma once

#include "RequestRunner.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QTabWidget;
class QTimer;
class QWidget;
class SummaryLine;

// The clock of the undo offer: it ends the offer after its time (tests end it when they choose).
class OfferTimer {
public:
    virtual ~OfferTimer() = default;
    virtual void start(int ms, std::function<void()> expired) = 0;
    virtual void stop() = 0;
};

// Stands between the request runner and the window: every step of a request or an open goes on to
// the window as it comes, and is kept as it was handed over (the reply, its table and its lines are
// shared, never copied). Two things follow from what it sees:
// - A request or an open that ends with a red line brings the log page to the front, so the line is
//   seen whatever page showed.
// - When a change of a query input clears a reply, the summary line offers "Results cleared. Undo"
//   for 10 seconds (Ctrl+Z too, while it shows). Undo sets the query inputs back as they were when
//   the reply came and shows the reply again: log pane, table, summary, map and chart. The map is
//   plotted again on a worker thread, so a large reply does not hold the window.
class ReplyKeeper : public QObject, public WindowRequestView {
    Q_OBJECT
public:
    static constexpr int kOfferMs = 10'000;

    // window: where the steps go on to.
    explicit ReplyKeeper(WindowRequestView& window, QObject* parent = nullptr);
    ~ReplyKeeper() override;

    // The widgets, once the window has made them. inputs: the query inputs whose values an undo sets
    // back, in the order they are set (the company first: it looks up the user and the passwords).
    // busy: whether a request or an open runs (no undo meanwhile).
    void attach(QWidget& windowWidget, QTabWidget& pages, SummaryLine& summary, QList<QWidget*> inputs,
                std::function<bool()> busy);
    // Replaces the 10-second clock (tests).
    void setTimer(std::unique_ptr<OfferTimer> timer);

    // A request or an open is about to start: the reply shown and any offer are forgotten.
    void forget();
    // The window's results were just emptied (an input changed): the reply shown is kept for the
    // offer. Emptying nothing keeps the offer that shows.
    void cleared();
    // Brings the cleared reply back; nothing while none is offered or a request runs.
    void undo();
    bool offered() const { return cleared_ != nullptr; }
    // A red line that is no step of a request (a file that cannot be opened), on the log page.
    void showRedLine(const QString& line);

    // WindowRequestView
    void requestLog(const QString& line, TColor colour, int level) override;
    void requestHoldReply(const ReplyText& reply) override;
    void requestShowTable(std::shared_ptr<const LogTable> table, ColumnList columns,
                          std::optional<ColumnWidthScan> scan, std::shared_ptr<const CharWidthTable> widths) override;
    void requestShowSummary(const ReplyFacts& facts) override;
    void requestFetchProgress(const FetchProgress& progress) override;
    void requestAppendReply(std::shared_ptr<const LogBlock> lines) override;
    void requestUpdateMap(std::shared_ptr<PreparedMap> map) override;
    void requestFinished(const RequestOutcome& outcome) override;

signals:
    // An undo has shown the reply again (its map may still be on its way).
    void Restored();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown; // the steps of one reply, as shown

    Shown& current();
    void offer();
    void dropOffer();
    void restoreInputs(const QList<QVariant>& values);
    void replay(const Shown& shown);

    WindowRequestView& window_;
    QPointer<QWidget> windowWidget_;
    QPointer<QTabWidget> pages_;
    QPointer<SummaryLine> summary_;
    QList<QPointer<QWidget>> inputs_;
    std::function<bool()> busy_;
    std::unique_ptr<OfferTimer> timer_;
    std::unique_ptr<Shown> current_; // the reply on screen, as it came
    std::unique_ptr<Shown> cleared_; // the reply the last input change cleared, while offered
    bool redLine_ = false;           // the running request has logged a red line
    bool restoring_ = false;
    int generation_ = 0; // counts the replies shown; a map plotted for an earlier one is dropped
};
