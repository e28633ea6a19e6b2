#include "ButtonIcons.h"
#include "ClientStart.h"
#include "Form7.h"
#include "FrmSplash1.h"
#include "IniFile.h"
#include "MessageBoxes.h"
#include "ReplyOpener.h"
#include "Reporter.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
void printUsage() {
    std::fputs("Usage: brimfold [--ini FILE] [REPLY]\n"
               "  --ini FILE   keep the settings in FILE (the data folder goes beside it)\n"
               "  REPLY        open a saved reply (a JSON export, or brimfold-cli get-log --format json)\n",
               stdout);
}
} // namespace

int main(int argc, char* argv[]) {
    // A write beyond the file-size limit fails (EFBIG), and its writer says so, instead of ending the
    // program halfway through replacing a file.
    std::signal(SIGXFSZ, SIG_IGN);

    // The settings file is fixed before anything reads it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ini") == 0 && i + 1 < argc) {
            setIniPath(QString::fromLocal8Bit(argv[++i]));
        } else if (std::strncmp(argv[i], "--ini=", 6) == 0) {
            setIniPath(QString::fromLocal8Bit(argv[i] + 6));
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }

    QApplication app(argc, argv);
    // The file to open: the first argument that is no option, once Qt has taken its own.
    QString reply;
    for (int i = 1; i < argc && reply.isEmpty(); ++i) {
        if (std::strcmp(argv[i], "--ini") == 0)
            ++i;
        else if (argv[i][0] != '-')
            reply = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    }
    QApplication::setApplicationName(QStringLiteral("brimfold"));
    QApplication::setDesktopFileName(QStringLiteral("brimfold"));
    setReportSink([](const QString& caption, const QString& text) { showMessageBox(caption, text); });

    std::unique_ptr<ScopedModules> modules;
    try {
        modules = startClient();
    } catch (const std::exception& e) {
        showMessageBox(cClientTitle, errorMessage(e));
        return 1;
    }
    QApplication::setWindowIcon(makeIcon(ButtonPicture::AppIcon));

    int result = 0;
    {
        TForm7 form7;
        TfrmSplash1 frmSplash1(&form7);
        form7.setClipboardNotice(&frmSplash1);

        // A signal closes the window as the user would, so its state is saved, also from behind a box.
        TerminationSignals termination(&form7);
        form7.show();
        if (!reply.isEmpty())
            form7.opener().open(reply);
        // A signal that came while the start's box was up has closed the window already.
        if (!termination.Received())
            result = QApplication::exec();
    }
    // The modules stop while message boxes can still show the end-of-run checks.
    modules.reset();
    setReportSink({});
    return result;
}
