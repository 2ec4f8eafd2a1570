#pragma once
// The level table and coverage of a map, built from its display attribute level entries and
// its map sheets.

#include <cstdint>
#include <optional>
#include <vector>

#include "terrava/map_info.h"
#include "terrava/map_sheets.h"

namespace terrava::detail {

struct MapHandleEntry;

// A display attribute level entry: level and view set in one byte, and its scale byte.
struct LevelEntry {
  std::uint8_t levelViewSet;
  std::uint8_t scale;
};

// Metres per MapCoord unit of latitude on a sphere of the Bessel 1841 equatorial radius.
inline constexpr double kMetresPerMapCoord = 2 * 3.14159265358979323846 * 6377397.155 / 4294967296.0;

// The rows in entry order: view set 15, repeated pairs, levels without a sheet with data and
// scales that are 0 or not finite give none.
std::vector<TerravaLevelRow> buildLevelRows(const std::vector<LevelEntry>& entries,
                                            const std::vector<ZuyouRecord>& sheets);

// The first sheet with data at a level, depth first from the root through sheets with data;
// kNoZuyou when there is none.
std::uint16_t firstSheetWithDataAt(const std::vector<ZuyouRecord>& sheets, std::int8_t level);

// The display attribute level entries of the entry's map (DPAT2 styles for format 2.2, DPAT
// PSET entries for 2.0/2.1), reading the table when needed.
std::vector<LevelEntry> levelEntriesOf(std::int16_t handle, MapHandleEntry& entry);

// Where the point cover's sheet-tree walk found a point: the sheet and the level it was found at.
struct CoverFound {
  std::uint32_t sheet;
  int level;
};

// Walks the sheet tree from s toward the target level until a sheet covers p. s is kept from
// one point to the next (it stays on the parent when p is found in a child); none when the walk
// runs off the end of a sibling chain.
std::optional<CoverFound> walkToCover(const std::vector<ZuyouRecord>& sheets, std::uint32_t& s, int target,
                                      const MapCoord& p);

// Fills levelCount, levelTable and coverage of the map information on first use.
void ensureLevelTable(std::int16_t handle, MapHandleEntry& entry);

}  // namespace terrava::detail
