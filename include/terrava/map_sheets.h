#pragma once
// Map sheets: the map is cut into sheets that form a tree (sheet 0 the root, upper levels above
// 0, ordinary sheets at level 0, detail sheets at level -1). A sheet is named everywhere by its
// index in the disc's map-sheet table; 0xFFFF names none. A map handle reads the table when it
// opens; these functions list the sheets under a window, find the sheet of a point and flood
// out to its neighbours, and keep the states that callers attach to sheets.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_export.h"

inline constexpr std::uint16_t kNoZuyou = 0xFFFF;

// The in-memory record of one sheet.
struct TERRAVA_EXPORT ZuyouRecord {
  std::uint8_t engineMark = 0;
  std::int8_t level = 0;
  std::uint16_t childCount = 0;  // 0 whenever firstChild is 0xFFFF
  std::uint16_t firstChild = kNoZuyou;
  std::uint16_t next = kNoZuyou;
  // Directions 0..7: north-west, north, north-east, west, east, south-west, south, south-east.
  std::uint16_t neighbours[8] = {kNoZuyou, kNoZuyou, kNoZuyou, kNoZuyou,
                                 kNoZuyou, kNoZuyou, kNoZuyou, kNoZuyou};
  std::uint16_t dataSize = 0;
  SectorAddress dataAddress;
  TerravaRect rect;
  void* state2 = nullptr;
  void* extra = nullptr;
  std::uint8_t state = 0;
  std::uint8_t searchMark = 0;

  // Centre, width and height with signed halves truncated toward zero.
  MapRectangle mapRectangle() const;
};

// The walk stack of the tree walks: at most 32 runs {first sheet, sheets in the run}.
struct TERRAVA_EXPORT ZuyouLevelSearchAgenda {
  static constexpr std::uint16_t kCapacity = 32;
  struct Entry {
    std::uint16_t zuyou;
    std::uint16_t remaining;
  };
  Entry entries[kCapacity];
  std::uint16_t count = 0;

  // 1056 "ZuyouLevelSearchAgenda" when full.
  void checkRoom() const;
  void push(std::uint16_t zuyou, std::uint16_t remaining);
  bool empty() const { return count == 0; }
  Entry pop() { return entries[--count]; }
};

struct TerravaMesh2 {
  std::uint16_t zuyou;
  void* state2;
  MapRectangle rect;
};

struct TerravaMesh {
  std::uint16_t zuyou;
  std::uint8_t state;
  MapRectangle rect;
};

// Level-0 (the Detail forms: level -1) sheets with data under the window's rectangle, depth
// first, at most max of them. Bad window: 1026 "readMesh".
TERRAVA_EXPORT std::uint16_t terrava_readMesh2(std::int16_t window, std::uint16_t max, TerravaMesh2* out);
TERRAVA_EXPORT std::uint16_t terrava_readDetailMesh2(std::int16_t window, std::uint16_t max,
                                                     TerravaMesh2* out);
TERRAVA_EXPORT std::uint16_t terrava_readMesh(std::int16_t window, std::uint16_t max, TerravaMesh* out);
TERRAVA_EXPORT std::uint16_t terrava_readDetailMesh(std::int16_t window, std::uint16_t max, TerravaMesh* out);

TERRAVA_EXPORT std::uint8_t terrava_setMeshState(std::int16_t mapHandle, std::uint16_t zuyou,
                                                 std::uint8_t state);
TERRAVA_EXPORT void terrava_clearAllMeshState(std::int16_t mapHandle);
TERRAVA_EXPORT void* terrava_setMeshState2(std::int16_t mapHandle, std::uint16_t zuyou, void* state2);
TERRAVA_EXPORT void terrava_clearAllMeshState2(std::int16_t mapHandle, void (*release)(void*));

TERRAVA_EXPORT int terrava_searchMeshFirst(std::int16_t mapHandle, MapCoord point, SectorAddress& address,
                                           std::uint16_t& size, void*& extra);
TERRAVA_EXPORT int terrava_searchMeshNext(std::int16_t mapHandle, int (*accept)(TerravaRect&),
                                          SectorAddress& address, std::uint16_t& size, void*& extra);
TERRAVA_EXPORT void* terrava_setMeshExtra(std::int16_t mapHandle, void* extra);
TERRAVA_EXPORT void terrava_clearAllMeshExtra(std::int16_t mapHandle);

TERRAVA_EXPORT void terrava_normalizedToMapCoord(std::int16_t mapHandle, std::uint16_t zuyou, NormalCoord p,
                                                 char& level, MapCoord& q);
