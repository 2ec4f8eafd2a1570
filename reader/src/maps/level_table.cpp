/*
 * Derives the displayable levels of a map with their scales, and finds the level at which its
 * sheets cover a set of points. ensureLevelTable gathers the attribute entries of an open map,
 * turns them into rows with the help of the sheet tree, stores the rows in the handle entry and
 * points the map information at them. terrava_coverPoints walks the same tree but needs no rows.
 * Both start from sheet 0, the root.
 */
#include "maps/level_table.h"

#include <cmath>
#include <new>

#include "maps/map_handle_table.h"
#include "sheets/sheet_table.h"
#include "terrava/dpat.h"
#include "terrava/level_table.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// A sheet with dataSize 0 cuts off its whole subtree, so a filled sheet below an empty one is not
// found.
std::uint16_t firstSheetWithDataAt(const std::vector<ZuyouRecord>& sheets, std::int8_t level) {
  if (sheets.empty()) return kNoZuyou;
  // Children lie below their parents (checked when the table is read), so the stack stays small.
  std::vector<std::uint16_t> stack{0};
  while (!stack.empty()) {
    const std::uint16_t i = stack.back();
    stack.pop_back();
    const ZuyouRecord& s = sheets[i];
    if (s.dataSize == 0) continue;
    if (s.level == level) return i;
    // Pushed last to first so that the first child is popped first: children 4, 5 and 6 are
    // visited in that order.
    for (std::uint32_t c = s.childCount; c-- > 0;)
      stack.push_back(static_cast<std::uint16_t>(s.firstChild + c));
  }
  return kNoZuyou;
}

std::vector<TerravaLevelRow> buildLevelRows(const std::vector<LevelEntry>& entries,
                                            const std::vector<ZuyouRecord>& sheets) {
  std::vector<TerravaLevelRow> rows;
  rows.reserve(entries.size());
  for (const LevelEntry& e : entries) {
    // The signed shift keeps the sign of the level: 0x23 gives level 2 and view set 3, 0xF3 gives
    // level -1 and view set 3.
    const auto level = static_cast<std::int8_t>(static_cast<std::int8_t>(e.levelViewSet) >> 4);
    const std::uint32_t viewSet = e.levelViewSet & 15;
    if (viewSet == 15) continue;
    bool seen = false;
    // Looks only at rows already kept, so an entry dropped for its scale does not block a later
    // one with the same pair. The row stores the level unsigned, hence the cast back for negative
    // levels.
    for (const auto& r : rows)
      seen = seen || (static_cast<std::int8_t>(r.level) == level && r.viewSet == viewSet);
    if (seen) continue;
    const std::uint16_t sheet = firstSheetWithDataAt(sheets, level);
    if (sheet == kNoZuyou) continue;
    const TerravaRect& rect = sheets[sheet].rect;
    // Subtracted as unsigned because the signed difference could overflow.
    const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.north) -
                                                  static_cast<std::uint32_t>(rect.south));
    // A height of 16777216 units is about 156525 m, so a scale byte of 10 gives 156525 / 2400,
    // about 65.2.
    const double scale = height * kMetresPerMapCoord / (e.scale * 240.0);
    // A scale byte of 0 gives an infinite scale: such an entry has no usable row either.
    if (scale == 0 || !std::isfinite(scale)) continue;
    rows.push_back({static_cast<std::uint8_t>(level), viewSet, scale});
  }
  return rows;
}

std::vector<LevelEntry> levelEntriesOf(std::int16_t handle, MapHandleEntry& entry) {
  std::vector<LevelEntry> entries;
  if (entry.mapInfo->minorVersion >= 2) {
    const TerravaDPAT2& d = *terrava_getDPAT2(handle);
    for (const auto& s : d.styles) entries.push_back({s.bytes[0], s.scale()});
  } else {
    const TerravaDPAT& d = *terrava_getDPAT(handle);
    for (std::size_t i = 0; i < d.psetCount; ++i) entries.push_back({d.psetEntry(i)[0], d.psetEntry(i)[4]});
  }
  return entries;
}

// Level numbers fall on the way down the tree. A sheet that misses p or lies below the target
// passes the walk to its next sheet; one above the target that holds p passes it to a child. s
// never moves back up to a parent.
std::optional<CoverFound> walkToCover(const std::vector<ZuyouRecord>& sheets, std::uint32_t& s, int target,
                                      const MapCoord& p) {
  ChainSteps steps(sheets.size());
  for (;;) {
    if (s == kNoZuyou) return std::nullopt;
    steps.step();
    const ZuyouRecord& z = sheets[s];
    if (z.level == target) {
      if (z.rect.contains(p)) return CoverFound{s, target};
      s = z.next;
    } else if (z.level < target || !z.rect.contains(p)) {
      s = z.next;
    } else {
      std::uint32_t child = kNoZuyou;
      for (std::uint32_t c = z.firstChild; c < std::uint32_t{z.firstChild} + z.childCount; ++c) {
        if (sheets[c].dataSize != 0 && sheets[c].rect.contains(p)) {
          child = c;
          break;
        }
      }
      // No child with data holds p, so the coarser sheet s is the answer, with a level above the
      // target.
      if (child == kNoZuyou) return CoverFound{s, z.level};
      // s stays on the parent so that the next point can be tried against all of its children.
      if (sheets[child].level == target) return CoverFound{child, target};
      s = child;
    }
  }
}

void ensureLevelTable(std::int16_t handle, MapHandleEntry& entry) {
  TerravaMapInfo& info = *entry.mapInfo;
  // Built without a lock, as the first request comes from opening, before any drawing thread.
  if (info.levelTable || entry.sheets.empty()) return;
  try {
    std::vector<TerravaLevelRow> rows = buildLevelRows(levelEntriesOf(handle, entry), entry.sheets);
    entry.levelRows = std::move(rows);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  // Never null once built, so an empty table is not rebuilt on every call.
  static TerravaLevelRow noRows;
  // levelTable points into levelRows, so that vector must not be changed while the pointer is in
  // use. A throw above leaves the pointer null, and the next call builds again.
  info.levelTable = entry.levelRows.empty() ? &noRows : entry.levelRows.data();
  info.levelCount = static_cast<std::uint16_t>(entry.levelRows.size());
  info.coverage = entry.sheets[0].mapRectangle();
}

}  // namespace terrava::detail

using terrava::detail::CoverFound;
using terrava::detail::MapHandleTable;
using terrava::detail::walkToCover;

// Finds one level for all points by raising the target whenever a point is only found higher up.
// With startLevel 2 and points found at 2, 4 and 4, the target becomes 4 after the second point
// and level ends as 4. If the walk ends without a sheet the result is 0 and level is left
// untouched; with n of 0 it is 1 and level is -1.
int terrava_coverPoints(std::int16_t handle, std::int16_t n, const MapCoord* points, char startLevel,
                        char& level) {
  auto& entry = MapHandleTable::instance().checked(handle);
  const std::vector<ZuyouRecord>& sheets = entry.sheets;
  std::uint32_t s = sheets.empty() ? kNoZuyou : 0;
  int target = static_cast<signed char>(startLevel);
  int best = -1;
  for (std::int16_t k = 0; k < n; ++k) {
    const std::optional<CoverFound> found = walkToCover(sheets, s, target, points[k]);
    if (!found) return 0;
    if (best < found->level) {
      best = found->level;
      target = found->level;
    }
  }
  level = static_cast<char>(best);
  return 1;
}
