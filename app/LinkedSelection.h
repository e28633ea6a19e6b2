#pragma once

#include <functional>

class ChartPage;
class ColumnList;
class LogTableView;
class MapView;

// One selection across the result pages: rows picked in the table are ringed on the map and marked
// on the chart; a point clicked on the map or the chart selects its row in the table and is marked
// on the other.
void linkSelection(LogTableView* table, MapView* map, ChartPage* chart);

// The map's titles follow the table's choice of characters: when the user switches it, the map is
// plotted again from the table now shown, on a worker thread, with the window's column list.
void followShownCharacters(LogTableView* table, MapView* map, std::function<ColumnList()> columns);
