#pragma once

#include "MapMessage.h"
#include "MapModel.h"
#include "MarkerColours.h"
#include "Trips.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class ColumnList;
class LogTable;

// A reply plotted on a worker thread: what MapModel::UpdateMap makes of a table on an empty map, the
// values Colour by offers for its markers, their colouring by the column the map will likely choose,
// and the block of the page's arrays (positions, rows, track, colour steps). The window takes it over
// in a moment however many points it has.
struct PreparedMap {
    std::shared_ptr<const LogTable> table;
    MapModel model;
    MarkerValues values;
    MarkerColouring colouring; // by chooseColourColumn(values.columns(), the choice passed in)
    MapBlock block;            // every marker of model, its track and, when coloured, the steps
    MapBlock::Markers markers;
    MapBlock::Track track;
    MapBlock::Array steps;
    // The trips and stops of the table's positions, found with the table; none when not looked for.
    std::shared_ptr<const TripReport> trips;
};

// Plots the table with the column list as the map would. keptColour is the user's kept choice of
// "Colour by" (an empty text for "None"; nothing when none is kept).
std::shared_ptr<PreparedMap> prepareMap(std::shared_ptr<const LogTable> table, const ColumnList& slHdr,
                                        const std::optional<QString>& keptColour = std::nullopt);
