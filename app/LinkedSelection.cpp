/*
 * Wires the result pages to one another. Selections in the table go to the map and the chart;
 * clicks on the map or chart go to the table and to the other view. A change of shown characters
 * re-plots the map on a worker thread and drops a result whose table was replaced meanwhile. The
 * Trips page's choice drives selection and zoom on all three views.
 */
#include "LinkedSelection.h"

#include "BackgroundTask.h"
#include "ChartPage.h"
#include "ChartView.h"
#include "LogTable.h"
#include "LogTableView.h"
#include "MapView.h"
#include "PreparedMap.h"
#include "TripsPage.h"

#include <QTabWidget>

void linkSelection(LogTableView* table, MapView* map, ChartPage* chart) {
    QObject::connect(table, &LogTableView::selectedRowsChanged, map, &MapView::highlightRows);
    QObject::connect(table, &LogTableView::selectedRowsChanged, chart, &ChartPage::highlightRows);
    // A point clicked on the map selects its row in the table and marks it on the chart; the
    // chart's click does the same with the map.
    QObject::connect(map, &MapView::rowClicked, table, [table, chart](int row) {
        table->selectRows({row});
        chart->highlightRows({row});
    });
    QObject::connect(chart, &ChartPage::rowClicked, table, [table, map](int row) {
        table->selectRows({row});
        map->highlightRows({row});
    });
}

void followShownCharacters(LogTableView* table, MapView* map, std::function<ColumnList()> columns) {
    QObject::connect(table, &LogTableView::shownCharactersChosen, map,
                     [table, map, columns](std::shared_ptr<const LogTable> shown) {
                         // A null table means there is nothing to plot, and the map stays as it
                         // is.
                         if (!shown)
                             return;
                         // The table held now is captured so that the result can be checked
                         // against the table held when it arrives.
                         const std::shared_ptr<const LogTable> base = table->tableModel()->sharedTable();
                         // columns() runs here, on the GUI thread; the worker gets its own copy of
                         // the list.
                         runInBackground<std::shared_ptr<PreparedMap>>(
                             map, [shown, slHdr = columns()] { return prepareMap(shown, slHdr); },
                             [table, map, base](std::shared_ptr<PreparedMap> prepared) {
                                 if (table->tableModel()->sharedTable() != base)
                                     return;                     // a newer reply meanwhile
                                 // The trips come from the map as it stands, so the re-plot does
                                 // not lose them.
                                 prepared->trips = map->trips(); // found with the table, kept
                                 map->ClearMap();                // the map adds what it takes to what it holds
                                 map->takeMap(std::move(prepared));
                             });
                     });
}

TripsPage* addTripsPage(QTabWidget* pages, LogTableView* table, MapView* map, ChartPage* chart) {
    auto* trips = new TripsPage(pages);
    trips->setObjectName(QStringLiteral("tsTrips"));
    pages->addTab(trips, QStringLiteral("Trips"));
    // The table is the context object, so the connection ends when the table is destroyed.
    QObject::connect(trips, &TripsPage::segmentChosen, table,
                     [table, map, chart](const QList<int>& rows, const Bounds& bounds, int segment) {
                         table->selectRows(rows);
                         map->highlightRows(rows);
                         map->zoomTo(bounds);
                         map->chooseSegment(segment);
                         chart->highlightRows(rows);
                         chart->chartView()->zoomToRows(rows);
                     });
    return trips;
}
