// Saves a picture of the main window's Map page, for the README.
//   brimfold-mapshot OUT.png INI [REPLY.json]
// The window starts on a copy of the settings file INI, so its inputs, its service address and its
// map's tile source are those given there. Without REPLY it presses Download and waits for the reply;
// with REPLY it takes that reply the way a download does (characters above 127 replaced, flattened
// into the table) and plots it with UpdateMap. The markers are coloured as the page's "Colour by"
// chooses (by "Rssi" unless the settings keep another choice), the positions with the lowest value are
// selected, and the picture is taken once the page has drawn them and its tiles have settled.
#include "ClientStart.h"
#include "Form7.h"
#include "IniFile.h"
#include "KavuConstants.h"
#include "MapView.h"
#include "ReplyTable.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <optional>
#include <utility>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("Usage: brimfold-mapshot OUT.png INI [REPLY.json]\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QString reply;
    if (argc > 3) {
        QFile replyFile(QString::fromLocal8Bit(argv[3]));
        if (!replyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Cannot read %s\n", argv[3]);
            return 1;
        }
        reply = QString::fromUtf8(replyFile.readAll());
    }

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("brimfold.ini"));
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), ini)) {
        std::fprintf(stderr, "Cannot read %s\n", argv[2]);
        return 1;
    }
    setIniPath(ini);

    // The browser runs here without a screen or GPU, and as root only without its sandbox.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    printMessageBoxes();
    const auto modules = startClient();

    TForm7 form;
    form.show();
    form.PageControl1->setCurrentIndex(2);
    MapView& map = *form.WebGMaps1;
    std::optional<QJsonObject> rendered;
    QObject::connect(&map, &MapView::rendered, [&](const QJsonObject& s) { rendered = s; });

    if (!QTest::qWaitFor([&] { return map.isPageReady(); }, 60'000)) {
        std::fputs("The map page did not start\n", stderr);
        return 1;
    }

    LogTable table;
    if (reply.isEmpty()) {
        bool ended = false;
        QObject::connect(&form, &TForm7::RequestEnded, [&] { ended = true; });
        form.btnDownloadClick();
        if (!QTest::qWaitFor([&] { return ended; }, 120'000)) {
            std::fputs("The download did not end\n", stderr);
            return 1;
        }
    } else {
        ColumnList columns = form.logic().slHdr();
        buildLogTable(replaceNonAscii(reply), columns, table);
        form.logic().setColumns(std::move(columns));
        form.SetJsonResp(reply);
        form.UpdateMap(table);
    }
    const auto drawn = [&] {
        return rendered && rendered->value(QStringLiteral("seq")).toDouble() >= double(map.sentSequence());
    };
    if (!QTest::qWaitFor([&] { return drawn() && rendered->value(QStringLiteral("markers")).toInt() > 0; }, 60'000)) {
        std::fputs("The map page did not draw the track\n", stderr);
        return 1;
    }
    // A selection too: the positions where the colouring's column is lowest (for "Rssi", where the
    // signal was worst), as a click on that row of the table would ring them.
    QList<int> lowest;
    const MarkerColouring& colouring = map.colouring();
    for (std::size_t i = 0; i < colouring.steps.size(); ++i)
        if (colouring.steps[i] == 0)
            lowest << map.model().Markers()[i].Row;
    if (!lowest.isEmpty()) {
        map.highlightRows(lowest);
        if (!QTest::qWaitFor(drawn, 60'000)) {
            std::fputs("The map page did not draw the selection\n", stderr);
            return 1;
        }
    }
    form.PageControl1->setCurrentIndex(2); // a request shows the log page
    QTest::qWait(2500);                    // the tiles of the final view
    std::printf("markers %d, track %d, zoom %d, note \"%s\"\n", rendered->value("markers").toInt(),
                rendered->value("track").toInt(), rendered->value("view").toObject().value("zoom").toInt(),
                qPrintable(rendered->value("note").toString()));

    const QImage image = form.grab().toImage();
    if (!image.save(out)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(out));
        return 1;
    }
    form.close();
    return 0;
}
