#pragma once

#include "LogTable.h"

#include <QList>
#include <QStringList>

// The table as rows of cells, row 0 the header.
inline QList<QStringList> Rows(const LogTable& t) {
    QList<QStringList> rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t.colCount(); ++c)
            row << t.Cell(c, r);
        rows << row;
    }
    return rows;
}
