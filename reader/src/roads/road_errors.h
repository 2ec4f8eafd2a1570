/*
 * Codes carried by TerravaException that callers compare by value, as the nearest-road search does
 * with NoRoadLayer to report that nothing was found instead of failing.
 */
#pragma once
// Codes of the road side.

#include <cstdint>

#include "terrava/terrava_exception.h"

namespace TerravaError {
constexpr std::uint32_t NotAdjacentNode = 1047;
constexpr std::uint32_t NoAdjacentUnit = 1048;
constexpr std::uint32_t RoadHasNoLinkID = 1050;
constexpr std::uint32_t IllegalLinkDirection = 1052;
constexpr std::uint32_t InfoOfSimpleNode = 1057;
constexpr std::uint32_t RoadOfInfoNode = 1058;
constexpr std::uint32_t NoRoadLayer = 1059;
constexpr std::uint32_t RoadLacksNode = 1063;
constexpr std::uint32_t FileReadIOError = 1082;
constexpr std::uint32_t LevelNotFound = 1089;
}  // namespace TerravaError
