#pragma once
// Levels and view sets of a map. The level table itself (TerravaMapInfo::levelTable) is built on
// the first terrava_getMapInfo from the display attribute table's level entries and the map
// sheets; terrava_coverPoints picks the level whose sheets cover a set of points.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/terrava_export.h"

// 10, 11, 12: a map's ordinary view sets; 1, 2, 3 their detail forms; 4 the colour-table view
// set; 15 an entry that is no view set. -128 in a window: none selected.
using TerravaViewSet = std::int32_t;

// Walks the sheet tree from startLevel for each point in turn, keeping its position from one
// point to the next, and gives in `level` the highest level at which a point was found (-1 with
// no points). Answers 0, leaving `level` unchanged, when a point leads the walk off the end of a
// sibling chain. Bad handle: 1025.
TERRAVA_EXPORT int terrava_coverPoints(std::int16_t handle, std::int16_t n, const MapCoord* points,
                                       char startLevel, char& level);
