/*
 * Finds the sheets of a window's level under its read rectangle and pins their units in the
 * window's lists. searchWindow empties both lists, descends the sheet tree to a first sheet, then
 * walks from neighbour to neighbour under the map's stream lock. Each sheet visited has its units
 * tested against the clipped rectangle and fetched into list 0, and into list 1 for route-unit
 * reads. Walks share the sheets' engine marks and the stream, so both may be touched only under
 * that lock. The route-unit source is process-wide, and its answers are kept in each sheet's
 * index.
 */
#include "windows/window_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>

#include "maps/map_handle_table.h"
#include "terrava/terrava_exception.h"
#include "units/unit_cache.h"
#include "windows/map_window.h"

namespace terrava::detail {

namespace {

// Bounds both the sheets one walk may visit and the depth of its agenda; going beyond either
// throws.
constexpr std::uint16_t kWalkCapacity = 1024;
constexpr std::size_t kRouteEntryBytes = 8;

std::atomic<TerravaRouteUnitSource*> gRouteSource{nullptr};
// Incremented before use, so the first search gets 1.
std::atomic<std::uint64_t> gSearchGeneration{0};

// The bound is checked before the sheet is read, so an index past the table simply does not
// qualify.
bool qualifies(const std::vector<ZuyouRecord>& sheets, std::uint32_t k, const TerravaRect& r) {
  return k < sheets.size() && sheets[k].dataSize != 0 && sheets[k].rect.intersect(r);
}

// The first qualifying sheet of the run [i, i + n), or nullopt.
std::optional<std::uint32_t> firstQualifying(const std::vector<ZuyouRecord>& sheets, std::uint32_t i,
                                             std::uint32_t n, const TerravaRect& r) {
  for (std::uint32_t k = i; k < i + n && k < sheets.size(); ++k) {
    if (qualifies(sheets, k, r)) return k;
  }
  return std::nullopt;
}

// The first sheet of the window's level under its rectangle, climbing the window's agenda only
// as far as a sheet that still covers the rectangle and descending from there.
std::optional<std::uint16_t> findFirstSheet(MapWindowEntry& w, const std::vector<ZuyouRecord>& sheets) {
  const TerravaRect& r = w.readRect;
  ZuyouLevelSearchAgenda& agenda = w.agenda;
  std::uint32_t i = 0, n = 1;
  bool descending = false;
  while (!agenda.empty()) {
    // Entries that no longer meet the rectangle are dropped for good. What remains is the path
    // from which the last search can be resumed.
    const auto top = agenda.pop();
    if (!qualifies(sheets, top.zuyou, r)) continue;
    const ZuyouRecord& s = sheets[top.zuyou];
    if (s.level == w.level) {
      // Pushed back so that the window's next search can start from this sheet again.
      agenda.push(top.zuyou, top.remaining);
      return top.zuyou;
    }
    if (s.level > w.level) {
      agenda.push(top.zuyou, top.remaining);
      i = s.firstChild;
      n = s.childCount;
      descending = true;
      break;
    }
  }
  // Nothing usable was left on the agenda, so the descent starts at sheet 0 as a run of one.
  if (!descending) {
    i = 0;
    n = sheets.empty() ? 0 : 1;
  }
  for (;;) {
    if (n != 0 && i != kNoZuyou && i < sheets.size()) {
      const std::int8_t level = sheets[i].level;
      if (level >= w.level) {
        if (const auto k = firstQualifying(sheets, i, n, r)) {
          // Stores how many sheets of the run are left, this one included: a run of 5 from sheet
          // 10 with a hit at 12 stores 3.
          agenda.push(static_cast<std::uint16_t>(*k), static_cast<std::uint16_t>(i + n - *k));
          if (level == w.level) return static_cast<std::uint16_t>(*k);
          i = sheets[*k].firstChild;
          n = sheets[*k].childCount;
          continue;
        }
      }
    }
    if (agenda.empty()) return std::nullopt;
    const auto top = agenda.pop();
    // Continues behind the dead end: sheet 12 with 3 remaining gives the run 13, 14. With 1
    // remaining the run is empty and the next turn climbs further.
    i = top.zuyou + 1u;
    n = top.remaining - 1u;
  }
}

// The group of a sheet's unit index that a view set reads, or -1.
int groupFor(TerravaViewSet viewSet, const SheetUnitIndex& index) {
  switch (viewSet) {
    case 1:
    case 10:
    case 4:
      return 0;
    case 2:
    case 11:
      return index.groupCount >= 2 ? 1 : -1;
    case 3:
    case 12:
      return index.groupCount >= 3 ? 2 : -1;
    default:
      return -1;
  }
}

bool overlaps(const UnitCode& code, const NormalRect& n) {
  return code.greaterX(n.west) && code.greaterY(n.south) && code.less(NormalCoord{n.east, n.north});
}

// Reads the route-unit entries the route library names for a sheet (once per sheet).
void askRouteLibrary(MapHandleEntry& map, std::uint16_t sheet, SheetUnitIndex& index) {
  std::uint8_t count = 0;
  SectorAddress table;
  std::uint32_t offset = 0;
  if (TerravaRouteUnitSource* source = gRouteSource.load())
    source->routeUnitsOf(sheet, &count, &table, &offset);
  offset &= 0xFFFF;
  // Zero is recorded as an answer, so the sheet is not asked about again until a source is
  // installed.
  if (count == 0) {
    index.routeUnitCount = 0;
    return;
  }
  TerravaObjectByteStream& s = *map.stream;
  s.seekg(table, offset, count * kRouteEntryBytes);
  // The whole table must be in the buffer before an entry is read; 3 units need 24 bytes.
  if (!s.buffer || s.cursor < s.buffer || count * kRouteEntryBytes > std::size_t(s.bufferEnd - s.cursor)) {
    throw TerravaException(TerravaError::InconsistentData, "route unit table");
  }
  std::vector<UnitIndexGroup> units(count);
  for (UnitIndexGroup& g : units) {
    std::uint16_t code = 0, words = 0;
    std::uint8_t unread = 0;
    s >> code >> g.address >> unread >> words;
    // 0x7FFF words make 65534 bytes and pass; 0x8000 make 65536 and are refused.
    const std::uint32_t bytes = std::uint32_t{words} * 2;
    // A unit's layer offsets are 16-bit: a larger unit cannot be what the table says.
    if (bytes > 0xFFFF) throw TerravaException(TerravaError::InconsistentData, "route unit size");
    auto e = std::make_unique<UnitIndexEntry>();
    e->code = UnitCode(code);
    e->offset = 0;
    e->size = static_cast<std::uint16_t>(bytes);
    // Each route unit becomes a group of its own with a single entry, because each has its own
    // address.
    g.entries.push_back(std::move(e));
  }
  // Recorded only once the whole table is read: a failed read asks again at the next search.
  index.routeUnits = std::move(units);
  index.routeUnitCount = count;
  index.routeUnitTable = table;
  index.routeUnitOffset = offset;
}

class SheetWalk {
 public:
  SheetWalk(std::int16_t window, MapWindowEntry& w, MapHandleEntry& map)
      : window_(window), w_(w), map_(map), context_(UnitReadContext::of(w)) {}

  // Runs after a throw as well. A mark left behind would hide its sheet from later walks.
  ~SheetWalk() {
    for (std::uint16_t k = 0; k < scanned_; ++k) map_.sheets[scan_[k]].engineMark = 0;
  }

  // Steps 5 and 6 from the first sheet; returns the out-of-coverage code left.
  std::uint8_t run(std::uint16_t first) {
    std::uint8_t code = w_.throwOnOutOfMapCoverage ? 0xFF : 0;
    std::uint16_t current = first;
    int from = 0;
    visit(current, code);
    for (;;) {
      const ZuyouRecord& s = map_.sheets[current];
      bool moved = false;
      for (int d = from; d < 8; ++d) {
        const std::uint16_t m = s.neighbours[d];
        if (m == kNoZuyou || m >= map_.sheets.size()) continue;
        if (map_.sheets[m].engineMark || !map_.sheets[m].rect.intersect(w_.readRect)) continue;
        // After direction 7 the sheet has no neighbour left to try, so it is not kept for a
        // return.
        if (d < 7) {
          if (depth_ >= kWalkCapacity)
            throw TerravaException(TerravaError::AssumptionFailed, "zuyou search agenda overflow");
          agenda_[depth_++] = {current, static_cast<std::uint8_t>(d)};
        }
        current = m;
        from = 0;
        visit(current, code);
        moved = true;
        break;
      }
      if (moved) continue;
      if (depth_ == 0) return code;
      const auto top = agenda_[--depth_];
      current = top.sheet;
      from = top.direction + 1;
    }
  }

 private:
  struct AgendaEntry {
    std::uint16_t sheet;
    std::uint8_t direction;
  };

  void visit(std::uint16_t sheetIndex, std::uint8_t& code) {
    if (scanned_ >= kWalkCapacity)
      throw TerravaException(TerravaError::AssumptionFailed, "zuyou scanList overflow");
    ZuyouRecord& sheet = map_.sheets[sheetIndex];
    sheet.engineMark = 1;
    // Listed before its units are read, so the destructor also clears this mark when the reading
    // throws.
    scan_[scanned_++] = sheetIndex;
    // A sheet without a data block has no units; it only links its neighbours.
    if (sheet.dataSize == 0) return;
    pinUnits(sheetIndex, sheet);
    // Only bits common to all visited sheets with data survive: 0x05 and then 0x0A leave 0, and no
    // coverage error follows.
    if (code != 0) code &= sheet.rect.crossedOn({w_.rect.centerX, w_.rect.centerY});
  }

  void pinUnits(std::uint16_t sheetIndex, const ZuyouRecord& sheet) {
    SheetUnitIndex& index = unitIndexOf(w_.mapHandle, map_, sheetIndex);
    const TerravaRect& r = w_.readRect;
    TerravaRect clipped;
    clipped.west = std::max(r.west, sheet.rect.west);
    clipped.south = std::max(r.south, sheet.rect.south);
    clipped.east = std::min(r.east, sheet.rect.east);
    clipped.north = std::min(r.north, sheet.rect.north);
    NormalRect n;
    n.set(sheet.rect, clipped);
    // Set before any unit of the sheet is fetched, since the stream is shared and the last walk
    // may have left another sheet's rectangle.
    map_.stream->setUnNormalConversion(sheet.rect);

    UnitList& listA = windowUnitList(window_, map_, 0);
    const int g = groupFor(w_.viewSet, index);
    if (g >= 0) {
      // Only the third group is read with the sheet's scale friction; the others use 0.
      const int shift = g == 2 ? index.scaleFriction : 0;
      pinOverlapping(index.groups[g], n, sheetIndex, shift, listA);
    }
    if (w_.viewSet != 1 && w_.viewSet != 10) return;
    UnitIndexGroup& group0 = index.groups[0];
    if (!group0.entries.empty()) {
      // Offsets count bytes and sectors hold 2048: an offset of 5000 lies 2 sectors after the
      // group's address.
      index.firstUnitSector = SectorAddress(group0.address.sectorNumber() + group0.entries[0]->offset / 2048);
    }
    if (!w_.routeUnitsRequested) return;
    if (index.routeUnitCount == 0xFF) askRouteLibrary(map_, sheetIndex, index);
    UnitList& listB = windowUnitList(window_, map_, 1);
    // Route units that start at the sector of the first group's first unit are not used; the first
    // group itself serves list 1.
    if (index.routeUnitCount != 0 && !index.routeUnits.empty() &&
        !(index.routeUnits[0].address == index.firstUnitSector)) {
      for (UnitIndexGroup& unit : index.routeUnits) pinOverlapping(unit, n, sheetIndex, 0, listB);
      // pinOverlapping seeks each unit at its own address with offset 0.
    } else {
      pinOverlapping(group0, n, sheetIndex, 0, listB);
    }
  }

  void pinOverlapping(UnitIndexGroup& group, const NormalRect& n, std::uint16_t sheetIndex, int textShift,
                      UnitList& list) {
    for (auto& e : group.entries) {
      if (overlaps(e->code, n)) fetchUnitForWindow(map_, group, *e, sheetIndex, context_, textShift, list);
    }
  }

  std::int16_t window_;
  MapWindowEntry& w_;
  MapHandleEntry& map_;
  UnitReadContext context_;
  std::array<std::uint16_t, kWalkCapacity> scan_;
  std::uint16_t scanned_ = 0;
  std::array<AgendaEntry, kWalkCapacity> agenda_;
  std::uint16_t depth_ = 0;
};

bool marksHandleFailure(std::uint32_t code) {
  return code == TerravaError::ReadIOError || code == TerravaError::FileReadIOError ||
         code == TerravaError::NoMoreMemory;
}

}  // namespace

TerravaRouteUnitSource* routeUnitSource() { return gRouteSource.load(); }

void searchWindow(std::int16_t window, MapWindowEntry& w, MapHandleEntry& map) {
  // Checked before anything is released, so a refused search leaves the window's lists as they
  // were.
  if (w.level == -128 || w.viewSet == -128) throw TerravaException(TerravaError::LevelOrViewSetUndefined);
  w.searchGeneration = ++gSearchGeneration;
  releaseUnitList(map, windowUnitList(window, map, 1));
  releaseUnitList(map, windowUnitList(window, map, 0));

  const std::optional<std::uint16_t> first = findFirstSheet(w, map.sheets);
  if (!first) {
    if (w.throwOnOutOfMapCoverage) throw TerravaException(TerravaError::OutOfMapCoverage);
    return;
  }
  std::uint8_t code = 0;
  {
    std::lock_guard streamLock(map.streamLock);
    try {
      // Created inside the try block, so it is destroyed, and its marks cleared, while the stream
      // lock is still held.
      auto walk = std::make_unique<SheetWalk>(window, w, map);  // clears its marks when it ends
      code = walk->run(*first);
    } catch (const std::bad_alloc&) {
      map.unitReadFailed = 1;
      throw TerravaException(TerravaError::NoMoreMemory);
    } catch (const TerravaException& e) {
      if (marksHandleFailure(e.code)) map.unitReadFailed = 1;
      throw;
    }
  }
  // Thrown after the lock is left; the units pinned by the walk stay in the lists.
  if (code != 0) throw TerravaException(TerravaError::OutOfMapCoverage);
}

}  // namespace terrava::detail

TerravaRouteUnitSource* terrava_setRouteUnitSource(TerravaRouteUnitSource* source) {
  using terrava::detail::MapHandleTable;
  TerravaRouteUnitSource* previous = terrava::detail::gRouteSource.exchange(source);
  if (source) {
    // Sheets indexed before had "no route units" as the answer of no source (or of the one
    // before); the new source is asked for them at their next route-unit read.
    for (std::int16_t h = 0; h < MapHandleTable::kCapacity; ++h) {
      terrava::detail::MapHandleEntry* map = MapHandleTable::instance().find(h);
      if (!map) continue;
      std::lock_guard lock(map->streamLock);
      for (auto& index : map->unitIndexes) {
        if (index && index->routeUnitCount == 0) index->routeUnitCount = 0xFF;
      }
    }
  }
  return previous;
}
