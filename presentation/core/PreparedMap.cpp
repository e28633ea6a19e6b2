/*
 * Builds a PreparedMap in one pass: the model plots the table, the rows of its markers select the
 * values, the colouring is chosen from those values' columns, and the block receives the markers,
 * the shown track and, when colouring is active, the colour steps.
 */
#include "PreparedMap.h"

#include "LogTable.h"

std::shared_ptr<PreparedMap> prepareMap(std::shared_ptr<const LogTable> table, const ColumnList& slHdr,
                                        const std::optional<QString>& keptColour) {
    auto map = std::make_shared<PreparedMap>();
    map->table = std::move(table);
    map->model.UpdateMap(map->table, slHdr); // titles made from the rows when asked
    const std::vector<Marker>& markers = map->model.Markers();
    std::vector<int> rows;
    rows.reserve(markers.size());
    for (const Marker& marker : markers)
        rows.push_back(marker.Row);
    map->values.append(map->table, rows); // read from the table when asked
    map->colouring = colourMarkers(map->values, chooseColourColumn(map->values.columns(), keptColour));
    // Reserves room before the first addition, with 22 units per marker, 16 per track point and 64
    // more; for example, 100 markers and 50 track points reserve 3064.
    map->block.Reserve(markers.size() * 22 + map->model.shownPath().size() * 16 + 64);
    map->markers = map->block.addMarkers(markers, 0);
    map->track = map->block.addTrack(map->model.shownPath());
    // Without an active colour column no steps are added, and steps keeps its default value.
    if (map->colouring.active())
        map->steps = map->block.addColourSteps(map->colouring.steps, markers.size());
    return map;
}
