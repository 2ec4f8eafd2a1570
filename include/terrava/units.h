#pragma once
// Units of an open map: a byte stream of its own for another reader, the per-handle unit cache's
// byte budget, the view-set form of the point cover, and the read of one object of one unit.

#include <cstdint>

#include "terrava/byte_stream.h"
#include "terrava/geometry.h"
#include "terrava/level_table.h"
#include "terrava/terrava_export.h"
#include "terrava/unit_code.h"

// A new stream of the map's medium with its own device handle and a copy of the buffer, owned by
// the caller and used without any lock of the handle. Bad handle: 1025.
TERRAVA_EXPORT TerravaObjectByteStream* terrava_newBOBS(std::int16_t mapHandle);

// A non-zero high or low replaces that limit; a non-zero trimTo below the bytes in use trims the
// cache to it at once (pinned units stay).
TERRAVA_EXPORT void terrava_setCacheState(std::int16_t mapHandle, unsigned long high, unsigned long low,
                                          unsigned long trimTo);
TERRAVA_EXPORT void terrava_getCacheState(std::int16_t mapHandle, unsigned long& high, unsigned long& low,
                                          unsigned long& inUse);
// Returns the previous count (12 on a freshly opened map).
TERRAVA_EXPORT std::uint16_t terrava_setUnitReadMaxCount(std::int16_t mapHandle, std::uint16_t count);

// The view-set form: also chooses a view set whose unit lists cover the points, starting from
// startViewSet (12 when there are no points). Answers 0, leaving the outputs, as the plain form.
TERRAVA_EXPORT int terrava_coverPoints(std::int16_t handle, std::int16_t n, const MapCoord* points,
                                       char startLevel, TerravaViewSet startViewSet, char& level,
                                       TerravaViewSet& viewSet);

// Layer formats of a single-object read: 0 main symbols, 1 main backgrounds, 3 services, 6 option
// symbols, 7 option backgrounds.
using TerravaLayerFormat = std::int32_t;

// The caller's buffer of a single-object read; the object is written in the machine's byte order
// at these byte positions:
//   plain symbol: 0 = 0, 2..7 three u16, 8..9 two u8 (10 bytes);
//   character symbol: 0 = 0x40, 1 sort, 4 anchor x, 8 anchor y, 12 offset x, 16 offset y (i32),
//     20 length n, text from 21 (21 + n bytes);
//   background: 0..2 a, b, c, 4 u16 n, from 8 n points of two i32 (8 + 8n bytes);
//   service: 0 sort, 4 x, 8 y, 12..14 a, b, c; sort 0: 16 name length n, name from 17 (17 + n),
//     else 16 u16 p, 18 u16 q (20 bytes).
struct TerravaSingleObject {
  std::uint8_t bytes[1];
};

// Reads one object of one unit of sheet `zuyou` outside the window machinery and returns the
// bytes written. Errors: 1026 bad window, 1073 no such sheet or no data, 1013 view set, 1074 the
// sheet has no group for the view set, 1068 option layer not selected, 1075 unit, 1077 layer,
// 1076 object, 1079 format, 1044 buffer too short for the object.
TERRAVA_EXPORT std::int32_t terrava_readSingleObject(std::int16_t window, std::uint16_t zuyou,
                                                     TerravaViewSet viewSet, UnitCode code,
                                                     std::uint8_t layer, TerravaLayerFormat format,
                                                     std::uint16_t id, char& level, std::uint32_t bufferBytes,
                                                     TerravaSingleObject* out);
