/*
 * Lists the sheets in a window's read rectangle, keeps callers' values on single sheets, searches
 * sheets outward from a point and turns positions within a sheet into map coordinates. Handles are
 * resolved through the window and map tables, and the work is done on the map entry's sheets. The
 * search state lives in that entry too, so a map has one search at a time: terrava_searchMeshFirst
 * starts it, terrava_searchMeshNext continues it, and terrava_setMeshExtra acts on the sheet
 * visited last.
 */
#include <cmath>

#include "maps/map_handle_table.h"
#include "sheets/sheet_table.h"
#include "terrava/terrava_exception.h"
#include "windows/map_window.h"

namespace {

using terrava::detail::MapHandleEntry;
using terrava::detail::MapHandleTable;
using terrava::detail::MapWindowEntry;
using terrava::detail::WindowTable;

// Writes at most max records; a result equal to max does not tell whether more sheets were left.
template <class Record, class Fill>
std::uint16_t listSheets(std::int16_t window, std::int8_t level, std::uint16_t max, Record* out, Fill fill) {
  const MapWindowEntry& w = WindowTable::instance().checked(window, "readMesh");
  const MapHandleEntry& entry = MapHandleTable::instance().checked(w.mapHandle);
  std::uint16_t count = 0;
  terrava::detail::walkSheets(entry.sheets, w.readRect, level, [&](std::uint16_t i) {
    if (count >= max) return false;
    fill(out[count++], i, entry.sheets[i]);
    return true;
  });
  return count;
}

void fill2(TerravaMesh2& m, std::uint16_t i, const ZuyouRecord& z) { m = {i, z.state2, z.mapRectangle()}; }
void fill1(TerravaMesh& m, std::uint16_t i, const ZuyouRecord& z) { m = {i, z.state, z.mapRectangle()}; }

ZuyouRecord& sheetOf(MapHandleEntry& entry, std::uint16_t zuyou, const char* detail) {
  if (zuyou >= entry.sheets.size()) throw TerravaException(TerravaError::ZuyouNotFound, detail);
  return entry.sheets[zuyou];
}

int answer(const ZuyouRecord& z, SectorAddress& address, std::uint16_t& size, void*& extra) {
  address = z.dataAddress;
  size = z.dataSize;
  extra = z.extra;
  return 1;
}

// Records the sheets whose searchMark is set, so that the next terrava_searchMeshFirst can clear
// just those marks.
void appendVisited(terrava::detail::MeshSearchState& search, std::uint16_t zuyou) {
  if (search.visitedCount >= search.kCapacity) {
    throw TerravaException(TerravaError::AssumptionFailed, "meshSearchList overflow");
  }
  search.visited[search.visitedCount++] = zuyou;
}

// The agenda is a stack: each item is a sheet and the first neighbour direction still to try from
// it.
void pushAgenda(terrava::detail::MeshSearchState& search, std::uint16_t zuyou, std::uint8_t direction) {
  if (search.depth >= search.kCapacity) {
    throw TerravaException(TerravaError::AssumptionFailed, "zuyou search agenda overflow in searchMeshNext");
  }
  search.agenda[search.depth++] = {zuyou, direction};
}

}  // namespace

std::uint16_t terrava_readMesh2(std::int16_t window, std::uint16_t max, TerravaMesh2* out) {
  return listSheets(window, 0, max, out, fill2);
}

std::uint16_t terrava_readDetailMesh2(std::int16_t window, std::uint16_t max, TerravaMesh2* out) {
  return listSheets(window, -1, max, out, fill2);
}

std::uint16_t terrava_readMesh(std::int16_t window, std::uint16_t max, TerravaMesh* out) {
  return listSheets(window, 0, max, out, fill1);
}

std::uint16_t terrava_readDetailMesh(std::int16_t window, std::uint16_t max, TerravaMesh* out) {
  return listSheets(window, -1, max, out, fill1);
}

std::uint8_t terrava_setMeshState(std::int16_t mapHandle, std::uint16_t zuyou, std::uint8_t state) {
  ZuyouRecord& z =
      sheetOf(MapHandleTable::instance().checked(mapHandle, "setMeshState"), zuyou, "setMeshState");
  const std::uint8_t old = z.state;
  z.state = state;
  return old;
}

void terrava_clearAllMeshState(std::int16_t mapHandle) {
  for (auto& z : MapHandleTable::instance().checked(mapHandle, "clearAllMeshState").sheets) z.state = 0;
}

// The previous pointer goes back to the caller, who must release it if needed:
// terrava_clearAllMeshState2 sees only the one stored now.
void* terrava_setMeshState2(std::int16_t mapHandle, std::uint16_t zuyou, void* state2) {
  ZuyouRecord& z =
      sheetOf(MapHandleTable::instance().checked(mapHandle, "setMeshState"), zuyou, "setMeshState");
  void* old = z.state2;
  z.state2 = state2;
  return old;
}

void terrava_clearAllMeshState2(std::int16_t mapHandle, void (*release)(void*)) {
  for (auto& z : MapHandleTable::instance().checked(mapHandle, "clearAllMeshState").sheets) {
    if (!z.state2) continue;
    // Runs once per sheet, so a pointer stored on two sheets is passed to release twice.
    if (release) release(z.state2);
    z.state2 = nullptr;
  }
}

// Follows next past sheets that miss the point and goes down to a child where a higher sheet
// contains it, until a level 0 sheet is found. Returns 0 when the way ends before that.
int terrava_searchMeshFirst(std::int16_t mapHandle, MapCoord point, SectorAddress& address,
                            std::uint16_t& size, void*& extra) {
  MapHandleEntry& entry = MapHandleTable::instance().checked(mapHandle, "searchMeshFirst");
  auto& sheets = entry.sheets;
  auto& search = entry.meshSearch;
  search.depth = 0;
  for (std::uint16_t k = 0; k < search.visitedCount; ++k) sheets[search.visited[k]].searchMark = 0;
  search.visitedCount = 0;
  if (sheets.empty()) return 0;

  terrava::detail::ChainSteps steps(sheets.size());
  std::uint32_t i = 0;
  for (;;) {
    // Links that lead back to an earlier sheet would keep the loop running, so its passes are
    // counted against the number of sheets.
    steps.step();
    const ZuyouRecord& z = sheets[i];
    if (z.level > 0 && z.rect.contains(point)) {
      std::uint32_t child = kNoZuyou;
      // Children without data are passed over. The first match settles the way down: if its own
      // branch ends empty, its siblings are not tried.
      for (std::uint32_t c = z.firstChild; c < std::uint32_t{z.firstChild} + z.childCount; ++c) {
        if (sheets[c].dataSize != 0 && sheets[c].rect.contains(point)) {
          child = c;
          break;
        }
      }
      if (child == kNoZuyou) return 0;
      i = child;
      if (sheets[i].level == 0) break;
      continue;
    }
    if (z.level == 0 && z.rect.contains(point)) break;
    i = z.next;
    if (i == kNoZuyou) return 0;
  }
  ZuyouRecord& found = sheets[i];
  found.searchMark = 1;
  appendVisited(search, static_cast<std::uint16_t>(i));
  pushAgenda(search, static_cast<std::uint16_t>(i), 0);
  return answer(found, address, size, extra);
}

// Walks depth first over the eight neighbours of sheets already accepted. A sheet is marked before
// accept is asked, so a rejected one is not offered again in this search and its neighbours are
// not reached through it. accept gets the stored rectangle itself, so writing to it changes the
// map's sheet.
int terrava_searchMeshNext(std::int16_t mapHandle, int (*accept)(TerravaRect&), SectorAddress& address,
                           std::uint16_t& size, void*& extra) {
  MapHandleEntry& entry = MapHandleTable::instance().checked(mapHandle, "searchMeshNext");
  auto& sheets = entry.sheets;
  auto& search = entry.meshSearch;
  while (search.depth > 0) {
    const auto [s, from] = search.agenda[--search.depth];
    for (std::uint8_t d = from; d < 8; ++d) {
      const std::uint16_t m = sheets[s].neighbours[d];
      if (m == kNoZuyou || sheets[m].searchMark) continue;
      sheets[m].searchMark = 1;
      appendVisited(search, m);
      if (!accept(sheets[m].rect)) continue;
      // The current sheet goes below the new one: a hit in direction 2 pushes it with 3, then the
      // new sheet with 0, whose neighbours the next call tries first.
      if (d < 7) pushAgenda(search, s, static_cast<std::uint8_t>(d + 1));
      pushAgenda(search, m, 0);
      return answer(sheets[m], address, size, extra);
    }
  }
  return 0;
}

// Applies to the sheet visited last, which is the one just answered only after a search call that
// returned 1; a terrava_searchMeshNext that returned 0 may have left a rejected sheet there. The
// stored pointer comes back through extra when a later search answers with that sheet.
void* terrava_setMeshExtra(std::int16_t mapHandle, void* extra) {
  MapHandleEntry& entry = MapHandleTable::instance().checked(mapHandle, "searchMeshNext");
  const auto& search = entry.meshSearch;
  if (search.visitedCount == 0) return nullptr;
  ZuyouRecord& z = entry.sheets[search.visited[search.visitedCount - 1]];
  void* old = z.extra;
  z.extra = extra;
  return old;
}

void terrava_clearAllMeshExtra(std::int16_t mapHandle) {
  for (auto& z : MapHandleTable::instance().checked(mapHandle, "clearAllMeshExtra").sheets) z.extra = nullptr;
}

// Scales p so that 32768 spans the sheet's full width or height, counted from its south-west
// corner. With west 1000 and east 5096, p.x 16384 gives 1000 + 2048 = 3048. Larger values land
// beyond the far edge.
void terrava_normalizedToMapCoord(std::int16_t mapHandle, std::uint16_t zuyou, NormalCoord p, char& level,
                                  MapCoord& q) {
  MapHandleEntry& entry = MapHandleTable::instance().checked(mapHandle, "normalizedToMapCoord");
  const ZuyouRecord& z = sheetOf(entry, zuyou, "normalizedToMapCoord");
  if (z.dataSize == 0) throw TerravaException(TerravaError::ZuyouNotFound, "normalizedToMapCoord");
  // Unsigned subtraction keeps the width right where east has wrapped past the 32-bit limit: west
  // 2147483000 and east -2147483000 give 1296.
  const auto width = static_cast<std::int32_t>(static_cast<std::uint32_t>(z.rect.east) -
                                               static_cast<std::uint32_t>(z.rect.west));
  const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(z.rect.north) -
                                                static_cast<std::uint32_t>(z.rect.south));
  auto offset = [](std::uint16_t v, std::int32_t extent) {
    // The step through a signed 64-bit integer keeps a negative product defined, as a direct cast
    // of a negative double to unsigned would not be.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(v * (extent * (1.0 / 32768)))));
  };
  level = static_cast<char>(z.level);
  q.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(z.rect.west) + offset(p.x, width));
  q.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(z.rect.south) + offset(p.y, height));
}
