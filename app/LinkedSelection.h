#pragma once

class ChartPage;
class LogTableView;
class MapView;

// One selection across the result pages: rows picked in the table are ringed on the map and marked
// on the chart; a point clicked on the map or the chart selects its row in the table and is marked
// on the other.
void LinkSelection(LogTableView* table, MapView* map, ChartPage* chart);
