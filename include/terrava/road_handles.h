#pragma once
// Road handles: up to eight per process, each reading the road network through one map handle.

#include <cstdint>

#include "terrava/export.h"

// 1025 for a map handle that is not open; 1061 when all eight road handles are in use.
TERRAVA_API std::int16_t terrava_newRoadHandle(std::int16_t mapHandle);
// 1062 "freeRoadHandle" for a road handle that is negative, beyond those in use, or free.
TERRAVA_API void terrava_freeRoadHandle(std::int16_t roadHandle);
