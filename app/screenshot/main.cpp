// Saves a picture of the main window as the user sees it after a start, for the README.
//   brimfold-screenshot OUT.png [--staff] [--page N]
//                       [--ini FILE --download PASSWORD [--sort COLUMN] [--search TEXT] [--pretty] [--find TEXT]]
// --staff plays a staff machine, so the downlink console shows; --page N shows result page N. The settings live in a
// temporary folder, and a few sample lines in the log pane show its colours; with --ini and --download the window
// starts on that settings file instead, types the password, presses Download and waits for the reply. --sort sorts
// the table by a column (ascending) and --search types a text into the table's search field; --pretty shows the
// JSON page's Pretty view and --find TEXT its find bar on the first match of TEXT. --about saves the About box
// instead of the window (with --ini, the settings file it names).
#include "ClientStart.h"
#include "Environment.h"
#include "Form7.h"
#include "HelpMenu.h"
#include "IniFile.h"
#include "JsonPage.h"
#include "KavuConstants.h"
#include "LogTableView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
// Lets the window settle, saves its picture (or that of shown, a window of its) and closes it (which
// stores its state).
int grabAndClose(TForm7& form, const QString& out, QWidget* shown = nullptr) {
    int result = 1;
    QTimer::singleShot(300, &form, [&] {
        const QImage image = (shown ? shown : static_cast<QWidget*>(&form))->grab().toImage();
        result = image.save(out) ? 0 : 1;
        if (result != 0)
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(out));
        form.close();
    });
    QApplication::exec();
    return result;
}
// Sorts the table by the named column and searches it, as a user would on the Table page.
void exploreTable(TForm7& form, const QString& sortColumn, const QString& search) {
    auto* view = form.findChild<LogTableView*>(QStringLiteral("sg"));
    for (int c = 0; view && c < view->table().colCount(); ++c)
        if (view->table().Cell(c, 0) == sortColumn)
            view->sortBy(c, ViewSortDir::Ascending);
    if (auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edTableSearch")); edit && !search.isEmpty())
        edit->setText(search);
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("Usage: brimfold-screenshot OUT.png [--staff] [--page N] [--about] [--ini FILE --download PASSWORD "
                   "[--sort COLUMN] [--search TEXT] [--pretty] [--find TEXT]]\n",
                   stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool staff = false;
    bool about = false;
    int page = 0;
    bool pretty = false; // with --download: the JSON page's Pretty view
    QString find;        // with --download: the JSON page's find bar searching this
    QString iniPath;
    QString password;
    bool download = false;
    QString sortColumn;
    QString search;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--staff")
            staff = true;
        else if (QByteArray(argv[i]) == "--about")
            about = true;
        else if (QByteArray(argv[i]) == "--pretty")
            pretty = true;
        else if (QByteArray(argv[i]) == "--find" && i + 1 < argc)
            find = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--page" && i + 1 < argc)
            page = QByteArray(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--ini" && i + 1 < argc)
            iniPath = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--download" && i + 1 < argc) {
            download = true;
            password = QString::fromLocal8Bit(argv[++i]);
        } else if (QByteArray(argv[i]) == "--sort" && i + 1 < argc)
            sortColumn = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--search" && i + 1 < argc)
            search = QString::fromLocal8Bit(argv[++i]);
    }

    QTemporaryDir dir;
    setIniPath(iniPath.isEmpty() ? dir.filePath(QStringLiteral("brimfold.ini")) : iniPath);
    if (staff) {
        QFile ini(dir.filePath(QStringLiteral("brimfold.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Form7]\r\nCB_cbExtra=1\r\n");
    }

    QApplication app(argc, argv);
    printMessageBoxes();
    const auto modules = startClient();
    if (staff)
        setHDNameForTesting(developerSerial());

    TForm7 form;
    form.show();
    if (about)
        return grabAndClose(form, out, form.findChild<HelpMenu*>()->showAbout());
    if (download) {
        form.edPassword->setText(password);
        QEventLoop wait;
        QObject::connect(&form, &TForm7::RequestEnded, &wait, &QEventLoop::quit);
        form.btnDownloadClick();
        if (form.requestRunning())
            wait.exec();
        form.PageControl1->setCurrentIndex(page);
        exploreTable(form, sortColumn, search);
        if (pretty)
            form.jsonPage->setPretty(true);
        if (!find.isEmpty()) {
            form.jsonPage->openFind();
            form.jsonPage->findEdit()->setText(find);
            form.jsonPage->findNext();
        }
        return grabAndClose(form, out);
    }
    form.edPassword->setText(QStringLiteral("secret"));
    if (staff)
        form.edCommands->setPlainText(QStringLiteral(
            "https://brimfold.teko-tracking.example/services/GetDownlinkStatus?Company=Teko&DevEUI=0004A30B001C2D3E\n"
            "https://brimfold.teko-tracking.example/services/GetDeviceLog?Company=Teko&dev=0004A30B001C2D3E"));
    form.log(0, QString(), clBlack);
    form.log(
        0, QStringLiteral("Getting: https://brimfold.teko-tracking.example/services/GetDeviceLog?Company=Teko&dev=..."),
        rgbColor(128, 255, 128));
    form.log(0, QStringLiteral("Please wait..."), rgbColor(128, 255, 128));
    form.log(0, QStringLiteral("200:HTTP/1.1 200 OK"), clAqua);
    form.log(0, QString(), clBlack);
    const QString reply = QStringLiteral("{\"DevEUI\":\"0004A30B001C2D3E\",\"Logs\":[{\"Time\":\"2026-12-15 "
                                         "08:00:12\",\"Lat\":52.0907,\"Lon\":5.1214}]}");
    form.SetJsonResp(reply);
    form.log(0, reply, clYellow);
    form.log(0, QStringLiteral("Ready."), rgbColor(128, 255, 128));
    form.log(-1, QStringLiteral("An error line looks like this"), clRed);
    form.PageControl1->setCurrentIndex(page);

    return grabAndClose(form, out);
}
