/*
 * Adds the main window's keyboard handling. The constructor registers window-wide shortcuts for
 * Download, page stepping, closing and the guide, and it installs itself as an event filter on the
 * query inputs so that Enter there also starts Download. Download only clicks the button while the
 * button is enabled and visible. showGuide opens the first guide file found among guidePlaces,
 * through an injected opener or the desktop. setTabChain separately builds a Tab order and fits
 * date and time pickers with a filter that makes each one a single Tab stop.
 */
#include "WindowKeys.h"

#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>

namespace {
// Each key gets its own QShortcut owned by the window. WindowShortcut context makes it fire
// wherever focus is in that window, and the receiver ties the connection's lifetime to it.
void addShortcut(QWidget& window, const QList<QKeySequence>& keys, QObject* receiver, std::function<void()> fn) {
    for (const QKeySequence& key : keys) {
        auto* s = new QShortcut(key, &window);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, receiver, fn);
    }
}

// Only Shift and the keypad flag may accompany Return or Enter; Ctrl+Enter or Alt+Enter are not
// taken as Enter.
bool isEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
}

// Tab and Shift+Tab leave a date or time picker at once: without this, Tab steps through its parts.
class OneTabStop : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool back =
            key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        // Ctrl and Alt combinations are left alone so that Ctrl+Tab and Ctrl+Shift+Tab still reach
        // the window's page-stepping shortcuts.
        if ((key->key() != Qt::Key_Tab && !back) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        auto* from = static_cast<QWidget*>(watched);
        QWidget* w = from;
        // Walks the focus chain forward or backward until it finds a widget in the same window
        // that takes Tab focus, is visible and enabled, and hands focus to no proxy. If the walk
        // comes back around to the picker, the key is not eaten and the picker handles it as
        // usual.
        do {
            w = back ? w->previousInFocusChain() : w->nextInFocusChain();
            if (w != from && w->window() == from->window() && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
                w->isEnabled() && !w->focusProxy()) {
                w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        } while (w != from);
        return false;
    }
};
} // namespace

WindowKeys::WindowKeys(QWidget& window, QTabWidget& pages, QAbstractButton& downloadButton,
                       const QList<QWidget*>& queryInputs)
    : QObject(&window), window_(window), pages_(pages), download_(downloadButton) {
    addShortcut(window, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, this, [this] { download(); });
    addShortcut(window, {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, this,
                [this] { stepPage(1); });
    addShortcut(window,
                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                 QKeySequence(Qt::CTRL | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
                this, [this] { stepPage(-1); });
    addShortcut(window, {QKeySequence(Qt::CTRL | Qt::Key_Q)}, this, [this] { window_.close(); });
    addShortcut(window, {QKeySequence(Qt::Key_F1)}, this, [this] { showGuide(); });
    for (QWidget* input : queryInputs)
        input->installEventFilter(this);
}

void WindowKeys::download() {
    if (download_.isEnabled() && download_.isVisible())
        download_.click();
}

void WindowKeys::stepPage(int step) {
    const int n = pages_.count();
    // Adding n before the modulo keeps the index non-negative: with 3 pages at index 0 and step
    // -1, (0 - 1 + 3) % 3 = 2, the last page. An empty tab widget is left alone.
    if (n > 0)
        pages_.setCurrentIndex((pages_.currentIndex() + step + n) % n);
}

bool WindowKeys::eventFilter(QObject*, QEvent* event) {
    // Only Enter key presses are consumed. Returning true keeps the input from seeing Enter even
    // when Download is disabled and nothing is clicked.
    if (event->type() != QEvent::KeyPress || !isEnter(static_cast<QKeyEvent*>(event)))
        return false;
    download();
    return true;
}

QStringList WindowKeys::guidePlaces() {
    const QString appDir = QCoreApplication::applicationDirPath();
    // The first place is relative to the executable's folder; the other two come from build-time
    // macros. Order matters, because showGuide takes the first one that exists as a file.
    return {QDir(appDir).filePath(QStringLiteral("../share/doc/brimfold-client/README.md")),
            QStringLiteral(BRIMFOLD_GUIDE_INSTALLED), QStringLiteral(BRIMFOLD_GUIDE_SOURCE)};
}

void WindowKeys::showGuide() {
    const QStringList places = guidePlaces();
    const auto found =
        std::find_if(places.begin(), places.end(), [](const QString& p) { return QFileInfo(p).isFile(); });
    if (found != places.end()) {
        // The canonical path resolves the ".." of the first place, so the opener and any message
        // get a plain absolute path.
        const QString path = QFileInfo(*found).canonicalFilePath();
        // A set opener replaces the desktop call entirely; either way a false result leads to the
        // "could not be opened" message.
        const bool opened = openGuide_ ? openGuide_(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (opened)
            return;
        showMessageBox(window_.windowTitle(),
                       QStringLiteral("The guide %1 could not be opened: no program to show it was found.").arg(path));
        return;
    }
    showMessageBox(window_.windowTitle(),
                   QStringLiteral("The guide (README.md) was not found. It was looked for at:\n") +
                       places.join(QLatin1Char('\n')));
}

void setTabChain(const QList<QWidget*>& widgets) {
    QList<QWidget*> chain;
    for (QWidget* w : widgets) {
        // A widget that takes Tab focus itself goes into the chain as is; otherwise its
        // descendants that take Tab focus replace it.
        if (w->focusPolicy() & Qt::TabFocus) {
            chain << w;
            continue;
        }
        QList<QWidget*> parts;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                parts << child;
        }
        const QWidget* top = w->window();
        // Parts are ordered by their position in the top-level window: top to bottom, then left to
        // right when rows match. stable_sort keeps findChildren order for parts at the same point.
        std::stable_sort(parts.begin(), parts.end(), [top](const QWidget* a, const QWidget* b) {
            const QPoint pa = a->mapTo(top, QPoint(0, 0));
            const QPoint pb = b->mapTo(top, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        chain << parts;
    }
    // Linking each neighbouring pair gives a chain in list order; a chain of one or no widgets
    // sets no order.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    for (QWidget* w : chain) {
        if (qobject_cast<QDateTimeEdit*>(w))
            w->installEventFilter(new OneTabStop(w));
    }
}
