#include "ReplyKeeper.h"

#include "BackgroundRelease.h"
#include "BackgroundTask.h"
#include "SummaryLine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace {
class QtOfferTimer : public OfferTimer {
public:
    QtOfferTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (expired_)
                expired_();
        });
    }
    void start(int ms, std::function<void()> expired) override {
        expired_ = std::move(expired);
        timer_.start(ms);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> expired_;
};

QVariant inputValue(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isChecked();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentIndex();
    if (auto* d = qobject_cast<const QDateTimeEdit*>(w))
        return d->dateTime();
    return QVariant();
}

// Sets the value as the user would, so the window's own reactions to the change run.
void setInputValue(QWidget* w, const QVariant& value) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(value.toString());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isChecked() != value.toBool())
            b->click();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->currentIndex() != value.toInt()) {
            c->setCurrentIndex(value.toInt());
            emit c->activated(value.toInt());
        }
    } else if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
        d->setDateTime(value.toDateTime());
    }
}
} // namespace

// The steps of one reply in the order they came, each able to hand itself to the window again.
struct ReplyKeeper::Shown {
    std::vector<std::function<void(WindowRequestView&)>> steps;
    std::shared_ptr<const LogTable> table; // for the map, plotted again
    ColumnList columns;
    std::shared_ptr<const TripReport> trips; // found with the table, kept for the map plotted again
    bool held = false;                       // a reply or a table was shown
    QList<QVariant> inputs;
};

ReplyKeeper::ReplyKeeper(WindowRequestView& window, QObject* parent)
    : QObject(parent), window_(window), timer_(std::make_unique<QtOfferTimer>()) {}

ReplyKeeper::~ReplyKeeper() = default;

void ReplyKeeper::attach(QWidget& windowWidget, QTabWidget& pages, SummaryLine& summary, QList<QWidget*> inputs,
                         std::function<bool()> busy) {
    windowWidget_ = &windowWidget;
    pages_ = &pages;
    summary_ = &summary;
    for (QWidget* w : inputs)
        inputs_ << w;
    busy_ = std::move(busy);
    connect(&summary, &SummaryLine::UndoRequested, this, [this] { undo(); });
    setProperty("keyNotes", QStringList{QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText) +
                                        QStringLiteral("\tUndo the clearing of a reply, while it is offered")});
}

void ReplyKeeper::setTimer(std::unique_ptr<OfferTimer> timer) {
    timer_ = std::move(timer);
}

ReplyKeeper::Shown& ReplyKeeper::current() {
    if (!current_)
        current_ = std::make_unique<Shown>();
    return *current_;
}

void ReplyKeeper::forget() {
    ++generation_;
    ReleaseInBackground(std::move(current_));
    redLine_ = false;
    dropOffer();
}

void ReplyKeeper::cleared() {
    if (restoring_)
        return;
    ++generation_;
    if (current_ && current_->held) {
        ReleaseInBackground(std::move(cleared_)); // an older offer
        cleared_ = std::move(current_);
        timer_->start(kOfferMs, [this] { dropOffer(); });
    }
    ReleaseInBackground(std::move(current_));
    if (cleared_)
        offer(); // shown again: the emptied summary line took the note with it
}

void ReplyKeeper::offer() {
    if (summary_)
        summary_->showUndoOffer();
    qApp->installEventFilter(this); // once only, however often it is installed
}

void ReplyKeeper::dropOffer() {
    if (!cleared_)
        return;
    ReleaseInBackground(std::move(cleared_)); // the reply's memory goes back now, on a worker thread
    timer_->stop();
    qApp->removeEventFilter(this);
    if (summary_ && summary_->undoOfferShown())
        summary_->clearAll();
}

void ReplyKeeper::undo() {
    if (!cleared_ || (busy_ && busy_()))
        return;
    timer_->stop();
    qApp->removeEventFilter(this);
    std::unique_ptr<Shown> shown = std::move(cleared_);
    restoring_ = true;
    restoreInputs(shown->inputs);
    restoring_ = false;
    if (summary_)
        summary_->clearAll();
    ++generation_;
    replay(*shown);
    current_ = std::move(shown);
    emit Restored();
}

void ReplyKeeper::restoreInputs(const QList<QVariant>& values) {
    for (int i = 0; i < inputs_.size() && i < values.size(); ++i) {
        if (inputs_[i] && values[i].isValid())
            setInputValue(inputs_[i], values[i]);
    }
}

// The steps go to the window as they came; the map, which the window took over when it came, is
// plotted again from the shared table on a worker thread.
void ReplyKeeper::replay(const Shown& shown) {
    for (const auto& step : shown.steps)
        step(window_);
    if (!shown.table)
        return;
    const int generation = generation_;
    runInBackground<std::shared_ptr<PreparedMap>>(
        this, [table = shown.table, columns = shown.columns] { return prepareMap(table, columns); },
        [this, generation, trips = shown.trips](std::shared_ptr<PreparedMap> map) {
            if (map)
                map->trips = trips;
            if (generation == generation_)
                window_.requestUpdateMap(std::move(map));
        });
}

bool ReplyKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!cleared_ || (type != QEvent::ShortcutOverride && type != QEvent::KeyPress))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != windowWidget_ || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo))
        return false;
    // Ctrl+Z goes to the offer, not to the input that has the keyboard.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    undo();
    return true;
}

void ReplyKeeper::showRedLine(const QString& line) {
    window_.requestLog(line, clLogRed, -1);
    if (pages_)
        pages_->setCurrentIndex(0);
}

// ---- The steps, passed on and kept ------------------------------------------------------------

void ReplyKeeper::requestLog(const QString& line, TColor colour, int level) {
    if (colour == clLogRed)
        redLine_ = true;
    current().steps.push_back([=](WindowRequestView& v) { v.requestLog(line, colour, level); });
    window_.requestLog(line, colour, level);
}

void ReplyKeeper::requestHoldReply(const ReplyText& reply) {
    current().held = current().held || !reply.isEmpty();
    current().steps.push_back([reply](WindowRequestView& v) { v.requestHoldReply(reply); });
    window_.requestHoldReply(reply);
}

void ReplyKeeper::requestShowTable(std::shared_ptr<const LogTable> table, ColumnList columns,
                                   std::optional<ColumnWidthScan> scan, std::shared_ptr<const CharWidthTable> widths) {
    Shown& shown = current();
    shown.held = true;
    shown.table = table;
    shown.columns = columns;
    shown.steps.push_back([=](WindowRequestView& v) { v.requestShowTable(table, columns, scan, widths); });
    window_.requestShowTable(std::move(table), std::move(columns), std::move(scan), std::move(widths));
}

void ReplyKeeper::requestShowSummary(const ReplyFacts& facts) {
    current().steps.push_back([facts](WindowRequestView& v) { v.requestShowSummary(facts); });
    window_.requestShowSummary(facts);
}

// The progress of a Fetch all is only for the running request: an Undo does not show it again.
void ReplyKeeper::requestFetchProgress(const FetchProgress& progress) {
    window_.requestFetchProgress(progress);
}

void ReplyKeeper::requestAppendReply(std::shared_ptr<const LogBlock> lines) {
    current().steps.push_back([lines](WindowRequestView& v) { v.requestAppendReply(lines); });
    window_.requestAppendReply(std::move(lines));
}

void ReplyKeeper::requestUpdateMap(std::shared_ptr<PreparedMap> map) {
    // A request without a table maps the empty table at once; a table's map is plotted again.
    if (!map)
        current().steps.push_back([](WindowRequestView& v) { v.requestUpdateMap(nullptr); });
    else
        current().trips = map->trips;
    window_.requestUpdateMap(std::move(map));
}

void ReplyKeeper::requestFinished(const RequestOutcome& outcome) {
    Shown& shown = current();
    shown.steps.push_back([outcome](WindowRequestView& v) { v.requestFinished(outcome); });
    window_.requestFinished(outcome);
    if (redLine_ && pages_)
        pages_->setCurrentIndex(0);
    redLine_ = false;
    for (const QPointer<QWidget>& w : inputs_)
        shown.inputs << (w ? inputValue(w) : QVariant());
}
