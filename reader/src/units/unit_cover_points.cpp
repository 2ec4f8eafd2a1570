// The view-set form of the point cover: besides the level, the view set whose unit lists cover
// the points.

#include <mutex>
#include <optional>

#include "maps/level_table.h"
#include "maps/map_handle_table.h"
#include "terrava/map_info.h"
#include "terrava/units.h"
#include "units/unit_cache.h"

namespace {

using namespace terrava::detail;

// Scales v from low..high to 0..32768 with rounding and clamps what lies outside. With low 1000
// and high 3000, v 1500 gives 500 * 32768 / 2000 = 8192. The differences are taken unsigned so
// that a sheet across the coordinate wrap still works; an empty span gives 0.
std::uint16_t normalise(std::int32_t v, std::int32_t low, std::int32_t high) {
  const auto span =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
  const auto offset =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(low));
  if (span == 0) return 0;
  const double n = static_cast<double>(offset) * 32768.0 / span + 0.5;
  if (!(n > 0)) return 0;
  if (n >= 32768) return 32768;
  return static_cast<std::uint16_t>(n);
}

// A zero digit in an entry's code matches any digit of the point, so a larger unit covers all the
// cells below it: 0x1300 covers point 0x1313, while 0x1200 fails at the second digit.
bool covers(const UnitIndexGroup& group, std::uint16_t point) {
  for (const auto& e : group.entries) {
    bool agrees = true;
    for (int shift = 12; shift >= 0 && agrees; shift -= 4) {
      const int digit = (e->code.code >> shift) & 15;
      agrees = digit == 0 || digit == ((point >> shift) & 15);
    }
    if (agrees) return true;
  }
  return false;
}

bool hasRow(const TerravaMapInfo& info, int level, TerravaViewSet v) {
  for (std::uint16_t r = 0; r < info.levelCount; ++r) {
    if (static_cast<std::int8_t>(info.levelTable[r].level) == level &&
        static_cast<TerravaViewSet>(info.levelTable[r].viewSet) == v) {
      return true;
    }
  }
  return false;
}

}  // namespace

int terrava_coverPoints(std::int16_t handle, std::int16_t n, const MapCoord* points, char startLevel,
                        TerravaViewSet startViewSet, char& level, TerravaViewSet& viewSet) {
  auto& entry = MapHandleTable::instance().checked(handle);
  const TerravaMapInfo& info = *terrava_getMapInfo(handle);
  const std::vector<ZuyouRecord>& sheets = entry.sheets;
  std::uint32_t s = sheets.empty() ? kNoZuyou : 0;
  // Plain char may be unsigned, so the cast keeps a negative level negative.
  int target = static_cast<signed char>(startLevel);
  TerravaViewSet v = startViewSet;
  // With no points these starting values are returned: level -1, view set 12 and result 1. When a
  // point has no cover the function returns 0 and leaves both outputs untouched.
  int best = -1;
  TerravaViewSet bestViewSet = 12;
  std::optional<TerravaViewSet> result;  // a point no list covers keeps the previous point's
  for (std::int16_t k = 0; k < n; ++k) {
    const MapCoord& p = points[k];
    const std::optional<CoverFound> found = walkToCover(sheets, s, target, p);
    if (!found) return 0;
    const int L = found->level;
    const ZuyouRecord& z = sheets[found->sheet];
    // Stays null for a sheet without data; lists is then 0 and no stage below can match.
    const SheetUnitIndex* index = nullptr;
    if (z.dataSize != 0) {
      std::lock_guard lock(entry.streamLock);
      index = &unitIndexOf(handle, entry, static_cast<std::uint16_t>(found->sheet));
    }
    // A cover above the target level restarts the search at list 3, whatever earlier points had
    // settled on.
    if (L > target) v = 3;
    const NormalCoord np{normalise(p.x, z.rect.west, z.rect.east),
                         normalise(p.y, z.rect.south, z.rect.north)};
    const std::uint16_t point = UnitCode(np).code;
    const int lists = index ? index->groupCount : 0;
    auto check = [&](TerravaViewSet c) {
      // View sets 1 to 3 without a row at this level become 10 to 12, so 2 turns into 11; 4
      // without a row leaves the result unchanged.
      if (c > 4 || hasRow(info, L, c)) {
        result = c;
      } else if (c != 4) {
        result = c + 9;
      }
    };
    // The lists are tried from the view set's own down to list 1.
    int stage = (v == 3 || v == 12) ? 3 : (v == 2 || v == 11) ? 2 : (v == 1 || v == 4 || v == 10) ? 1 : 0;
    // A miss lowers v and falls through to the next stage, while a hit sets stage to 0 and ends
    // the search. With v 3 and only two lists, this stage fails and groups[1] is tried as view set
    // 2.
    if (stage == 3) {
      if (lists >= 3 && covers(index->groups[2], point)) {
        check(v);
        stage = 0;
      } else {
        v = 2;
        stage = 2;
      }
    }
    if (stage == 2) {
      if (lists >= 2 && covers(index->groups[1], point)) {
        check(v);
        stage = 0;
      } else {
        v = 1;
        stage = 1;
      }
    }
    if (stage == 1 && lists >= 1 && covers(index->groups[0], point)) check(v == 4 ? 4 : 10);
    // The highest level among the points wins and becomes the target for the rest; at equal level
    // the smaller view-set number wins.
    if (best < L) {
      best = L;
      if (result) bestViewSet = *result;
      target = L;
    } else if (best == L && result && *result < bestViewSet) {
      bestViewSet = *result;
      v = *result;
    }
  }
  level = static_cast<char>(best);
  viewSet = bestViewSet;
  return 1;
}
