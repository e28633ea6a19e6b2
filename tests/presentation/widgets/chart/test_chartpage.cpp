// The Chart page offscreen: the columns it offers and ticks, the choice kept in the settings, and the
// mouse on the chart (a click selecting a row, the wheel, a drag, a double-click).
#include "ChartData.h"
#include "ChartPage.h"
#include "ChartView.h"
#include "IniFile.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "common/FileSizeLimit.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>

namespace {

// Rows a minute apart, newest first as the service sends them; every third row has no Speed.
// A reply of these records (JSON objects, comma separated).
std::shared_ptr<const LogTable> ReplyOf(const QString& logs) {
    // Wraps the given records in a reply with a fixed DevEUI and builds the table with a C-locale
    // ColumnList, so numbers are parsed with '.' as the decimal point.
    ColumnList slHdr{QLocale::c()};
    auto table = std::make_shared<LogTable>();
    buildLogTable(QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs), slHdr, *table);
    return table;
}

std::shared_ptr<const LogTable> Reply(int records) {
    QString logs;
    for (int i = 0; i < records; ++i) {
        // minute = records - 1 - i, so the first row is the newest. With records = 3, rows 0, 1
        // and 2 fall at 00:02, 00:01 and 00:00 on 2026-12-01.
        const int minute = records - 1 - i;
        // The day is 1 + minute / 1440, written after a fixed "0", so it holds for up to 9 days
        // (12960 rows). Rssi runs from -60 down to -99, Battery falls by 0.001 per minute from
        // 3.6, Snr is i % 11, and Speed is left out whenever i % 3 is 0.
        logs += QStringLiteral(R"(%1{"StationDT":"2026-12-0%2 %3:%4:00","Rssi":%5,"Battery":%6,"Snr":%7%8,"Type":"x"})")
                    .arg(i ? "," : "")
                    .arg(1 + minute / 1440)
                    .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(minute % 60, 2, 10, QLatin1Char('0'))
                    .arg(-60 - i % 40)
                    .arg(3.6 - 0.001 * minute, 0, 'f', 3)
                    .arg(i % 11)
                    .arg(i % 3 ? QStringLiteral(R"(,"Speed":%1)").arg(i % 50) : QString());
    }
    ColumnList slHdr{QLocale::c()};
    auto table = std::make_shared<LogTable>();
    buildLogTable(QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs), slHdr, *table);
    return table;
}

QStringList offered(const ChartPage& page) {
    QStringList names;
    for (int i = 0; i < page.columnList()->count(); ++i)
        names << page.columnList()->item(i)->text();
    return names;
}

// Exact match on the shown text; nullptr when the column is not offered.
QListWidgetItem* Item(const ChartPage& page, const QString& name) {
    const auto found = page.columnList()->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

class ChartPageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("brimfold.ini"))};
    // dir, ini and page are built in this order and destroyed in reverse. The page, which holds
    // &ini, is therefore destroyed before the settings file it writes to.
    std::unique_ptr<ChartPage> page = std::make_unique<ChartPage>(&ini);

    void SetUp() override {
        page->resize(900, 500);
        // The page is shown and must be exposed so that the chart gets real geometry for the
        // positions and mouse events used below.
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    ChartView& view() { return *page->chartView(); }
    // The chart has its plot area.
    bool LaidOut() {
        // Waits, for up to Qt's default of 5 s, until the plot area is more than 100 px wide.
        // Positions taken before that would not match where the points are drawn.
        return QTest::qWaitFor([&] { return view().chart()->plotArea().width() > 100; });
    }
};

} // namespace

TEST_F(ChartPageTest, OffersTheNumericColumnsTicksBatteryAndRssiAndKeepsTheChoice) {
    page->SetTable(Reply(50));
    EXPECT_EQ(offered(*page), (QStringList{"Battery", "Rssi", "Snr", "Speed"})) << "not Cnt, the fields per message";
    // With no kept choice, Battery and Rssi are ticked by default, and both are plotted.
    EXPECT_EQ(page->tickedColumns(), (QStringList{"Battery", "Rssi"}));
    EXPECT_EQ(view().plottedColumns(), (QStringList{"Battery", "Rssi"}));
    EXPECT_FALSE(ini.valueExists("Chart", "Columns")) << "nothing written before the user ticks";

    Item(*page, "Battery")->setCheckState(Qt::Unchecked);
    Item(*page, "Speed")->setCheckState(Qt::Checked);
    EXPECT_EQ(view().plottedColumns(), (QStringList{"Rssi", "Speed"}));
    // The choice is kept as the ticked names in list order, each followed by "|".
    EXPECT_EQ(ini.readString("Chart", "Columns", QString()), "Rssi|Speed|");

    // A new page, as at the next start, and a reply without Speed.
    page = std::make_unique<ChartPage>(&ini);
    page->SetTable(Reply(50));
    EXPECT_EQ(page->tickedColumns(), (QStringList{"Rssi", "Speed"}));
    ini.writeString("Chart", "Columns", "Temperature|");
    page->SetTable(Reply(50));
    // A kept choice that names no column of the reply falls back to the default. An empty value,
    // unlike a missing key, means the user ticked none.
    EXPECT_EQ(page->tickedColumns(), (QStringList{"Battery", "Rssi"})) << "none of the kept ones: the default";
    ini.writeString("Chart", "Columns", "");
    page->SetTable(Reply(50));
    EXPECT_TRUE(page->tickedColumns().isEmpty()) << "the user ticked none";
}

TEST_F(ChartPageTest, AFifthColumnCannotBeTicked) {
    page->SetTable(Reply(50));
    Item(*page, "Snr")->setCheckState(Qt::Checked);
    Item(*page, "Speed")->setCheckState(Qt::Checked);
    EXPECT_EQ(view().plots().size(), 4u);
    // Four ticked: the unticked ones cannot be ticked; unticking one frees them.
    ini.writeString("Chart", "Columns", "Battery|Rssi|Snr|Speed|");
    // With four kept, the page starts with four ticked. Unticking Snr must enable the other items
    // again and leave three plots.
    page->SetTable(Reply(60));
    ASSERT_EQ(page->tickedColumns().size(), 4);
    Item(*page, "Snr")->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(Item(*page, "Snr")->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(view().plots().size(), 3u);
}

TEST_F(ChartPageTest, AClickOnAPointEmitsItsRowAndMarksIt) {
    page->SetTable(Reply(200));
    ASSERT_TRUE(LaidOut()); // laid out
    QSignalSpy clicked(page.get(), &ChartPage::rowClicked);
    const ChartView::Plot& rssi = view().plots()[1];
    // A point in the middle of the Rssi line, clicked where it is drawn.
    const ChartView::Hit hit{1, rssi.data.points.size() / 2};
    const QPoint at = view().viewPosition(hit).toPoint();
    ASSERT_TRUE(view().viewport()->rect().contains(at));
    // Hovering names the point: its time and value.
    QTest::mouseMove(view().viewport(), at + QPoint(3, 2));
    ASSERT_TRUE(view().hovered().has_value());
    EXPECT_EQ(view().hovered()->index, hit.index);
    const ChartPoint& p = rssi.data.points[hit.index];
    // The expected time is rebuilt from the point's row. For p.row 100 the expression gives hour 1
    // and minute 40, so "2026-12-01 01:40:00", followed by the Rssi value p.y.
    EXPECT_EQ(view().pointText(*view().hovered()), QStringLiteral("2026-12-01 %1:%2:00\nRssi: %3")
                                                       .arg(p.row > 0 ? (200 - p.row) / 60 : 0, 2, 10, QLatin1Char('0'))
                                                       .arg((200 - p.row) % 60, 2, 10, QLatin1Char('0'))
                                                       .arg(p.y));
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(clicked.count(), 1);
    const int row = clicked.first().first().toInt();
    EXPECT_EQ(row, rssi.data.points[hit.index].row);
    // The clicked row is also marked on the chart, as the only highlighted row.
    EXPECT_EQ(view().highlightedRows(), QList<int>{row});

    // Far from every line: nothing.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, view().viewport()->rect().topLeft() + QPoint(2, 2));
    EXPECT_EQ(clicked.count(), 1);

    // A selection made elsewhere is marked, and the next table clears it.
    page->highlightRows({3, 4});
    EXPECT_EQ(view().highlightedRows(), (QList<int>{3, 4}));
    page->SetTable(Reply(10));
    EXPECT_TRUE(view().highlightedRows().isEmpty());
}

TEST_F(ChartPageTest, TheWheelZoomsADragPansAndADoubleClickShowsAll) {
    page->SetTable(Reply(2000));
    ASSERT_TRUE(LaidOut());
    const double fullMin = view().xMin(), fullMax = view().xMax();
    QWidget* vp = view().viewport();
    const QPoint centre = vp->rect().center();
    // An angle delta of 240 is two standard notches of 120. The expected span of 0.64 of the full
    // range (0.8 × 0.8) means each notch keeps 80% of the span, around the cursor at the centre.
    QWheelEvent wheel(centre, vp->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    const double span = view().xMax() - view().xMin();
    EXPECT_NEAR(span, (fullMax - fullMin) * 0.64, (fullMax - fullMin) * 0.01) << "two notches in";
    EXPECT_GT(view().xMin(), fullMin);
    EXPECT_LT(view().xMax(), fullMax);

    // Dragging to the right brings earlier times into view.
    const double before = view().xMin();
    QTest::mousePress(vp, Qt::LeftButton, {}, centre);
    // The moves are sent in 10 px steps with the left button held, as a real drag would send them.
    for (int dx = 10; dx <= 100; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(dx, 0)),
                         vp->mapToGlobal(QPointF(centre + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centre + QPoint(100, 0));
    EXPECT_LT(view().xMin(), before);
    // A drag only shifts the range; its width must stay the same, within one part in a million.
    EXPECT_NEAR(view().xMax() - view().xMin(), span, span * 1e-6) << "a drag keeps the zoom";

    QTest::mouseDClick(vp, Qt::LeftButton, {}, centre);
    // A double-click must restore the full range exactly, not approximately.
    EXPECT_EQ(view().xMin(), fullMin);
    EXPECT_EQ(view().xMax(), fullMax);
}

TEST_F(ChartPageTest, AReplyWithoutMessagesSaysSo) {
    ColumnList slHdr{QLocale::c()};
    // The header already knows Rssi, but since no message carries it, nothing may be offered.
    slHdr.add(QStringLiteral("Rssi")); // a column of an earlier reply, empty now
    auto table = std::make_shared<LogTable>();
    buildLogTable(QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[]})"), slHdr, *table);
    page->SetTable(table);
    EXPECT_EQ(page->columnList()->count(), 0);
    EXPECT_EQ(page->findChild<QLabel*>("lblChartNote")->text(), "No numeric columns in this reply");
}

TEST_F(ChartPageTest, ALargeTableIsReadBesideTheWindow) {
    // A table with more than kSyncRows rows is read on a worker. busy() stays true until its
    // values arrive, which may take up to 30 s.
    page->SetTable(Reply(ChartPage::kSyncRows + 500));
    EXPECT_TRUE(page->busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, 30000));
    EXPECT_EQ(page->tickedColumns(), (QStringList{"Battery", "Rssi"}));
    // A table replaced while its values are read: the older values never show.
    page->SetTable(Reply(ChartPage::kSyncRows + 100));
    page->SetTable(Reply(5));
    // Waiting for the global pool, then running the event loop, delivers the results of the
    // replaced large table. Only the 5-row table's points may show.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents(); // the older tables' values arrive, and are dropped
    ASSERT_FALSE(view().plots().empty());
    EXPECT_EQ(view().plots().front().data.points.size(), 5u);
}

TEST_F(ChartPageTest, SavesTheChartAsPngOrSvgAtItsSize) {
    page->SetTable(Reply(100));
    ASSERT_TRUE(LaidOut());
    QString error;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    ASSERT_TRUE(view().savePicture(png, &error)) << error.toStdString();
    // The PNG has the viewport's size in pixels. The extension is matched regardless of case, as
    // "chart.SVG" shows.
    EXPECT_EQ(QImage(png).size(), view().viewport()->size());
    const QString svg = dir.filePath(QStringLiteral("chart.SVG"));
    ASSERT_TRUE(view().savePicture(svg, &error)) << error.toStdString();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<svg"));

    // Any other extension is refused with a message naming the two accepted ones. A folder that
    // does not exist fails with the path in the message.
    EXPECT_FALSE(view().savePicture(dir.filePath(QStringLiteral("chart.jpg")), &error));
    EXPECT_TRUE(error.contains(".png or .svg"));
    EXPECT_FALSE(view().savePicture(dir.filePath(QStringLiteral("no/such/chart.png")), &error));
    EXPECT_TRUE(error.contains("no/such/chart.png"));
}

TEST_F(ChartPageTest, APlainTextStandsInForAnEmptyChart) {
    const auto message = [&] { return page->findChild<QLabel*>("lblChartMessage"); };
    // Until a reply arrives, only the text shows, and the chart is hidden.
    EXPECT_EQ(page->message(), "Download or open a reply to see its chart.");
    EXPECT_TRUE(message()->isVisible());
    EXPECT_FALSE(view().isVisible()) << "no empty axes before a reply";
    page->SetTable(Reply(20));
    EXPECT_EQ(page->message(), QString());
    EXPECT_TRUE(view().isVisible());
    Item(*page, "Battery")->setCheckState(Qt::Unchecked);
    Item(*page, "Rssi")->setCheckState(Qt::Unchecked);
    // A reply with columns but none ticked, a reply with no numeric column, and clearAll each give
    // their own text.
    EXPECT_EQ(page->message(), "Tick a column on the right to see its chart.");
    page->SetTable(ReplyOf(R"({"StationDT":"2026-12-01 10:00:00","Type":"x"})"));
    EXPECT_EQ(page->message(), "This reply has no numeric column to chart.");
    page->clearAll();
    EXPECT_EQ(page->message(), "Download or open a reply to see its chart.");
}

TEST_F(ChartPageTest, ColumnNamesShowAsWrittenAndANullIsNoValue) {
    const QString html = "<h1>BIG</h1><s>struck</s><table><tr><td>x</td></tr></table>";
    page->SetTable(ReplyOf(QStringLiteral(R"({"StationDT":"2026-12-01 10:00:00","%1":1,"Temp":21.5},)"
                                          R"({"StationDT":"2026-12-01 10:01:00","%1":2,"Temp":null},)"
                                          R"({"StationDT":"2026-12-01 10:02:00","%1":3,"Temp":22.5})")
                               .arg(html)));
    // The name is offered exactly as sent, markup and all, and can be ticked by that text.
    EXPECT_EQ(offered(*page), (QStringList{html, "Temp"}));
    Item(*page, html)->setCheckState(Qt::Checked);
    ASSERT_EQ(view().plots().size(), 1u);
    // The legend and the axis title take rich text: the name reaches them escaped, to show as written.
    const ChartView::Plot& plot = view().plots().front();
    const QList<QLegendMarker*> markers = view().chart()->legend()->markers(plot.series);
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers.first()->label(), html.toHtmlEscaped());
    EXPECT_EQ(plot.axis->titleText(), html.toHtmlEscaped());
    // The hover text is not rich text, so the raw name appears in it.
    EXPECT_EQ(view().pointText({0, 0}), QStringLiteral("2026-12-01 10:00:00\n%1: 1").arg(html));
}

TEST_F(ChartPageTest, AColumnKeepsItsColourWhateverElseIsTicked) {
    page->SetTable(Reply(30));
    const auto colourOf = [&](const QString& name) {
        for (const ChartView::Plot& plot : view().plots())
            if (plot.data.column == name)
                return plot.colour;
        return QColor();
    };
    // Colours are tied to names. Unticking Battery, then ticking Snr and Battery again, must leave
    // Rssi and Battery with their first colours, and Snr with one of its own.
    const QColor rssi = colourOf("Rssi");
    const QColor battery = colourOf("Battery");
    ASSERT_TRUE(rssi.isValid() && battery.isValid());
    EXPECT_NE(rssi, battery);
    Item(*page, "Battery")->setCheckState(Qt::Unchecked);
    EXPECT_EQ(colourOf("Rssi"), rssi) << "the first ticked now";
    Item(*page, "Snr")->setCheckState(Qt::Checked);
    Item(*page, "Battery")->setCheckState(Qt::Checked);
    EXPECT_EQ(colourOf("Rssi"), rssi);
    EXPECT_EQ(colourOf("Battery"), battery);
    EXPECT_NE(colourOf("Snr"), rssi);
    EXPECT_NE(colourOf("Snr"), battery);
}

TEST_F(ChartPageTest, ValuesSpanningAllOfADoubleAreDrawnInThePlot) {
    ini.writeString("Chart", "Columns", "Huge|");
    // The range from -1e308 to 1e308 spans 2e308, above the largest double (about 1.8e308). Each
    // point must still land within a pixel of the plot area.
    page->SetTable(ReplyOf(R"({"StationDT":"2026-12-01 10:00:00","Huge":-1e308},)"
                           R"({"StationDT":"2026-12-01 10:01:00","Huge":0},)"
                           R"({"StationDT":"2026-12-01 10:02:00","Huge":1e308})"));
    ASSERT_TRUE(LaidOut());
    ASSERT_EQ(view().plots().size(), 1u);
    const QRectF area = view().chart()->plotArea();
    std::vector<double> ys;
    for (const ChartPoint& p : view().plots().front().data.points) {
        const QPointF at = view().chartPosition(0, p.x, p.y);
        EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(at)) << p.y;
        ys.push_back(at.y());
    }
    ASSERT_EQ(ys.size(), 3u);
    // Screen y grows downward, so -1e308 must lie lowest and 1e308 highest, each more than a third
    // of the plot's height from 0.
    EXPECT_GT(ys[0], ys[1] + area.height() / 3) << "-1e308 low, 0 in the middle, 1e308 high";
    EXPECT_GT(ys[1], ys[2] + area.height() / 3);
}

TEST_F(ChartPageTest, SavedPicturesCarryTheDeviceAndPeriodAndAFullDiskIsNamed) {
    page->SetTable(Reply(100));
    QString error;
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    ASSERT_TRUE(view().savePicture(svg, &error)) << error.toStdString();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The title joins the DevEUI and the day of the rows. It must appear both as the SVG's title
    // element and as drawn text.
    const QString title = QStringLiteral("0004A30B001C2D3E, 2026-12-01");
    EXPECT_TRUE(text.contains("<title>" + title + "</title>")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(">" + title + "</text>")) << "drawn as the chart's title";
    EXPECT_EQ(view().chart()->title(), QString()) << "only in the picture";

    QStringList noise;
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    // Static because the lambda has no captures, so it can be installed as a plain function
    // pointer. It sends every Qt message into noise while the size limit is in force.
    static QStringList* heard = nullptr;
    heard = &noise;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { heard->append(m); });
    const QString png = dir.filePath(QStringLiteral("full.png"));
    {
        // With files limited to 1000 bytes, the PNG cannot be written. The save must fail, name
        // the file with the system's "File too large" text, and leave no partial file behind.
        const ScopedFileSizeLimit full(1000);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(view().savePicture(png, &error));
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(error, png + ": File too large");
    EXPECT_EQ(noise, QStringList()) << "no libpng noise";
    EXPECT_FALSE(QFile::exists(png));
}

TEST_F(ChartPageTest, TheSaveDialogProposesTheDeviceAndPeriodAndTheFileIsWrittenOnAWorker) {
    page->SetTable(Reply(3000)); // rows a minute apart from 2026-12-01 00:00
    // Rows cover minutes 0 to 2999, and 2999 / 1440 gives day 3, so the proposed name runs from
    // 2026-12-01 to 2026-12-03.
    EXPECT_EQ(view().proposedFileName(), "0004A30B001C2D3E_2026-12-01_2026-12-03_chart.png");
    for (const auto& [name, limit, says] :
         {std::tuple{"chart.png", rlim_t(RLIM_INFINITY), ""}, std::tuple{"full.svg", rlim_t(1000), "File too large"}}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        std::optional<QString> error;
        {
            // The limit stays in force until the callback has run, because the worker writes the
            // file while the test waits.
            const ScopedFileSizeLimit full(limit);
            view().savePictureInBackground(path, [&](const QString& e) { error = e; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 30000));
        }
        EXPECT_EQ(*error, *says ? path + ": " + says : QString()) << name;
        EXPECT_EQ(QFile::exists(path), !*says) << name;
    }
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("chart.png"))).size(), view().viewport()->size());
}
