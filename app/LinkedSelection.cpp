#include "LinkedSelection.h"

#include "ChartPage.h"
#include "LogTableView.h"
#include "MapView.h"

void LinkSelection(LogTableView* table, MapView* map, ChartPage* chart) {
    QObject::connect(table, &LogTableView::selectedRowsChanged, map, &MapView::highlightRows);
    QObject::connect(table, &LogTableView::selectedRowsChanged, chart, &ChartPage::highlightRows);
    QObject::connect(map, &MapView::rowClicked, table, [table, chart](int row) {
        table->selectRows({row});
        chart->highlightRows({row});
    });
    QObject::connect(chart, &ChartPage::rowClicked, table, [table, map](int row) {
        table->selectRows({row});
        map->highlightRows({row});
    });
}
