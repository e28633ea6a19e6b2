#pragma once

#include "LogTable.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile;

// The order and the hidden columns of the table view, by column name (any letter case), kept in
// [Form7] of the settings file as two lists written like "Hdr" (every name followed by "|"):
//   TableColumnOrder   the columns in the order the user arranged them; empty until a column is moved
//   TableColumnHidden  the columns the user hid
// Columns the saved order does not name follow it in the table's order; "StationDT" comes first
// unless the user placed it.
class ColumnLayout {
public:
    static const QString kSection;
    static const QString kOrderKey;
    static const QString kHiddenKey;

    void load(const IniFile& ini);
    void save(IniFile& ini) const;

    // The table's columns (header names in table order) as positions into `columns`, in view order.
    std::vector<int> viewOrder(const QStringList& columns) const;
    // Moves the column at view position `from` to view position `to` and keeps the whole order.
    void move(const QStringList& columns, int from, int to);
    bool isHidden(const QString& name) const;
    void setHidden(const QString& name, bool hidden);
    // Back to the default: no saved order, nothing hidden.
    void reset();

    const QStringList& order() const { return order_; }
    QStringList hidden() const;

private:
    QStringList order_;
    QSet<QString> hidden_; // case-folded
};

// The columns of the table that hold a value in at least one data row.
QStringList columnsInUse(const LogTable& table);
// "Reset columns": the column list keeps only the columns the table uses, and the layout its default.
void resetColumns(const LogTable& table, ColumnList& slHdr, ColumnLayout& layout);
