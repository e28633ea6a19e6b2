#pragma once

#include <QString>
#include <exception>
#include <functional>

// Every message box of the framework and the windows goes through here, so tests can replace the
// modal dialog with a recorder. The default shows a modal QMessageBox with an OK button.
using MessageBoxSink = std::function<void(const QString& caption, const QString& text)>;

void showMessageBox(const QString& caption, const QString& text);
// An empty function restores the modal dialog.
void setMessageBoxSink(MessageBoxSink sink);

// The program is ending (a termination signal): every open message box and dialog is closed as if
// cancelled, and later boxes no longer wait for the user; without a sink they go to stderr.
void endMessageBoxes();
bool messageBoxesEnded();
// Boxes wait for the user again (tests that ended them).
void resumeMessageBoxes();

// Installs a sink for the lifetime of the object and restores the previous one afterwards.
class ScopedMessageBoxSink {
public:
    explicit ScopedMessageBoxSink(MessageBoxSink sink);
    ~ScopedMessageBoxSink();
    ScopedMessageBoxSink(const ScopedMessageBoxSink&) = delete;
    ScopedMessageBoxSink& operator=(const ScopedMessageBoxSink&) = delete;

private:
    MessageBoxSink previous_;
};

// The application title ("Teko Brimfold Client"): the caption prefix of the first window and of the
// default error report. Kept apart from Qt's display name, which Qt would append to every caption.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// The application's default error report: a box titled with the application title showing the
// error's message. Used where an error leaves an event handler uncaught.
void showApplicationError(const std::exception& error);
// The message of an error, whether one of ours or any other standard exception.
QString errorMessage(const std::exception& error);

// Runs fn; an error it raises goes to the default error report instead of into the event loop.
template <typename Fn> void runReported(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        showApplicationError(e);
    }
}
