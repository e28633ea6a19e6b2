#include "MessageBoxes.h"

#include "Exceptions.h"

#include <QApplication>
#include <QMessageBox>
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

void showModal(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

void ShowMessageBox(const QString& caption, const QString& text) {
    // A copy, so a sink that replaces itself while it runs stays alive until it returns.
    const MessageBoxSink sink = currentSink();
    if (sink)
        sink(caption, text);
    else
        showModal(caption, text);
}

void SetMessageBoxSink(MessageBoxSink sink) {
    currentSink() = std::move(sink);
}

ScopedMessageBoxSink::ScopedMessageBoxSink(MessageBoxSink sink) : previous_(currentSink()) {
    currentSink() = std::move(sink);
}

ScopedMessageBoxSink::~ScopedMessageBoxSink() {
    currentSink() = std::move(previous_);
}

void SetApplicationTitle(const QString& title) {
    titleStore() = title;
}

QString ApplicationTitle() {
    return titleStore();
}

QString ErrorMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

void ShowApplicationError(const std::exception& error) {
    ShowMessageBox(ApplicationTitle(), ErrorMessage(error));
}
