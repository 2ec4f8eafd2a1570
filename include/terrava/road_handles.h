#pragma once
// Road handles: up to eight per process, each reading the road network through one map handle
// and holding references on the units it uses until it gives them up under memory pressure or
// is freed.

#include <cstdint>

#include "terrava/terrava_export.h"
#include "terrava/geometry.h"
#include "terrava/road_records.h"

// 1025 for a map handle that is not open; 1061 when all eight road handles are in use.
TERRAVA_EXPORT std::int16_t terrava_newRoadHandle(std::int16_t mapHandle);
// 1062 "freeRoadHandle" for a road handle that is negative, beyond those in use, or free.
TERRAVA_EXPORT void terrava_freeRoadHandle(std::int16_t roadHandle);

// For each point the nearest node of its unit closer than 160 map units, or none; returns how
// many were found. The second argument and the nodeData and roads arrays are not used.
TERRAVA_EXPORT std::int16_t terrava_getRoads(std::int16_t mapHandle, std::int16_t unused, std::uint16_t count,
                                          const MapCoord* points, NodeDataRec** nodeData, RoadRec** roads,
                                          NodeRec** nodes);
// The nearest node closer than 160 map units and then every other node at exactly its position,
// at most max in all; with null nodes, how many there are.
TERRAVA_EXPORT std::uint16_t terrava_getRoads(std::int16_t mapHandle, std::int16_t unused, std::uint16_t max,
                                           MapCoord point, NodeRec** nodes);

// Makes the unit at the position current and referenced by the road handle.
TERRAVA_EXPORT void terrava_useRoadUnitRef(std::int16_t roadHandle, MapCoord p);
// Checks the road handle only.
TERRAVA_EXPORT void terrava_showRoadUnitRefPosition(std::int16_t roadHandle, MapCoord p);
