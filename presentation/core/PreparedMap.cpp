#include "PreparedMap.h"

#include "LogTable.h"

std::shared_ptr<PreparedMap> PrepareMap(std::shared_ptr<const LogTable> table, const ColumnList& slHdr,
                                        const std::optional<QString>& keptColour) {
    auto map = std::make_shared<PreparedMap>();
    map->table = std::move(table);
    map->model.UpdateMap(map->table, slHdr); // titles made from the rows when asked
    const std::vector<Marker>& markers = map->model.Markers();
    std::vector<int> rows;
    rows.reserve(markers.size());
    for (const Marker& marker : markers)
        rows.push_back(marker.Row);
    map->values.Append(map->table, rows); // read from the table when asked
    map->colouring = ColourMarkers(map->values, ChooseColourColumn(map->values.Columns(), keptColour));
    map->block.Reserve(markers.size() * 22 + map->model.ShownPath().size() * 16 + 64);
    map->markers = map->block.AddMarkers(markers, 0);
    map->track = map->block.AddTrack(map->model.ShownPath());
    if (map->colouring.Active())
        map->steps = map->block.AddColourSteps(map->colouring.steps, markers.size());
    return map;
}
