// The map's colouring: which columns can colour the markers, each marker's step on the scale, and
// the column "Colour by" starts on.
#include "ColourScale.h"
#include "LogTable.h"
#include "MapModel.h"
#include "MarkerColours.h"
#include "ReplyTable.h"

#include <gtest/gtest.h>

namespace {

// A reply plotted: its table and the rows of its markers.
struct Plotted {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    std::vector<int> rows;
    explicit Plotted(const QString& logs) {
        buildLogTable(QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs), slHdr, sg);
        MapModel map;
        map.UpdateMap(sg, slHdr);
        for (const Marker& m : map.Markers())
            rows.push_back(m.Row);
    }
};

TEST(MarkerColours, MarkersCarryTheirRowsAndOnlyTheirCellsDecideWhatIsNumeric) {
    // Row 2 has no position: its text in "Snr" and its "Rssi" do not count.
    const Plotted p(QStringLiteral(R"({"Rssi":-70,"Snr":"7","Note":"a","Lat":52.1,"Lon":4.1},)"
                                   R"({"Rssi":-130,"Snr":"low","Lat":0,"Lon":0},)"
                                   R"({"Rssi":"","Snr":-2.5,"Note":"5","Lat":52.2,"Lon":4.2},)"
                                   R"({"Rssi":-90,"Lat":52.3,"Lon":4.3})"));
    ASSERT_EQ(p.rows, (std::vector<int>{1, 3, 4}));
    MarkerValues values;
    values.append(p.sg, p.rows);
    EXPECT_EQ(values.markerCount(), 3u);
    const QStringList columns = values.columns();
    EXPECT_TRUE(columns.contains("Rssi") && columns.contains("Snr") && columns.contains("Lat"));
    EXPECT_FALSE(columns.contains("Note")) << "a column with text in a plotted row colours nothing";
    EXPECT_FALSE(columns.contains("_DevEUI"));

    const MarkerColouring rssi = colourMarkers(values, QStringLiteral("rssi"));
    ASSERT_TRUE(rssi.active());
    EXPECT_EQ(rssi.column, "Rssi");
    EXPECT_EQ(rssi.min, -90) << "the row without a position is not on the scale";
    EXPECT_EQ(rssi.max, -70);
    EXPECT_EQ(rssi.colourOf(0), ColourScale::at(1).Name());
    EXPECT_EQ(rssi.colourOf(1), ColourScale::Missing().Name()) << "an empty cell is grey";
    EXPECT_EQ(rssi.colourOf(2), ColourScale::at(0).Name());
    EXPECT_EQ(rssi.colourOf(3), ColourScale::Missing().Name()) << "a marker beyond the values is grey";
}

// A JSON null is an empty cell, not a text that makes its column unusable; the member counts the
// flattening adds colour nothing.
TEST(MarkerColours, NullIsAnEmptyCellAndCountColumnsAreNotOffered) {
    const Plotted p(QStringLiteral(R"({"Temp":21.5,"Gps":{"Sats":7,"Hdop":null},"Lat":52.1,"Lon":4.1},)"
                                   R"({"Temp":null,"Gps":{"Sats":null,"Hdop":1.5},"Lat":52.2,"Lon":4.2},)"
                                   R"({"Temp":22.5,"Gps":{"Sats":9,"Hdop":0.9},"Lat":52.3,"Lon":4.3},)"
                                   R"({"Temp":23.5,"Lat":52.4,"Lon":null})"));
    ASSERT_EQ(p.rows, (std::vector<int>{1, 2, 3})) << "a null coordinate is no position";
    MarkerValues values;
    values.append(p.sg, p.rows);
    const QStringList columns = values.columns();
    for (const char* offered : {"Temp", "Gps.Sats", "Gps.Hdop", "Lat", "Lon"})
        EXPECT_TRUE(columns.contains(QString::fromUtf8(offered))) << offered << " not offered";
    for (const QString& name : columns)
        EXPECT_FALSE(name.endsWith(QStringLiteral("Cnt"), Qt::CaseInsensitive)) << qPrintable(name) << " offered";

    const MarkerColouring temp = colourMarkers(values, QStringLiteral("Temp"));
    EXPECT_EQ(temp.min, 21.5);
    EXPECT_EQ(temp.max, 22.5);
    EXPECT_EQ(temp.steps, (std::vector<std::int16_t>{0, MarkerColouring::kNoValue, 256}));
}

TEST(MarkerColours, StepsAlongTheScale) {
    const struct {
        const char* logs;
        std::vector<std::int16_t> steps;
    } cases[] = {
        {R"({"V":0,"Lat":1,"Lon":1},{"V":10,"Lat":2,"Lon":2},{"V":5,"Lat":3,"Lon":3},{"V":2.5,"Lat":4,"Lon":4})",
         {0, 256, 128, 64}},
        // Values all alike take the middle, whose colour is the scale's own middle.
        {R"({"V":-3,"Lat":1,"Lon":1},{"V":-3,"Lat":2,"Lon":2},{"Lat":3,"Lon":3})", {128, 128, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logs);
        const Plotted p(QString::fromUtf8(c.logs));
        MarkerValues values;
        values.append(p.sg, p.rows);
        const MarkerColouring colouring = colourMarkers(values, QStringLiteral("V"));
        EXPECT_EQ(colouring.steps, c.steps);
    }
    EXPECT_EQ(MarkerColouring::palette()[128], ColourScale(5, 5).colourOf(5).Name());
    EXPECT_EQ(MarkerColouring::palette().size(), MarkerColouring::kSteps);
}

TEST(MarkerColours, UnknownColumnsColourNothingAndLaterRepliesAddColumns) {
    const Plotted first(QStringLiteral(R"({"Rssi":-70,"Lat":1,"Lon":1},{"Rssi":-80,"Lat":2,"Lon":2})"));
    const Plotted second(QStringLiteral(R"({"Snr":3,"Lat":3,"Lon":3})"));
    MarkerValues values;
    values.append(first.sg, first.rows);
    EXPECT_FALSE(colourMarkers(values, QString()).active());
    EXPECT_FALSE(colourMarkers(values, QStringLiteral("Snr")).active());

    // Markers stay until the map is cleared; the earlier ones have no value in the new column.
    values.append(second.sg, second.rows);
    EXPECT_EQ(values.markerCount(), 3u);
    EXPECT_EQ(colourMarkers(values, QStringLiteral("Snr")).steps, (std::vector<std::int16_t>{-1, -1, 128}));
    EXPECT_EQ(colourMarkers(values, QStringLiteral("Rssi")).steps, (std::vector<std::int16_t>{256, 0, -1}));
    values.clearAll();
    EXPECT_TRUE(values.columns().isEmpty());
    EXPECT_EQ(values.markerCount(), 0u);
}

// A table that is shared is kept and its cells read when the colouring asks; the values are those a
// copy gives, in every mix of shared and lent tables.
TEST(MarkerColours, SharedTablesGiveTheValuesCopiesGive) {
    const Plotted first(QStringLiteral(R"({"Rssi":-70,"Snr":"x","Lat":1,"Lon":1},{"Rssi":null,"Lat":2,"Lon":2},)"
                                       R"({"Rssi":-80,"Lat":2,"Lon":2})"));
    const Plotted second(QStringLiteral(R"({"Snr":3,"rssi":-60,"Lat":3,"Lon":3},{"Snr":4,"Lat":4,"Lon":4})"));
    MarkerValues copied;
    copied.append(first.sg, first.rows);
    copied.append(second.sg, second.rows);
    for (const bool shareFirst : {true, false}) {
        MarkerValues values;
        if (shareFirst)
            values.append(std::make_shared<const LogTable>(first.sg), first.rows);
        else
            values.append(first.sg, first.rows);
        values.append(std::make_shared<const LogTable>(second.sg), second.rows);
        ASSERT_EQ(values.columns(), copied.columns());
        EXPECT_EQ(values.markerCount(), 5u);
        for (const QString& column : copied.columns()) {
            EXPECT_EQ(colourMarkers(values, column).steps, colourMarkers(copied, column).steps)
                << column.toStdString() << shareFirst;
            EXPECT_EQ(colourMarkers(values, column).min, colourMarkers(copied, column).min);
        }
    }
    EXPECT_EQ(colourMarkers(copied, QStringLiteral("Rssi")).steps, (std::vector<std::int16_t>{128, -1, 0, 256, -1}));
    EXPECT_EQ(colourMarkers(copied, QStringLiteral("Snr")).steps, (std::vector<std::int16_t>{-1, -1, -1, 0, 256}));
}

TEST(MarkerColours, ColumnColourByStartsOn) {
    const QStringList withRssi{"Cnt", "RSSI", "Snr"}, without{"Cnt", "Snr"};
    const struct {
        QStringList columns;
        std::optional<QString> kept;
        const char* chosen;
    } cases[] = {
        {withRssi, std::nullopt, "RSSI"}, // nothing kept: Rssi, as the column is spelt
        {without, std::nullopt, ""},      // no Rssi: none
        {withRssi, QString("snr"), "Snr"},
        {withRssi, QString(), ""},              // "None" kept
        {withRssi, QString("Battery"), "RSSI"}, // a kept column the reply lacks
        {without, QString("Battery"), ""},
        {{}, std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseColourColumn(c.columns, c.kept), c.chosen)
            << c.columns.join(",").toStdString() << " kept " << c.kept.value_or("(none)").toStdString();
}

} // namespace
