#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT end the program in order, also while a box or dialog waits for the user: every
// open box and dialog is closed as if cancelled (later ones no longer wait), the main window is closed
// as the user would close it, so that it saves what it keeps, and the running event loop ends. The
// handler only writes a byte to a socket; the rest runs on the GUI thread. One object at a time.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QWidget* mainWindow, QObject* parent = nullptr);
    // The previous handlers come back.
    ~TerminationSignals() override;

    // Whether a signal has arrived; the program then does not (again) enter its event loop.
    bool Received() const { return received_; }

private:
    void onSignal();

    QPointer<QWidget> mainWindow_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool received_ = false;
};
