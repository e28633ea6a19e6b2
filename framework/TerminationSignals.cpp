/*
 * Turns SIGTERM and SIGINT into work on the GUI thread. The handler only writes a byte into a
 * socket pair, and a notifier on the read end calls onSignal, which drains the socket, ends the
 * message boxes, closes the main window once and ends the event loop.
 */
#include "TerminationSignals.h"

#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The socket pair between the signal handler and the GUI thread. A handler can reach nothing else.
int signalSocket[2] = {-1, -1};
struct sigaction previousTerm {};
struct sigaction previousInt {};

extern "C" void onTerminationSignal(int) {
    // write may change errno, so errno is saved and restored for the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSocket[1], &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(QWidget* mainWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow) {
    // Without the socket pair no handler is installed and notifier_ stays empty, which the
    // destructor checks.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalSocket[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    notifier_.reset();
    for (int& fd : signalSocket) {
        ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::onSignal() {
    char buffer[16];
    // The read end is non-blocking, so this drains every pending byte and stops when none is left;
    // several quick signals give one pass.
    while (::read(signalSocket[0], buffer, sizeof buffer) > 0) {
    }
    // A repeated signal closes what has opened since, but the window only once.
    endMessageBoxes();
    if (!received_ && mainWindow_)
        mainWindow_->close();
    received_ = true;
    QCoreApplication::exit(0);
}
