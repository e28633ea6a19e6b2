/*
 * ColumnLayout keeps the user's column order and hidden set by name in an IniFile. Both are stored
 * under section Form7, as '|'-terminated lists in TableColumnOrder and TableColumnHidden. load
 * reads the lists, viewOrder maps them onto the current reply's columns, move and setHidden change
 * them, and save writes them back. resetColumns clears the layout along with the header list. The
 * cases expect names to match case-insensitively, and names missing from the current reply to stay
 * in the saved order.
 */
#include "ColumnLayout.h"
#include "IniFile.h"
#include "ReplyTable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// This turns viewOrder's indexes into column names so the cases can be written as names.
QStringList Names(const QStringList& columns, const std::vector<int>& order) {
    QStringList names;
    for (int i : order)
        names << columns[i];
    return names;
}

const QStringList kColumns = {"_DevEUI", "Lat", "Lon", "Rssi", "StationDT"};

TEST(ColumnLayout, ViewOrder) {
    struct Case {
        QStringList saved;
        QStringList view;
    };
    // With nothing saved, StationDT comes first and the rest keep their given order.
    const Case cases[] = {
        {{}, {"StationDT", "_DevEUI", "Lat", "Lon", "Rssi"}},
        // Saved names in any case, names of other replies skipped, new columns after them.
        {{"rssi", "Gone", "Lat"}, {"StationDT", "Rssi", "Lat", "_DevEUI", "Lon"}},
        {{"Lat", "StationDT"}, {"Lat", "StationDT", "_DevEUI", "Lon", "Rssi"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        IniFile ini(dir.filePath("b.ini"));
        ini.writeString("Form7", ColumnLayout::kOrderKey, c.saved.join('|') + '|');
        ColumnLayout layout;
        layout.load(ini);
        EXPECT_EQ(Names(kColumns, layout.viewOrder(kColumns)), c.view) << c.saved.join(',').toStdString();
    }
}

TEST(ColumnLayout, MoveAndHideAreKeptInTheSettings) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("b.ini"));
    ColumnLayout layout;
    layout.load(ini);
    // This list holds Gone, which kColumns lacks, so the saved order keeps it after the current
    // columns.
    layout.move({"Gone", "Rssi"}, 1, 0); // an earlier reply's saved order lives on
    layout.move(kColumns, 4, 2);         // Lon after StationDT and the Rssi moved above
    layout.setHidden("_deveui", true);
    layout.setHidden("Lon", true);
    layout.setHidden("Lon", false);
    layout.save(ini);
    EXPECT_EQ(ini.readString("Form7", "TableColumnOrder", ""), "StationDT|Rssi|Lon|_DevEUI|Lat|Gone|");
    // Hidden names keep the spelling they were given, and unhiding Lon removes it from the list.
    EXPECT_EQ(ini.readString("Form7", "TableColumnHidden", ""), "_deveui|");

    ColumnLayout loaded;
    loaded.load(ini);
    EXPECT_EQ(Names(kColumns, loaded.viewOrder(kColumns)), QStringList({"StationDT", "Rssi", "Lon", "_DevEUI", "Lat"}));
    EXPECT_TRUE(loaded.isHidden("_DevEUI"));
    EXPECT_FALSE(loaded.isHidden("Lon"));
}

TEST(ColumnLayout, ResetForgetsEarlierRepliesColumns) {
    ColumnList slHdr{QLocale::c()};
    slHdr.setHdrText("Old|Rssi|Zed|");
    LogTable sg;
    buildLogTable(QStringLiteral(R"({"Logs":[{"Rssi":-97,"StationDT":"2026-12-06 10:11:12"},{"Lat":1}]})"), slHdr, sg);
    ColumnLayout layout;
    layout.setHidden("Rssi", true);
    layout.move({"Rssi", "Lat"}, 0, 1);
    resetColumns(sg, slHdr, layout);
    // Old and Zed from the earlier header are gone. Only this reply's columns, Cnt included,
    // remain, in sorted order.
    EXPECT_EQ(slHdr.toHdrText(), "Cnt|Lat|Rssi|StationDT|");
    EXPECT_TRUE(layout.order().isEmpty());
    EXPECT_FALSE(layout.isHidden("Rssi"));
}

} // namespace
