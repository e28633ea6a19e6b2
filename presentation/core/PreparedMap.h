#pragma once

#include "MapModel.h"
#include "MarkerColours.h"

#include <memory>
#include <string>
#include <vector>

class ColumnList;
class LogTable;

// A reply plotted beside the window: what MapModel::UpdateMap makes of a table on an empty map, the
// values Colour by offers for its markers, and the page's message parts for the markers and the
// track. The window takes it over in a moment however many points it has.
struct PreparedMap {
    std::shared_ptr<const LogTable> table;
    MapModel model;
    MarkerValues values;
    std::string markerArrays; // WriteMarkerArrays of every marker of model
    std::string trackArrays;  // WriteTrackArrays of model's track
};

// Plots the table with the column list as the map would.
std::shared_ptr<PreparedMap> PrepareMap(std::shared_ptr<const LogTable> table, const ColumnList& slHdr);
