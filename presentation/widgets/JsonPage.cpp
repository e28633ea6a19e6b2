/*
 * Holds the JSON page's two panes, the raw log and the laid-out reply, in a stack, with a find bar
 * above them that searches whichever pane is on show. A search runs in time-boxed slices driven by
 * a zero-interval timer; between slices it checks the pane's revision and drops the search if the
 * lines under it changed. Pretty lays a small reply out at once and hands a large one to a worker
 * thread. The thread shares a cancel flag with the page and posts its lines back to the GUI
 * thread. Any new search, Pretty switch or destruction first ends the running search and joins the
 * worker.
 */
#include "JsonPage.h"

#include "JsonIndent.h"
#include "LogPane.h"
#include "WorkerPriority.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Characters one step of a search goes through before the slice looks at the clock.
constexpr qsizetype searchStepChars = 256 * 1024;

// A flat (auto-raised) button carrying a text label and a tooltip, used for every button on the
// find bar.
QToolButton* toolButton(QWidget* parent, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}
} // namespace

// The log pane is added first, so it is what the stack shows until Pretty is switched on.
JsonPage::JsonPage(QWidget* parent) : QWidget(parent) {
    pane_ = new LogPane(this);
    pretty_ = new LogPane(this);
    pretty_->setObjectName(QStringLiteral("edPretty"));
    stack_ = new QStackedWidget(this);
    stack_->addWidget(pane_);
    stack_->addWidget(pretty_);
    buildFindBar();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(findBar_);
    column->addWidget(stack_, 1);
    setFocusProxy(pane_);

    // With a zero interval, each timeout comes on the next turn of the event loop, so a long
    // search goes on between the window's own events instead of blocking them.
    searchTimer_ = new QTimer(this);
    searchTimer_->setInterval(0);
    connect(searchTimer_, &QTimer::timeout, this, &JsonPage::searchSlice);

    // Page-local keys: the Table page has a Ctrl+F of its own.
    auto shortcut = [this](const QKeySequence& keys, void (JsonPage::*slot)(), const QString& what) {
        // WidgetWithChildrenShortcut makes the keys act only while focus is inside this page.
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        s->setWhatsThis(what);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence::Find, &JsonPage::openFind, QStringLiteral("Find in the reply"));
    shortcut(QKeySequence(Qt::Key_F3), &JsonPage::findNext, QStringLiteral("Find the next match"));
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &JsonPage::findPrevious, QStringLiteral("Find the previous match"));
}

JsonPage::~JsonPage() {
    stopIndenting();
}

// One strip above the pane: the find controls (shown on Ctrl+F) on the left, Pretty on the right.
// Its children carry no object names, so the window keeps none of them in its settings.
void JsonPage::buildFindBar() {
    findBar_ = new QWidget(this);
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    findButton_ = toolButton(findBar_, QStringLiteral("Find..."), QStringLiteral("Find text in the pane (Ctrl+F)"));
    connect(findButton_, &QToolButton::clicked, this, &JsonPage::openFind);
    findEdit_ = new QLineEdit(findBar_);
    findEdit_->setPlaceholderText(QStringLiteral("Find"));
    findEdit_->setClearButtonEnabled(true);
    findEdit_->setMaximumWidth(260);
    findEdit_->installEventFilter(this);
    // textEdited fires on the user's edits only, not on setText, and searches from the match shown
    // so the match grows in place as letters are typed.
    connect(findEdit_, &QLineEdit::textEdited, this, [this] { startSearch(false, true); });
    auto* previous = toolButton(findBar_, QStringLiteral("\u25B2"), QStringLiteral("Previous match (Shift+F3)"));
    auto* next = toolButton(findBar_, QStringLiteral("\u25BC"), QStringLiteral("Next match (F3)"));
    auto* close = toolButton(findBar_, QStringLiteral("\u2715"), QStringLiteral("Close (Esc)"));
    connect(previous, &QToolButton::clicked, this, &JsonPage::findPrevious);
    connect(next, &QToolButton::clicked, this, &JsonPage::findNext);
    connect(close, &QToolButton::clicked, this, &JsonPage::closeFind);
    findStatus_ = new QLabel(findBar_);
    prettyToggle_ = new QCheckBox(QStringLiteral("Pretty"), findBar_);
    prettyToggle_->setToolTip(QStringLiteral("Show the reply laid out for reading (export and copy stay as received)"));
    // Disabled until setReplyHeld(true) says there is a reply to lay out.
    prettyToggle_->setEnabled(false);
    connect(prettyToggle_, &QCheckBox::clicked, this, &JsonPage::setPretty);
    row->addWidget(findButton_);
    // The property tags the widgets that openFind shows and closeFind hides; the Find... button
    // and Pretty stay out of that set.
    for (QWidget* w : std::initializer_list<QWidget*>{findEdit_, previous, next, close, findStatus_}) {
        row->addWidget(w);
        w->setProperty("findControl", true);
        w->hide();
    }
    row->addStretch(1);
    row->addWidget(prettyToggle_);
}

LogPane* JsonPage::shownPane() const {
    return stack_->currentWidget() == pretty_ ? pretty_ : pane_;
}

void JsonPage::openFind() {
    for (QWidget* w : findBar_->findChildren<QWidget*>()) {
        if (w->property("findControl").toBool())
            w->show();
    }
    findButton_->hide();
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    findEdit_->selectAll();
}

void JsonPage::closeFind() {
    // Ending first cancels any running search and clears the status before the controls go.
    endSearch(false, QString());
    for (QWidget* w : findBar_->findChildren<QWidget*>()) {
        if (w->property("findControl").toBool())
            w->hide();
    }
    findButton_->show();
    shownPane()->setFocus();
}

void JsonPage::findNext() {
    // With the bar closed, F3 opens it rather than searching for a needle the user cannot see.
    if (!findEdit_->isVisible())
        return openFind();
    startSearch(false, false);
}

void JsonPage::findPrevious() {
    if (!findEdit_->isVisible())
        return openFind();
    startSearch(true, false);
}

bool JsonPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findEdit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter searches backward; returning true keeps Enter and Esc from reaching the
            // line edit.
            startSearch(key->modifiers() & Qt::ShiftModifier, false);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            closeFind();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Typing searches on from the match shown (so it grows as the text does); next and previous move
// past it. Without a selection the search starts at the top of the view.
void JsonPage::startSearch(bool backward, bool fromMatch) {
    searchTimer_->stop();
    search_.reset();
    LogPane* pane = shownPane();
    const QString needle = findEdit_->text();
    // search_ was reset just above, so an empty needle emits no SearchEnded and only clears the
    // status.
    if (needle.isEmpty())
        return endSearch(false, QString());
    TextPlace from{pane->firstVisibleLine(), 0};
    if (pane->HasSelection()) {
        from = pane->selectionStart();
        if (!backward && !fromMatch)
            ++from.col;
    }
    searchPane_ = pane;
    // The revision is kept so searchSlice can tell when lines were appended, dropped or cleared
    // meanwhile.
    searchRevision_ = pane->revision();
    search_.emplace(needle, from, backward, pane->lineCount());
    findStatus_->setText(QStringLiteral("Searching..."));
    // The first slice runs at once, so a short search ends without waiting for the timer.
    searchSlice();
}

// One slice of the search, as long as the window can wait; the rest comes on the next turns of
// the event loop.
void JsonPage::searchSlice() {
    if (!search_)
        return;
    // Switching Pretty or changing the pane's lines ends the search silently, since the line
    // numbers it holds no longer fit.
    if (searchPane_ != shownPane() || searchPane_->revision() != searchRevision_)
        return endSearch(false, QString()); // the lines searched have gone
    const LogPane* pane = searchPane_;
    // lineText returns a view that holds only until the next call, which is all one Step needs.
    const TextSearch::LineAt lineAt = [pane](qsizetype i) { return pane->lineText(i); };
    QElapsedTimer slice;
    slice.start();
    // Each Step goes through at most searchStepChars characters, and the clock is read only
    // between steps, so a slice may run past kSearchSliceMs by up to one step.
    while (search_->Step(lineAt, searchStepChars) == TextSearch::State::Running) {
        if (slice.elapsed() >= kSearchSliceMs) {
            // search_ stays set, so searching() stays true until a later slice ends it.
            searchTimer_->start();
            return;
        }
    }
    if (search_->state() == TextSearch::State::Found) {
        searchPane_->select(search_->match(), search_->length());
        endSearch(true, QString());
    } else {
        endSearch(false, QStringLiteral("Not found"));
    }
}

void JsonPage::endSearch(bool found, const QString& status) {
    // Read before the reset, so SearchEnded goes out only when a search was really running, not
    // for closeFind or setPretty with none.
    const bool wasSearching = search_.has_value();
    if (searchPane_)
        searchPane_->dropLineText();
    searchTimer_->stop();
    search_.reset();
    findStatus_->setText(status);
    if (wasSearching)
        emit SearchEnded(found);
}

bool JsonPage::pretty() const {
    return stack_->currentWidget() == pretty_;
}

void JsonPage::setReplyHeld(bool held) {
    prettyToggle_->setEnabled(held);
    // A reply still being laid out is stopped too, not only one on show.
    if (!held && (pretty() || prettyPending()))
        setPretty(false);
}

void JsonPage::setPretty(bool on) {
    // The search and any worker go first, so neither can touch the pretty pane while it is cleared
    // or refilled.
    endSearch(false, QString());
    stopIndenting();
    // setChecked emits no clicked signal, so a call from setReplyHeld does not come back into this
    // method.
    prettyToggle_->setChecked(on);
    if (!on) {
        pretty_->clearAll();
        stack_->setCurrentWidget(pane_);
        setFocusProxy(pane_);
        return;
    }
    // Without a source an empty ReplyText is laid out.
    const ReplyText reply = replySource_ ? replySource_() : ReplyText();
    stack_->setCurrentWidget(pretty_);
    setFocusProxy(pretty_);
    // A text has no more characters than its UTF-8 has bytes, and no fewer than a quarter of them.
    const qsizetype bytes = reply.byteSize();
    // Example: 2,500,000 bytes of three-byte characters are 833,333 UTF-16 units, so they are laid
    // out at once; above 4,000,000 bytes there are always more than 1,000,000 characters, so the
    // length is not counted at all.
    if (bytes <= kIndentAtOnceChars ||
        (bytes <= 4 * kIndentAtOnceChars && utf16Length(reply.utf8().constData(), bytes) <= kIndentAtOnceChars))
        return showPretty(indentJsonLines(reply.toString()));
    // A large reply is laid out on a worker thread; the pane says so meanwhile.
    pretty_->setLines({QStringLiteral("Laying out the reply...")}, QColor(128, 255, 128));
    // The flag is shared by the thread and its posted result, so both can still read it after
    // stopIndenting resets indentCancel_.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    indentCancel_ = cancel;
    indentThread_.reset(QThread::create([this, reply, cancel] {
        yieldToGuiThread();
        std::vector<QString> lines = indentJsonLines(reply.toString(), cancel.get());
        // Cancelled work returns without posting anything.
        if (cancel->load())
            return;
        // The queued call runs the result on the thread that owns this page, the GUI thread, on a
        // later event loop turn.
        QMetaObject::invokeMethod(
            this,
            [this, cancel, lines = std::move(lines)]() mutable {
                // The run may have been cancelled after the result was posted, by setPretty or
                // setReplyHeld; such a result is dropped here.
                if (cancel->load())
                    return;
                // Joins the worker, which has returned or is about to, so prettyPending() is
                // already false when prettyShown goes out.
                stopIndenting();
                showPretty(std::move(lines));
            },
            Qt::QueuedConnection);
    }));
    indentThread_->start();
}

void JsonPage::showPretty(std::vector<QString> lines) {
    // Laid-out lines are yellow, the waiting message before them green.
    pretty_->setLines(std::move(lines), QColor(255, 255, 0));
    emit prettyShown();
}

// The thread ends on its own soon after its cancel flag is set; its result is then dropped.
void JsonPage::stopIndenting() {
    // wait() blocks the GUI thread until the worker notices the flag.
    if (!indentThread_)
        return;
    indentCancel_->store(true);
    indentThread_->wait();
    indentThread_.reset();
    indentCancel_.reset();
}
