#pragma once
// Finding and loading the road data of units: through a map handle (the unit waits unreferenced
// in the map's cache) or through a road handle (the handle references it). All run with the road
// lock held and leave the found unit current.

#include <cstdint>

#include "roads/road_handle_table.h"
#include "roads/road_unit.h"

namespace terrava::detail {

// 1059 "useRoadLayerUnitByPoint" (or "useUnit") when no unit with road data holds the point.
RoadUnitRec* useRoadLayerUnitByPoint(std::int16_t mapHandle, const MapCoord& p);

// Runs f with the map's stream lock held. A read failure (1040, 1082, 1009 or an exception of
// another kind) marks the map's read failure before it goes on.
template <class F>
decltype(auto) withStreamLock(MapHandleEntry& map, F&& f);

// The sheets' parents, derived from the child runs on first need and kept with the map handle.
const std::vector<std::uint16_t>& sheetParents(MapHandleEntry& map);

// The unit of the current road unit's map that owns the node, or null.
bool ownsNode(const RoadUnitRec* unit, const NodeRec* node);

}  // namespace terrava::detail

#include "maps/map_handle_table.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

template <class F>
decltype(auto) withStreamLock(MapHandleEntry& map, F&& f) {
  std::lock_guard lock(map.streamLock);
  try {
    return f();
  } catch (const TerravaException& e) {
    if (e.code == TerravaError::ReadIOError || e.code == TerravaError::FileReadIOError ||
        e.code == TerravaError::NoMoreMemory) {
      map.unitReadFailed = 1;
    }
    throw;
  } catch (...) {
    map.unitReadFailed = 1;
    throw;
  }
}

}  // namespace terrava::detail
