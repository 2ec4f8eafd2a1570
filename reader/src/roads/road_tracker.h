#pragma once
// The road tracker of a road handle: started by the nearest-road search, then stepped from the
// hypotheses of the report before.

#include <cstdint>

#include "roads/road_handle_table.h"

namespace terrava::detail {

struct RoadMatch;

// Speeds in metres per second (0 while standing); headings as binary angles.
RoadMatch* startTracking(TerravaRoadHandleTable& table, const MapCoord& position, float speed, long heading,
                         std::uint32_t time, std::uint32_t routeFlag);
RoadMatch* trackStep(TerravaRoadHandleTable& table, const MapCoord& position, float speed, long heading,
                     std::uint32_t time, std::uint32_t firstId, std::uint32_t secondId);
// Frees the hypotheses and stops the tracker.
void freeTracker(TerravaRoadHandleTable& table) noexcept;
// Whether a hypothesis of the handle's tracker lies on a road of the unit.
bool trackerUses(const TerravaRoadHandleTable& table, const RoadUnitRec& unit) noexcept;

}  // namespace terrava::detail
