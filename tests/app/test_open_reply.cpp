// Opening a saved reply in the main window, and "Export as...": as a user works them, offscreen.

#include "ActionList.h"
#include "ChartPage.h"
#include "ChartView.h"
#include "Environment.h"
#include "ExportAsButton.h"
#include "ExportFile.h"
#include "Form7.h"
#include "LogPane.h"
#include "LogTableView.h"
#include "MapView.h"
#include "ReplyKeeper.h"
#include "ReplyOpener.h"
#include "ReplySummary.h"
#include "SummaryLine.h"
#include "TripRows.h"
#include "TripsPage.h"
#include "common/WindowExports.h"
#include "common/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <ctime>
#include <memory>

namespace {

const QColor green(128, 255, 128);
const QColor yellow(255, 255, 0);
const QColor shownRed(255, 100, 100);

QString Golden(const QString& name) {
    return QStringLiteral(BRIMFOLD_TEST_DATA "/golden/") + name;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class OpenReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The export files hold local times with their offset: those of the golden files.
        oldTz_ = qgetenv("TZ");
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Amsterdam");
        tzset();
        createActionList();
        setHDNameForTesting(NonStaffSerial());
        // Any request would reach this server; an open must not.
        ASSERT_TRUE(service_.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("https://127.0.0.1:%1/services/").arg(service_.serverPort());
        sandbox.ini().writeString("Form7", "JsonURLHTTPS1", base);
        sandbox.ini().writeString("Form7", "JsonURLDevelop", base);
        sandbox.ini().writeString("Form7", "ED_edDevEUI", "0004A30B001C2F5A");
        window = std::make_unique<TForm7>();
        window->show();
        usualTitle = window->windowTitle();
    }
    void TearDown() override {
        window.reset();
        freeActionList();
        readHDName();
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }

    // Waits for the open (or request) that runs to end.
    bool finish() {
        if (!window->requestRunning())
            return true;
        QSignalSpy ended(window.get(), &TForm7::RequestEnded);
        return ended.wait(30000);
    }
    bool open(const QString& path) {
        window->opener().open(path);
        return finish();
    }
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // The drag of files onto the widget, entered and, when accepted, dropped. Whether it was accepted.
    bool drop(QWidget* target, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    int redLines() const {
        int n = 0;
        for (int i = 0; i < window->edLog->lineCount(); ++i)
            n += window->edLog->lineColor(i) == shownRed ? 1 : 0;
        return n;
    }
    bool cleared() const {
        return window->logic().jsonResp().isEmpty() && exportDisabled(*window) && window->windowTitle() == usualTitle &&
               window->edLog->lineCount() == 0 && window->WebGMaps1->model().Markers().empty();
    }

    SettingsSandbox sandbox;
    QTemporaryDir dir;
    QTcpServer service_;
    std::unique_ptr<TForm7> window;
    QString usualTitle;
    QByteArray oldTz_;
    bool hadTz_ = false;
};

} // namespace

// Button (with its dialog), Ctrl+O, a drop on the window or on the map, and the command line's road
// all show the reply as a download would, without a request and without a write to the settings.
TEST_F(OpenReplyTest, AnOpenedReplyFillsTheLogTableAndMapWithoutARequest) {
    const QString path = Golden(QStringLiteral("reply-tricky.json"));
    const QByteArray settingsBefore = ReadAll(sandbox.path());
    QStringList asked;
    window->opener().setOpenDialog([&](const QString& folder) {
        asked << folder;
        return path;
    });
    struct Case {
        const char* way;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"button", [&] { window->btnOpen->click(); }},
        {"Ctrl+O",
         [&] {
             QApplication::setActiveWindow(window.get());
             QTest::keySequence(window.get(), QKeySequence::Open);
         }},
        {"drop on the window", [&] { EXPECT_TRUE(drop(window.get(), {QUrl::fromLocalFile(path)})); }},
        {"drop on the map", [&] { EXPECT_TRUE(drop(window->WebGMaps1, {QUrl::fromLocalFile(path)})); }},
        {"command line", [&] { window->opener().open(path); }},
    };
    const QString device = window->edDevEUI->text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // A change of an input clears what the case before opened.
        window->edPCnt->setText(window->edPCnt->text() == QStringLiteral("5") ? QStringLiteral("6")
                                                                              : QStringLiteral("5"));
        ASSERT_TRUE(cleared());
        c.open();
        ASSERT_TRUE(finish());
        TForm7& w = *window;
        const QString reply = QString::fromUtf8(ReadAll(path));
        EXPECT_EQ(w.logic().jsonResp(), reply);
        // The reply's lines in yellow between the opened file and "Ready.".
        const int n = w.edLog->lineCount();
        ASSERT_EQ(n, 4 + reply.count(QLatin1Char('\n')) + (reply.endsWith(QLatin1Char('\n')) ? 0 : 1));
        EXPECT_EQ(w.edLog->Line(0), QString());
        EXPECT_EQ(w.edLog->Line(1), QStringLiteral("Opened ") + path);
        EXPECT_EQ(w.edLog->lineColor(1), green);
        EXPECT_EQ(w.edLog->Line(2), QString());
        EXPECT_EQ(w.edLog->Line(3), reply.section(QLatin1Char('\n'), 0, 0));
        EXPECT_EQ(w.edLog->lineColor(3), yellow);
        EXPECT_EQ(w.edLog->Line(n - 1), QStringLiteral("Ready."));
        EXPECT_EQ(w.edLog->lineColor(n - 1), green);
        EXPECT_EQ(w.GetTSFText(), QString::fromUtf8(ReadAll(Golden(QStringLiteral("reply-tricky.tsf")))));
        EXPECT_EQ(w.WebGMaps1->model().Markers().size(), 2u);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("reply-tricky.json \u2013 ") + usualTitle);
        EXPECT_TRUE(exportEnabled(w));
        EXPECT_EQ(w.edDevEUI->text(), device);
        EXPECT_EQ(w.edPassword->text(), QString());
        // The summary names the file's device and period first (the inputs show another device), and
        // gives the file's size (no download time).
        EXPECT_TRUE(w.lblSummary->text().startsWith(
            QStringLiteral("Device 0004A30B001C2D3E \u00B7 2026-12-06 10:11:12 \u2013 2026-12-06 1")))
            << w.lblSummary->text().toStdString();
        EXPECT_TRUE(w.lblSummary->text()
                        .split(QStringLiteral(" \u00B7 "))
                        .contains(byteSizeText(QFileInfo(path).size(), QLocale())))
            << w.lblSummary->text().toStdString();
    }
    EXPECT_EQ(asked, (QStringList{QString(), QFileInfo(path).absolutePath()}));
    // The clipboard takes an opened reply as a downloaded one.
    ClickAndWait(*window, window->btnClpBrdJSON);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->logic().jsonResp());
    QCoreApplication::processEvents();
    EXPECT_EQ(service_.hasPendingConnections() || service_.waitForNewConnection(50), false);
    EXPECT_EQ(ReadAll(sandbox.path()), settingsBefore);
}

TEST_F(OpenReplyTest, OnlyASingleLocalFileIsTakenFromADrag) {
    const QString path = file(QStringLiteral("a.json"), R"({"Logs":[]})");
    const QString other = file(QStringLiteral("b.json"), R"({"Logs":[]})");
    EXPECT_FALSE(drop(window.get(), {QUrl::fromLocalFile(path), QUrl::fromLocalFile(other)}));
    EXPECT_FALSE(drop(window.get(), {QUrl(QStringLiteral("https://example.org/a.json"))}));
    EXPECT_TRUE(cleared());
    // A file dropped on an input is opened, not typed into it.
    EXPECT_TRUE(drop(window->edDevEUI, {QUrl::fromLocalFile(path)}));
    ASSERT_TRUE(finish());
    EXPECT_EQ(window->logic().jsonResp(), QStringLiteral(R"({"Logs":[]})"));
    EXPECT_EQ(window->edDevEUI->text(), QStringLiteral("0004A30B001C2F5A"));
}

// A file that is no device log is shown as a reply that is none, with one red line that says why; a
// file that cannot be read gives one red line and leaves what the window shows.
TEST_F(OpenReplyTest, AFileThatIsNoReplyGivesOneRedLine) {
    struct Case {
        const char* name;
        QByteArray content;
        QString red;
    };
    const Case shown[] = {
        {"text", "DevEUI;Lat;Lon\r\n0004A30B001C2F5A;52.1;5.1\r\n", QStringLiteral("No table: x.json is not JSON: ")},
        {"other JSON", R"({"Devices":[{"DevEUI":"0004A30B001C2F5A"}]})",
         QStringLiteral("No table: x.json is JSON, but not a device log (it has no \"Logs\" list).")},
    };
    for (const Case& c : shown) {
        SCOPED_TRACE(c.name);
        window->PageControl1->setCurrentIndex(1); // the red line comes to the front
        ASSERT_TRUE(open(file(QStringLiteral("x.json"), c.content)));
        EXPECT_EQ(window->PageControl1->currentIndex(), 0);
        EXPECT_EQ(window->logic().jsonResp(), QString::fromUtf8(c.content));
        EXPECT_EQ(redLines(), 1);
        const QString last = window->edLog->Line(window->edLog->lineCount() - 1);
        EXPECT_TRUE(last.startsWith(c.red)) << last.toStdString();
        EXPECT_EQ(window->edLog->Line(window->edLog->lineCount() - 2), QStringLiteral("Ready."));
        EXPECT_EQ(window->table().rowCount(), 1);
        EXPECT_TRUE(window->WebGMaps1->model().Markers().empty());
    }

    // The last reply stays as it is when a file cannot be opened.
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    const int lines = window->edLog->lineCount();
    const QString title = window->windowTitle();
    QFile big(dir.filePath(QStringLiteral("big.json")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(257 << 20));                      // sparse
    sandbox.ini().writeString("Form7", "MaxReplyMB", "256"); // the cap is the window's setting
    int added = 0;
    for (const QString& path : {dir.filePath(QStringLiteral("gone.json")), dir.path(), big.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        window->PageControl1->setCurrentIndex(added + 1);
        window->opener().open(path);
        EXPECT_EQ(window->PageControl1->currentIndex(), 0);
        ++added;
        EXPECT_FALSE(window->requestRunning());
        ASSERT_EQ(window->edLog->lineCount(), lines + added);
        EXPECT_EQ(window->edLog->lineColor(lines + added - 1), shownRed);
        EXPECT_TRUE(window->edLog->Line(lines + added - 1).contains(QFileInfo(path).fileName()));
        EXPECT_EQ(window->table().rowCount(), 6);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_TRUE(exportEnabled(*window));
    }
    EXPECT_EQ(window->edLog->Line(lines + added - 1),
              QStringLiteral("big.json is larger than 256 MB, the most this program accepts. Raise MaxReplyMB in "
                             "section [Form7] of %1 to accept it.")
                  .arg(iniPath()));
}

TEST_F(OpenReplyTest, ACancelledOpenLeavesTheWindowUsable) {
    QFile big(dir.filePath(QStringLiteral("big.json")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(200 << 20)); // sparse, under the cap
    big.close();
    window->opener().open(big.fileName());
    EXPECT_TRUE(window->requestRunning());
    EXPECT_TRUE(window->pnlBusy->isVisible());
    EXPECT_FALSE(window->btnOpen->isEnabled());
    EXPECT_FALSE(window->btnDownload->isEnabled());
    // A drop is refused meanwhile.
    EXPECT_FALSE(drop(window.get(), {QUrl::fromLocalFile(Golden(QStringLiteral("reply-tricky.json")))}));
    window->btnCancel->click();
    ASSERT_TRUE(finish());
    EXPECT_EQ(redLines(), 1);
    EXPECT_EQ(window->edLog->Line(window->edLog->lineCount() - 1), QStringLiteral("Opening cancelled."));
    EXPECT_TRUE(window->logic().jsonResp().isEmpty());
    EXPECT_TRUE(exportDisabled(*window));
    EXPECT_EQ(window->windowTitle(), usualTitle);
    EXPECT_TRUE(window->btnOpen->isEnabled() && window->btnDownload->isEnabled() && !window->pnlBusy->isVisible());
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    EXPECT_EQ(window->table().rowCount(), 6);
}

// The table and the map share one selection: a row clicked in the table is ringed on the map, a point
// clicked on the map selects its row. Switching pages keeps it; the next reply clears it.
TEST_F(OpenReplyTest, TheTableAndTheMapShareOneSelectionUntilTheNextReply) {
    TForm7& w = *window;
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    const std::vector<Marker>& markers = w.WebGMaps1->model().Markers();
    ASSERT_GE(markers.size(), 2u);
    const int first = markers.front().Row, last = markers.back().Row;
    ASSERT_LT(first, last);

    w.PageControl1->setCurrentWidget(w.tsXLS);
    const QRect cell = w.sg->visualRect(w.sg->model()->index(last - 1, 0));
    QTest::mouseClick(w.sg->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w.sg->selectedRows(), QList<int>{last});
    EXPECT_EQ(w.WebGMaps1->highlightedRows(), QList<int>{last});

    w.PageControl1->setCurrentWidget(w.tsMap);
    emit w.WebGMaps1->rowClicked(first);
    EXPECT_EQ(w.sg->selectedRows(), QList<int>{first});
    w.PageControl1->setCurrentWidget(w.TabSheet1);
    w.PageControl1->setCurrentWidget(w.tsXLS);
    EXPECT_EQ(w.sg->selectedRows(), QList<int>{first});

    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    EXPECT_TRUE(w.sg->selectedRows().isEmpty());
    EXPECT_TRUE(w.WebGMaps1->highlightedRows().isEmpty());
}

// The chart is a third party to the selection: a clicked point selects its row in the table and rings
// it on the map; rows picked in the table are marked on the chart.
TEST_F(OpenReplyTest, AClickOnTheChartSelectsTheRowInTheTableAndOnTheMap) {
    TForm7& w = *window;
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    w.PageControl1->setCurrentWidget(w.tsChart);
    ASSERT_EQ(w.PageControl1->tabText(w.PageControl1->currentIndex()), "Chart");
    ChartView& chart = *w.chartPage->chartView();
    ASSERT_EQ(chart.plottedColumns(), QStringList{"Rssi"}) << "the reply has no Battery";
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.chart()->plotArea().width() > 100; })); // laid out
    const ChartView::Hit hit{0, 1};
    const int row = chart.plots()[0].data.points[1].row;
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, chart.viewPosition(hit).toPoint());
    EXPECT_EQ(w.sg->selectedRows(), QList<int>{row});
    EXPECT_EQ(w.WebGMaps1->highlightedRows(), QList<int>{row});
    EXPECT_EQ(chart.highlightedRows(), QList<int>{row});

    w.PageControl1->setCurrentWidget(w.tsXLS);
    QTest::mouseClick(w.sg->viewport(), Qt::LeftButton, {}, w.sg->visualRect(w.sg->model()->index(0, 0)).center());
    EXPECT_EQ(chart.highlightedRows(), w.sg->selectedRows());
    emit w.WebGMaps1->rowClicked(row);
    EXPECT_EQ(chart.highlightedRows(), QList<int>{row});

    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    EXPECT_TRUE(chart.highlightedRows().isEmpty());
}

// A trip chosen on the Trips page selects its messages in the table and rings them on the map and the
// chart. The trip is made by hand from the map's markers: what the detection finds is tested with it.
TEST_F(OpenReplyTest, ATripClickedOnTheTripsPageSelectsItsMessagesEverywhere) {
    TForm7& w = *window;
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    const int tab = w.PageControl1->indexOf(w.tripsPage);
    ASSERT_EQ(w.PageControl1->tabText(tab), "Trips");
    ASSERT_EQ(w.PageControl1->tabText(tab - 1), "Chart");
    const std::vector<Marker>& markers = w.WebGMaps1->model().Markers();
    ASSERT_GE(markers.size(), 2u);
    auto report = std::make_shared<TripReport>();
    for (const Marker& m : markers)
        report->points.push_back({m.Row, 45356.0 + report->points.size() / 24.0, m.Latitude, m.Longitude});
    TripSegment stop, trip;
    stop.kind = SegmentKind::Stop;
    stop.lastPoint = 0;
    trip.lastPoint = int(markers.size()) - 1;
    trip.start = report->points[1].time;
    report->segments = {stop, trip};
    w.tripsPage->showReport(report);
    const std::vector<int> rows = report->segmentRows(trip);
    const QList<int> tripRows(rows.begin(), rows.end());

    w.PageControl1->setCurrentWidget(w.tripsPage);
    QTableView* view = w.tripsPage->segmentsView();
    view->sortByColumn(int(TripColumn::Start), Qt::DescendingOrder); // the trip comes first now
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(w.sg->selectedRows(), tripRows);
    EXPECT_EQ(w.WebGMaps1->highlightedRows(), tripRows);
    EXPECT_EQ(w.chartPage->chartView()->highlightedRows(), tripRows);

    // The next reply replaces the page's trips.
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    EXPECT_NE(w.tripsPage->report(), report.get());
}

// Every change of a query input clears an opened reply as a downloaded one, title included.
TEST_F(OpenReplyTest, AQueryInputChangeClearsTheOpenedReply) {
    TForm7& w = *window;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"device", [&] { w.edDevEUI->setText(QStringLiteral("0004A30B001C2F5B")); }},
        {"points", [&] { w.edPCnt->setText(QStringLiteral("7")); }},
        {"only GPS", [&] { w.cbOnlyGPS->click(); }},
        {"start", [&] { w.dteStart->setDate(w.dteStart->date().addDays(-1)); }},
        {"company", [&] { w.edCompany->setText(QStringLiteral("Other")); }},
    };
    for (const auto& [input, change] : changes) {
        SCOPED_TRACE(input);
        ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
        ASSERT_NE(w.windowTitle(), usualTitle);
        change();
        EXPECT_TRUE(cleared());
        EXPECT_EQ(w.table().rowCount(), 2); // the empty table
    }
}

// Each format of "Export as..." writes what the command line's convert writes for the same file: the
// golden files of the tricky reply.
TEST_F(OpenReplyTest, ExportAsWritesEachFormatAsTheCommandLine) {
    TForm7& w = *window;
    EXPECT_FALSE(w.btnExportAs->isEnabled());
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    ASSERT_TRUE(w.btnExportAs->isEnabled());
    ASSERT_NE(w.btnExportAs->menu(), nullptr);
    const QList<QAction*> actions = w.btnExportAs->menu()->actions();
    ASSERT_EQ(actions.size(), 5);
    // CSV for Excel is the CSV with a byte-order mark.
    const char* extensions[] = {"csv", "csv", "gpx", "kml", "geojson"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(actions[i]->text().toStdString());
        const QString target = dir.filePath(QStringLiteral("out%1.").arg(i) + extensions[i]);
        ExportDialog shown;
        QString proposed;
        w.setSaveDialog([&](const ExportDialog& dialog, const QString&, const QString& fileName) {
            shown = dialog;
            proposed = fileName;
            return target;
        });
        QSignalSpy done(&w.exportAs(), &ExportAsButton::Finished);
        actions[i]->trigger();
        ASSERT_TRUE(done.wait(10000));
        EXPECT_EQ(done.first().first().toString(), QString());
        EXPECT_EQ(shown.defaultSuffix, QString::fromLatin1(extensions[i]));
        EXPECT_EQ(proposed, QStringLiteral("reply-tricky"));
        EXPECT_EQ(ReadAll(target), (i == 1 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                                       ReadAll(Golden(QStringLiteral("reply-tricky.") + extensions[i])));
        EXPECT_EQ(done.first().at(1).toString(),
                  savedMessage(target, QFileInfo(target).size())); // "Saved FILE (SIZE)." for the log pane
        EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), savedMessage(target, QFileInfo(target).size()));
    }
    EXPECT_EQ(sandbox.ini().readString("Form7", "ExportAsMap", QString()), dir.path() + QLatin1Char('/'));

    // A reply that is no JSON value cannot be written in these formats: a box says so, nothing is written.
    ASSERT_TRUE(open(file(QStringLiteral("x.json"), "not json")));
    const QString target = dir.filePath(QStringLiteral("none.csv"));
    w.setSaveDialog([&](const ExportDialog&, const QString&, const QString&) { return target; });
    QSignalSpy done(&w.exportAs(), &ExportAsButton::Finished);
    actions[0]->trigger();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.first().first().toString().startsWith(QStringLiteral("not one JSON value")));
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_FALSE(QFile::exists(target));
}

// An export runs on its own thread with its progress and Cancel beside the pages; Cancel leaves the
// old file as it was. "Export as..." proposes the device and the period of the records.
TEST_F(OpenReplyTest, ExportAsShowsProgressAndCancelKeepsTheOldFile) {
    TForm7& w = *window;
    QByteArray reply = "{\"_DevEUI\":\"0004A30B001C2F5A\",\"Logs\":[";
    for (int i = 0; i < 50000; ++i)
        reply += "{\"StationDT\":\"2026-12-01 10:00:00\",\"Lat\":52.1,\"Lon\":5.1,\"Msg\":\"a message\"},";
    reply += "{\"StationDT\":\"2026-12-17 10:00:00\"}]}";
    ASSERT_TRUE(open(file(QStringLiteral("big.json"), reply)));
    const QString target = file(QStringLiteral("old.geojson"), "old");
    w.setSaveDialog([&](const ExportDialog&, const QString&, const QString&) { return target; });
    auto* panel = w.findChild<QWidget*>(QStringLiteral("pnlExport"));
    auto* cancel = w.findChild<QPushButton*>(QStringLiteral("btnExportCancel"));
    ASSERT_TRUE(panel && cancel);
    EXPECT_FALSE(panel->isVisible());
    QSignalSpy done(&w.exportAs(), &ExportAsButton::Finished);
    w.btnExportAs->menu()->actions().last()->trigger();
    EXPECT_TRUE(panel->isVisible());
    cancel->click();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.first().at(0).toString(), QString());
    EXPECT_EQ(done.first().at(1).toString(), QString());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

// Export JSON, Export TSF and the two copies run on a worker thread too: the click returns with the
// progress beside the pages, and the file or the clipboard gets its text once the work has ended.
TEST_F(OpenReplyTest, TheJsonAndTsfExportsAndCopiesRunOnAWorkerWithTheirProgress) {
    TForm7& w = *window;
    ASSERT_TRUE(open(file(QStringLiteral("r.json"), R"({"_DevEUI":"0004A30B001C2F5A","Logs":[{"Rssi":-97}]})")));
    auto* panel = w.findChild<QWidget*>(QStringLiteral("pnlExport"));
    auto* label = w.findChild<QLabel*>(QStringLiteral("lblExport"));
    ASSERT_TRUE(panel && label);
    QString target;
    w.setSaveDialog([&](const ExportDialog&, const QString&, const QString&) { return target; });
    struct Case {
        QAbstractButton* button;
        QString label;
        QString file; // empty for a copy
    };
    const Case cases[] = {{w.btnExportJson, QStringLiteral("Exporting JSON..."), QStringLiteral("r2.json")},
                          {w.btnExportTSF, QStringLiteral("Exporting TSF..."), QStringLiteral("r.tsf")},
                          {w.btnClpBrdJSON, QStringLiteral("Copying JSON..."), QString()},
                          {w.btnClpBrdTSF, QStringLiteral("Copying TSF..."), QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        QGuiApplication::clipboard()->clear();
        target = c.file.isEmpty() ? QString() : dir.filePath(c.file);
        QSignalSpy done(&w.exportAs(), &ExportAsButton::Finished);
        c.button->click();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(label->text(), c.label);
        ASSERT_TRUE(done.wait(30000));
        EXPECT_FALSE(panel->isVisible());
        if (c.file.isEmpty()) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(),
                      c.label.contains(QLatin1String("TSF")) ? w.GetTSFText() : w.logic().jsonResp().toString());
        } else {
            EXPECT_TRUE(QFile::exists(target));
            EXPECT_EQ(done.first().at(1).toString(), savedMessage(target, QFileInfo(target).size()));
            EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), done.first().at(1).toString());
        }
    }
}

// Switched after a reply came, the table's choice of characters reaches the map's titles as well.
TEST_F(OpenReplyTest, TheMapTitlesFollowTheTablesChoiceOfCharacters) {
    TForm7& w = *window;
    ASSERT_TRUE(open(file(QStringLiteral("r.json"), R"({"Logs":[{"Lat":52,"Lon":5,"MsgID":"Zürich-1"}]})")));
    const auto title = [&w] {
        const MapModel& map = w.WebGMaps1->model();
        return map.Markers().empty() ? QString() : map.titleOf(0);
    };
    EXPECT_TRUE(title().endsWith(QStringLiteral("MsgID:Z_rich-1"))) << title().toStdString();
    w.sg->setShowOwnCharacters(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return title().endsWith(QStringLiteral("MsgID:Z\u00FCrich-1")); }, 30000))
        << title().toStdString();
    w.sg->setShowOwnCharacters(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return title().endsWith(QStringLiteral("MsgID:Z_rich-1")); }, 30000))
        << title().toStdString();
}

// The reply is held as the UTF-8 of its text: what the pane shows, Export JSON writes and the JSON
// clipboard button copies is what the text decoded from the file's bytes gave.
TEST_F(OpenReplyTest, AReplyShowsExportsAndCopiesAsItsDecodedText) {
    // clang-format off
    const QByteArray replies[] = {
        "{\"DevOwnerName\":\"Teko Log\xC3\xADstica \xE2\x82\xAC\",\"Logs\":[]}",
        "{\"Msg\":\"\xF0\x9F\x98\x80 \xF0\x9F\x9A\x9A\",\"Logs\":[]}",
        "{\"Msg\":\"a\xFF" "b\xC3 \xED\xA0\x80 \xC0\xAF\",\"Logs\":[]}\n\xE2\x82",
        "\xEF\xBB\xBF{\"Logs\":[]}\r\n",
        "{\n\t\"Logs\":\t[]\r\n,\"\xC3\xA9\":\t\"x\"\r}\r\n\r\n",
    };
    // clang-format on
    QTemporaryDir out;
    QString exportPath;
    window->setSaveDialog([&](const ExportDialog&, const QString&, const QString&) { return exportPath; });
    int n = 0;
    for (const QByteArray& bytes : replies) {
        SCOPED_TRACE(n);
        const QString today = QString::fromUtf8(bytes);
        ASSERT_TRUE(open(file(QStringLiteral("r%1.json").arg(n), bytes)));

        QStringList shown;
        int first = 0;
        while (first < window->edLog->lineCount() && !window->edLog->Line(first).startsWith(QStringLiteral("Opened")))
            ++first;
        for (int i = first + 2; i < window->edLog->lineCount() && window->edLog->Line(i) != QStringLiteral("Ready.");
             ++i)
            shown << window->edLog->Line(i);
        QStringList want = today.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (want.size() > 1 && want.last().isEmpty())
            want.removeLast();
        for (QString& line : want) { // tabs as blanks to the next multiple of four
            for (qsizetype tab = line.indexOf(QLatin1Char('\t')); tab >= 0; tab = line.indexOf(QLatin1Char('\t')))
                line.replace(tab, 1, QString(4 - tab % 4, QLatin1Char(' ')));
        }
        EXPECT_EQ(shown, want);

        exportPath = out.filePath(QStringLiteral("r%1.json").arg(n++));
        ClickAndWait(*window, window->btnExportJson);
        EXPECT_EQ(ReadAll(exportPath), jsonExportBytes(today));
        ClickAndWait(*window, window->btnClpBrdJSON);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), today);
        // The size is the file's, however much its decoded text takes.
        EXPECT_TRUE(window->lblSummary->text()
                        .split(QStringLiteral(" \u00B7 "))
                        .contains(byteSizeText(bytes.size(), QLocale())))
            << window->lblSummary->text().toStdString();
    }
}

namespace {
// The undo offer's clock, run out by the test.
class ManualTimer : public OfferTimer {
public:
    void start(int ms, std::function<void()> expired) override {
        ms_ = ms;
        expired_ = std::move(expired);
        running_ = true;
    }
    void stop() override { running_ = false; }
    void RunOut() {
        running_ = false;
        expired_();
    }
    int ms_ = 0;
    bool running_ = false;
    std::function<void()> expired_;
};
} // namespace

// A stray key clears the reply; for ten seconds the summary line offers it back, with Ctrl+Z too, and
// the undo brings the inputs and the whole reply back as they were.
TEST_F(OpenReplyTest, AnInputChangeOffersTheClearedReplyBack) {
    TForm7& w = *window;
    auto owned = std::make_unique<ManualTimer>();
    ManualTimer& timer = *owned;
    w.keeper().setTimer(std::move(owned));
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    w.PageControl1->setCurrentIndex(1);
    const QString reply = w.logic().jsonResp().toString();
    const QString tsf = w.GetTSFText();
    const QString summary = w.lblSummary->text();
    const QString title = w.windowTitle();
    const QString points = w.edPCnt->text();
    const QDate start = w.dteStart->date();
    QStringList log;
    for (int i = 0; i < w.edLog->lineCount(); ++i)
        log << w.edLog->Line(i);
    const auto restored = [&] {
        QStringList now;
        for (int i = 0; i < w.edLog->lineCount(); ++i)
            now << w.edLog->Line(i);
        EXPECT_EQ(now, log);
        EXPECT_EQ(w.logic().jsonResp(), reply);
        EXPECT_EQ(w.GetTSFText(), tsf);
        EXPECT_EQ(w.lblSummary->text(), summary);
        EXPECT_EQ(w.windowTitle(), title);
        EXPECT_EQ(w.edPCnt->text(), points);
        EXPECT_EQ(w.dteStart->date(), start);
        EXPECT_TRUE(exportEnabled(w));
        EXPECT_FALSE(w.keeper().offered());
        // The map is plotted again beside the window.
        QTRY_COMPARE_WITH_TIMEOUT(w.WebGMaps1->model().Markers().size(), 2u, 30000);
    };

    QApplication::setActiveWindow(&w);
    w.edPCnt->setFocus();
    QTest::keyClick(w.edPCnt, Qt::Key_D);
    EXPECT_TRUE(cleared());
    EXPECT_TRUE(w.lblSummary->undoOfferShown());
    EXPECT_TRUE(w.lblSummary->text().startsWith(QStringLiteral("Results cleared. ")));
    EXPECT_TRUE(timer.running_);
    EXPECT_EQ(timer.ms_, 10000);
    QTest::keyClick(w.edPCnt, Qt::Key_X); // more keys keep the offer
    EXPECT_TRUE(w.lblSummary->undoOfferShown());
    QTest::keyClick(w.edPCnt, Qt::Key_Z, Qt::ControlModifier);
    restored();
    EXPECT_FALSE(timer.running_);

    // Its link does the same, for a picker's change.
    w.dteStart->setDate(start.addDays(-3));
    ASSERT_TRUE(cleared());
    emit w.lblSummary->linkActivated(QStringLiteral("undo"));
    restored();

    // After its time the offer is gone, and Ctrl+Z is the input's own again.
    QTest::keyClick(w.edPCnt, Qt::Key_D);
    ASSERT_TRUE(w.keeper().offered());
    timer.RunOut();
    EXPECT_FALSE(w.keeper().offered());
    EXPECT_TRUE(w.lblSummary->text().isEmpty());
    QTest::keyClick(w.edPCnt, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.edPCnt->text(), points);
    EXPECT_TRUE(cleared());

    // A new request or open forgets the offer.
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    w.edPCnt->setText(QStringLiteral("9"));
    ASSERT_TRUE(w.keeper().offered());
    ASSERT_TRUE(open(Golden(QStringLiteral("reply-tricky.json"))));
    EXPECT_FALSE(w.keeper().offered());
    EXPECT_FALSE(w.lblSummary->undoOfferShown());
}
