#include "MessageBoxes.h"

#include "Exceptions.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <utility>

namespace {
MessageBoxSink& currentSink() {
    static MessageBoxSink sink;
    return sink;
}

QString& titleStore() {
    static QString title;
    return title;
}

bool& endedStore() {
    static bool ended = false;
    return ended;
}

void showModal(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

void showMessageBox(const QString& caption, const QString& text) {
    // A copy, so a sink that replaces itself while it runs stays alive until it returns.
    const MessageBoxSink sink = currentSink();
    if (sink)
        sink(caption, text);
    else if (messageBoxesEnded())
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
    else
        showModal(caption, text);
}

void endMessageBoxes() {
    endedStore() = true;
    // A popup (a menu, a list) first, as it holds the input; a bounded number, should one refuse.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    // Each cancelled dialog ends its own event loop, the inner ones as well as the outer ones.
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialogs << dialog;
    for (const QPointer<QDialog>& dialog : dialogs)
        if (dialog)
            dialog->reject();
}

bool messageBoxesEnded() {
    return endedStore();
}

void resumeMessageBoxes() {
    endedStore() = false;
}

void setMessageBoxSink(MessageBoxSink sink) {
    currentSink() = std::move(sink);
}

ScopedMessageBoxSink::ScopedMessageBoxSink(MessageBoxSink sink) : previous_(currentSink()) {
    currentSink() = std::move(sink);
}

ScopedMessageBoxSink::~ScopedMessageBoxSink() {
    currentSink() = std::move(previous_);
}

void setApplicationTitle(const QString& title) {
    titleStore() = title;
}

QString applicationTitle() {
    return titleStore();
}

QString errorMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

void showApplicationError(const std::exception& error) {
    showMessageBox(applicationTitle(), errorMessage(error));
}
