#include "PreparedMap.h"

#include "LogTable.h"
#include "MapMessage.h"

std::shared_ptr<PreparedMap> PrepareMap(std::shared_ptr<const LogTable> table, const ColumnList& slHdr) {
    auto map = std::make_shared<PreparedMap>();
    map->table = std::move(table);
    map->model.UpdateMap(*map->table, slHdr);
    std::vector<int> rows;
    rows.reserve(map->model.Markers().size());
    for (const Marker& marker : map->model.Markers())
        rows.push_back(marker.Row);
    map->values.Append(*map->table, rows);
    MessageWriter markers;
    WriteMarkerArrays(markers, map->model.Markers(), 0);
    map->markerArrays = markers.takeUtf8();
    MessageWriter track;
    WriteTrackArrays(track, map->model.ShownPath());
    map->trackArrays = track.takeUtf8();
    return map;
}
