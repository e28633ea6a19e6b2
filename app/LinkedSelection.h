#pragma once

#include <functional>

class ChartPage;
class ColumnList;
class LogTableView;
class MapView;
class QTabWidget;
class TripsPage;

// One selection across the result pages: rows picked in the table are ringed on the map and marked
// on the chart; a point clicked on the map or the chart selects its row in the table and is marked
// on the other.
void linkSelection(LogTableView* table, MapView* map, ChartPage* chart);

// The map's titles follow the table's choice of characters: when the user switches it, the map is
// plotted again from the table now shown, on a worker thread, with the window's column list.
void followShownCharacters(LogTableView* table, MapView* map, std::function<ColumnList()> columns);

// The Trips page as the last tab of pages: a trip or a stop chosen there selects its messages in the
// table, rings them on the map and the chart, and zooms the map to its positions and the chart to
// its time.
TripsPage* addTripsPage(QTabWidget* pages, LogTableView* table, MapView* map, ChartPage* chart);
