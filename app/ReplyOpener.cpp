/*
 * Gathers the button, the Open shortcut and a file dropped on any widget of the window into open.
 * open checks the file against the size cap, then either reports the problem or hands the path to
 * load. Both ask and open do nothing while the button is disabled. A file that passes the check
 * becomes the folder where the next dialog starts.
 */
#include "ReplyOpener.h"

#include "FileDialogs.h"
#include "ReplyFile.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

ReplyOpener::ReplyOpener(QWidget& window, QPushButton& button, std::function<void(const QString&)> load,
                         std::function<void(const QString&)> report)
    : QObject(&window), window_(window), button_(button), load_(std::move(load)), report_(std::move(report)) {
    connect(&button_, &QPushButton::clicked, this, [this] { ask(); });
    auto* shortcut = new QShortcut(QKeySequence::Open, &window_);
    connect(shortcut, &QShortcut::activated, this, [this] { ask(); });
    // Drags over the window's children reach the window unless a child takes them; the filter sees
    // them first either way, so a file dropped on an input or the map is opened, not pasted or shown.
    window_.setAcceptDrops(true);
    qApp->installEventFilter(this);
}

void ReplyOpener::ask() {
    if (!button_.isEnabled())
        return;
    // An empty path means the choice was cancelled, so nothing is opened.
    const QString path = dialog_ ? dialog_(folder_) : askPath();
    if (!path.isEmpty())
        open(path);
}

QString ReplyOpener::askPath() {
    QFileDialog box(&window_, QStringLiteral("Open reply"), folder_);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
    box.setNameFilters({QStringLiteral("JSON (*.json)"), QStringLiteral("All files (*)")});
    showFileDetails(box);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return QString();
    return box.selectedFiles().first();
}

void ReplyOpener::open(const QString& path) {
    // Checked again here because drops and direct calls reach open without passing through ask.
    if (!button_.isEnabled())
        return;
    const ReplyCap cap = cap_ ? cap_() : ReplyCap();
    const QString problem = replyFileProblem(path, cap.bytes, cap.raiseHint);
    if (!problem.isEmpty()) {
        report_(problem);
        return;
    }
    // The folder is kept only after the check passes, so a refused file leaves the dialog's
    // starting folder as it was.
    folder_ = QFileInfo(path).absolutePath();
    load_(path);
}

void ReplyOpener::showOpenedFile(const QString& path) {
    // The first call keeps the title without a file name, so file names never stack up. For
    // example, title "T" with "a.json" gives "a.json – T", and a later empty path gives back "T".
    if (usualTitle_.isEmpty())
        usualTitle_ = window_.windowTitle();
    window_.setWindowTitle(path.isEmpty() ? usualTitle_
                                          : QFileInfo(path).fileName() + QStringLiteral(" \u2013 ") + usualTitle_);
}

QString ReplyOpener::draggedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    return urls.first().toLocalFile();
}

bool ReplyOpener::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &window_)
        return false;
    auto* drop = static_cast<QDropEvent*>(event); // a drag enter or move is a drop event too
    const QString path = draggedFile(drop->mimeData());
    if (path.isEmpty())
        return false; // not ours: the widget's own drags go on
    // The drag is refused but still consumed, so the widget under it cannot take the file as
    // pasted text while opening is not allowed.
    if (!button_.isEnabled() || !(drop->possibleActions() & Qt::CopyAction)) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // Enter and move events are only accepted, so the cursor shows a copy; only the drop itself
    // opens the file.
    if (type == QEvent::Drop)
        open(path);
    return true;
}
