#include "ButtonIcons.h"
#include "ClientStart.h"
#include "Form7.h"
#include "FrmSplash1.h"
#include "IniFile.h"
#include "MessageBoxes.h"
#include "Reporter.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the main window as the user would, so its state is saved.
void installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void printUsage() {
    std::fputs("Usage: brimfold [--ini FILE]\n"
               "  --ini FILE   keep the settings in FILE (the data folder goes beside it)\n",
               stdout);
}
} // namespace

int main(int argc, char* argv[]) {
    // Under a file-size limit a write that passes it fails with EFBIG, which every writer reports,
    // instead of ending the program with the window's state and a reply on screen.
    std::signal(SIGXFSZ, SIG_IGN);
    // The settings file is fixed before anything reads it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ini") == 0 && i + 1 < argc) {
            SetIniPath(QString::fromLocal8Bit(argv[++i]));
        } else if (std::strncmp(argv[i], "--ini=", 6) == 0) {
            SetIniPath(QString::fromLocal8Bit(argv[i] + 6));
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brimfold"));
    QApplication::setDesktopFileName(QStringLiteral("brimfold"));
    SetReportSink([](const QString& caption, const QString& text) { ShowMessageBox(caption, text); });

    std::unique_ptr<ScopedModules> modules;
    try {
        modules = StartClient();
    } catch (const std::exception& e) {
        ShowMessageBox(cClientTitle, ErrorMessage(e));
        return 1;
    }
    QApplication::setWindowIcon(MakeIcon(ButtonPicture::AppIcon));

    int result = 0;
    {
        TForm7 form7;
        TfrmSplash1 frmSplash1(&form7);
        form7.SetClipboardNotice(&frmSplash1);

        installSignalHandlers();
        std::unique_ptr<QSocketNotifier> notifier;
        if (signalPipe[0] >= 0) {
            notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &form7, [&form7] {
                char buffer[16];
                while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
                }
                form7.close();
            });
        }

        form7.show();
        result = QApplication::exec();
        notifier.reset();
    }
    // The modules stop while message boxes can still show the end-of-run checks.
    modules.reset();
    SetReportSink({});
    return result;
}
