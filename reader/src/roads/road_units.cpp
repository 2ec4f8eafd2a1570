/*
 * Finds the road data of a map's units by point or by rectangle, reads it from the disc when it is
 * not cached, and keeps it alive while it is in use. A lookup goes from a sheet to a leaf sheet,
 * from there to an entry of the sheet's road group, and then to the cached or newly read unit. Pin
 * counts decide lifetime: the current unit, a handle's references and its walk holds each pin a
 * unit, and a unit that loses its last pin joins the least-recently-used list. Reading needs the
 * stream lock, and the cache lock is taken inside it.
 */
#include "roads/road_units.h"

#include <memory>
#include <mutex>
#include <new>

#include "errors/make_or_throw.h"
#include "roads/road_tracker.h"
#include "roads/service_images.h"
#include "units/unit_bytes.h"
#include "units/unit_cache.h"

namespace terrava::detail {

namespace {

// A hold on a cached unit is a list node: a hold that takes a unit out of the
// least-recently-used list keeps the unit's own node; otherwise it brings one of its own.
using NodePtr = std::unique_ptr<TerravaUnitListNode>;

constexpr std::int32_t kPlainRef = 0;
constexpr std::int32_t kRectRef = 1;  // named by the last rectangle lookup: not given up

// Turns a failed allocation into the library's own NoMoreMemory error instead of std::bad_alloc.
NodePtr newNode() {
  auto* node = new (std::nothrow) TerravaUnitListNode;
  if (!node) throw TerravaException(TerravaError::NoMoreMemory);
  return NodePtr(node);
}

// Cache lock held. `node` must hold a node; it is replaced by the unit's own when the unit leaves
// the least-recently-used list.
void holdLocked(MapHandleEntry& map, CachedUnit& unit, NodePtr& node) {
  // An unpinned unit already has a node in the list. That node moves to the holder and the one the
  // caller brought is freed, so each hold stays paired with exactly one node.
  if (unit.pinCount == 0 && unit.lruNode) {
    map.lru.unlink(unit.lruNode);
    node.reset(unit.lruNode);
    unit.lruNode = nullptr;
  }
  ++unit.pinCount;
}

// Cache lock held. The unit enters the front of the least-recently-used list with `node` when
// this was its last hold; otherwise the node is freed.
void releaseLocked(MapHandleEntry& map, CachedUnit& unit, NodePtr node) noexcept {
  // The node that comes back with the hold becomes the list entry. Nothing is allocated, which
  // lets this run in catch blocks and noexcept functions.
  if (--unit.pinCount == 0) {
    TerravaUnitListNode* n = node.release();
    n->unit = &unit;
    n->type = kPlainRef;
    map.lru.pushFront(n);
    unit.lruNode = n;
  }
}

// The unit used last, over all maps, with the node of the hold that pins it. setCurrentRoadUnit
// changes the two together.
RoadUnitRec* gCurrent = nullptr;
NodePtr gCurrentHold;

// Scales v from low..high to 0..32768, rounding to the nearest step: with low 0 and high 65536,
// 1001 gives 500.5 + 0.5 = 501. The extent is taken unsigned so that it may exceed the signed
// range, the offset signed so that a value below low ends at 0.
std::uint16_t normalise(std::int32_t v, std::int32_t low, std::int32_t high) {
  const double extent = static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low);
  const double offset =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(low));
  const double n = offset * (32768.0 / extent) + 0.5;
  if (n <= 0) return 0;
  if (n >= 32768) return 32768;
  return static_cast<std::uint16_t>(n);
}

NormalCoord normalisePoint(const TerravaRect& sheet, const MapCoord& p) {
  return {normalise(p.x, sheet.west, sheet.east), normalise(p.y, sheet.south, sheet.north)};
}

// Compares four bits at a time; a zero nibble in the entry's code matches anything. Entry 0x1200
// matches point 0x1234 but not 0x1334.
bool codeMatches(std::uint16_t entryCode, std::uint16_t pointCode) {
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int nibble = (entryCode >> shift) & 15;
    if (nibble != 0 && nibble != ((pointCode >> shift) & 15)) return false;
  }
  return true;
}

}  // namespace

// Parents of the sheets, derived once per map handle from the child runs: the first sheet in
// table order whose run holds a sheet is its parent.
const std::vector<std::uint16_t>& sheetParents(MapHandleEntry& map) {
  std::vector<std::uint16_t>& parents = map.roadSheetParents;
  if (parents.size() == map.sheets.size()) return parents;
  std::vector<std::uint16_t> made(map.sheets.size(), kNoZuyou);
  for (std::size_t s = 0; s < map.sheets.size(); ++s) {
    const ZuyouRecord& z = map.sheets[s];
    if (z.firstChild == kNoZuyou) continue;
    // The end of the run is computed in 32 bits, since firstChild + childCount can pass 65535.
    for (std::uint32_t c = z.firstChild; c < std::uint32_t{z.firstChild} + z.childCount && c < made.size();
         ++c) {
      // A sheet inside its own run is not made its own parent; the climb in findLeafSheet would
      // otherwise never end.
      if (made[c] == kNoZuyou && c != s) made[c] = static_cast<std::uint16_t>(s);
    }
  }
  parents = std::move(made);
  return parents;
}

namespace {

[[noreturn]] void noRoadLayer(const char* detail) {
  throw TerravaException(TerravaError::NoRoadLayer, detail);
}

// The leaf sheet holding p, from `start` up through the parents and down through the children
// with data.
std::uint16_t findLeafSheet(MapHandleEntry& map, std::uint16_t start, const MapCoord& p, const char* detail) {
  const auto& sheets = map.sheets;
  if (sheets.empty()) noRoadLayer(detail);
  const auto& parents = sheetParents(map);
  // Callers pass the leaf of their last lookup, so a point in the same sheet needs no climb. An
  // index beyond the table starts at sheet 0.
  std::uint16_t s = start < sheets.size() ? start : 0;
  while (!sheets[s].rect.contains(p)) {
    s = parents[s];
    if (s == kNoZuyou) noRoadLayer(detail);
  }
  // At each level the first child in run order that has data and holds the point is taken, with no
  // return to its siblings: if the descent ends above level 0, the lookup fails.
  while (sheets[s].level > 0) {
    const ZuyouRecord& z = sheets[s];
    std::uint16_t found = kNoZuyou;
    for (std::uint32_t c = z.firstChild;
         z.firstChild != kNoZuyou && c < std::uint32_t{z.firstChild} + z.childCount; ++c) {
      if (c < sheets.size() && sheets[c].dataSize != 0 && sheets[c].rect.contains(p)) {
        found = static_cast<std::uint16_t>(c);
        break;
      }
    }
    if (found == kNoZuyou) noRoadLayer(detail);
    s = found;
  }
  return s;
}

// The road group of a sheet's unit index (stream lock held): 1059 without one.
UnitIndexGroup& roadGroup(MapHandleEntry& map, std::int16_t mapHandle, std::uint16_t sheet,
                          const char* detail) {
  if (map.sheets[sheet].dataSize == 0) noRoadLayer(detail);
  SheetUnitIndex& index = unitIndexOf(mapHandle, map, sheet);
  // The road group is the third one, so an index with fewer than three groups has no roads.
  if (index.groupCount < 3) noRoadLayer(detail);
  return index.groups[2];
}

// The first match in group order wins. As zero nibbles match anything, several entries can fit one
// point and their order decides.
UnitIndexEntry& entryForPoint(UnitIndexGroup& group, NormalCoord n, const char* detail) {
  const std::uint16_t code = UnitCode(n).code;
  for (auto& e : group.entries) {
    if (codeMatches(e->code.code, code)) return *e;
  }
  noRoadLayer(detail);
}

struct RoadLayerPlace {
  std::uint32_t blockOffset = 0;
  std::uint16_t blockSize = 0;
  bool hasImages = false;
  std::uint32_t imagesOffset = 0;
  std::uint16_t imagesSize = 0;
};

// The road layer block of a unit, from the unit's own directory (stream lock held).
RoadLayerPlace findRoadLayer(MapHandleEntry& map, const UnitIndexGroup& group, const UnitIndexEntry& entry,
                             const char* detail) {
  // The directory has its record count at byte 5 and records of six bytes from byte 6, each with a
  // kind at +1, an offset at +2 and a size at +4. A record of kind 254 sets the base for those
  // after it, so order matters. With the entry at 5000, base 1000 and offset 200, the block lies
  // at 6200.
  TerravaObjectByteStream& s = *map.stream;
  s.seekg(group.address, entry.offset, entry.size);
  if (!s.buffer || s.cursor < s.buffer || entry.size > s.bufferEnd - s.cursor) {
    inconsistentUnit("unit beyond the loaded sectors");
  }
  const LayerBytes bytes({s.cursor, entry.size}, InconsistentData{"road unit directory"});
  const std::uint8_t count = bytes.u8(5);
  bytes.at(6, std::size_t{count} * 6);
  std::uint32_t base = 0;
  RoadLayerPlace place;
  bool hasBlock = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 6 + 6 * k;
    const std::uint8_t kind = bytes.u8(at + 1);
    if (kind == 254) {
      base = bytes.u16(at + 2);
    } else if (kind == 255 && !hasBlock) {
      // A block record before any base cannot be placed; the loop ends and the unit counts as
      // having no road layer.
      if (base == 0) break;
      place.blockOffset = entry.offset + base + bytes.u16(at + 2);
      place.blockSize = bytes.u16(at + 4);
      hasBlock = true;
    } else if (kind == 15 && base != 0 && !place.hasImages) {
      place.hasImages = true;
      place.imagesOffset = entry.offset + base + bytes.u16(at + 2);
      place.imagesSize = bytes.u16(at + 4);
    }
  }
  if (!hasBlock) noRoadLayer(detail);
  return place;
}

// True up to three units on either side of the edge: for edge 1000, from 997 to 1003. The
// difference wraps, so values at both ends of the integer range still compare as close.
bool nearEdge(std::int32_t edge, std::int32_t v) {
  const std::int64_t d =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(edge) - static_cast<std::uint32_t>(v));
  return d > -4 && d < 4;
}

// Reads the road data of a cached unit (stream lock held, the sheet's conversion set) and
// attaches it, counting its bytes.
RoadUnitRec& loadRoadData(MapHandleEntry& map, std::int16_t mapHandle, std::uint16_t sheet,
                          UnitIndexGroup& group, UnitIndexEntry& entry, CachedUnit& unit,
                          const char* detail) {
  // Owned locally until everything is read, so an error on the way frees it and the unit gets no
  // partial road data.
  const RoadLayerPlace place = findRoadLayer(map, group, entry, detail);
  auto road = makeOrThrow<RoadUnitRec>();
  road->owner = &unit;
  road->map = &map;
  road->mapHandle = mapHandle;
  road->sheet = sheet;
  road->sector = group.address;
  road->blockOffset = place.blockOffset;
  road->blockSize = place.blockSize;
  map.stream->seekg(group.address, place.blockOffset, place.blockSize);
  road->streamInFrom(*map.stream);
  road->rect.setFromNormalRect(map.sheets[sheet].rect, NormalRect(entry.code));
  // Must follow the setting of the rectangle from the entry's code, which it adjusts. Only nodes
  // close to the east or north edge are considered.
  for (NodeRec& n : road->nodes) {
    if (nearEdge(road->rect.east, n.position.x) || nearEdge(road->rect.north, n.position.y)) {
      road->rect.unAdjacentIfOnBoundary(n.position);
    }
  }
  if (place.hasImages) {
    TerravaObjectByteStream& s = *map.stream;
    s.seekg(group.address, place.imagesOffset, place.imagesSize);
    if (!s.buffer || s.cursor < s.buffer || place.imagesSize > s.bufferEnd - s.cursor) {
      throw TerravaException(TerravaError::InconsistentData, "service image list beyond the loaded sectors");
    }
    road->serviceImages = makeOrThrow<ServiceImageList>(readServiceImageList(
        {s.cursor, place.imagesSize}, place.imagesOffset, s.binarySectorAddresses != 0, s));
    // Added before the unit is attached, so the counts below include the images.
    road->size += road->serviceImages->size;
  }
  // The same size goes to the unit and to the map. Whoever deletes the unit later takes
  // unit.byteCount off the map's total, so the two must grow together.
  RoadUnitRec& attached = *road;
  std::lock_guard lock(map.cacheLock);
  unit.roadUnit.reset(road.release());
  unit.byteCount += attached.size;
  map.cacheBytes += attached.size;
  return attached;
}

// A unit that is not cached: made for the entry with `holds` holds and its road data read.
// A failed read destroys it again.
CachedUnit& loadNewUnit(MapHandleEntry& map, std::int16_t mapHandle, std::uint16_t sheet,
                        UnitIndexGroup& group, UnitIndexEntry& entry, const char* detail) {
  auto* unit = new (std::nothrow) CachedUnit(&entry, sheet);
  if (!unit) throw TerravaException(TerravaError::NoMoreMemory);
  // The one hold belongs to the caller and is set before the entry shows the unit to others, so
  // the unit is pinned while its data is read.
  unit->pinCount = 1;
  {
    std::lock_guard lock(map.cacheLock);
    entry.unit = unit;
    map.cacheBytes += unit->byteCount;
  }
  try {
    loadRoadData(map, mapHandle, sheet, group, entry, *unit, detail);
  } catch (...) {
    std::lock_guard lock(map.cacheLock);
    // The bytes come off before the delete, as the unit's own count is needed for it.
    map.cacheBytes -= unit->byteCount;
    delete unit;
    throw;
  }
  return *unit;
}

// Starts only above cacheLimit but then aims for cacheTrimTarget. A handle is asked to give up
// references only if trimming the cache left the total over the limit.
void makeRoom(MapHandleEntry& map, TerravaRoadHandleTable* handle) {
  if (map.cacheBytes <= map.cacheLimit) return;
  trimUnitCache(map, map.cacheTrimTarget);
  if (handle && map.cacheBytes > map.cacheLimit) handle->makeMemoryByFreeUnitRefList(map.cacheTrimTarget);
}

// The map-handle way: the unit ends unreferenced at the front of the cache's list.
RoadUnitRec* useUnitOfMap(MapHandleEntry& map, std::int16_t mapHandle, std::uint16_t sheet,
                          UnitIndexGroup& group, UnitIndexEntry& entry) {
  // Allocated before the lock and before any count changes, so running out of memory here leaves
  // nothing to undo.
  NodePtr node = newNode();
  CachedUnit* unit = nullptr;
  {
    std::lock_guard lock(map.cacheLock);
    unit = entry.unit;
    if (unit && unit->roadUnit) {
      if (unit->pinCount == 0 && unit->lruNode) {
        map.lru.unlink(unit->lruNode);
        map.lru.pushFront(unit->lruNode);
      }
      RoadUnitRec* road = unit->roadUnit.get();
      setCurrentRoadUnit(road);
      return road;
    }
    // The hold keeps the unit from being trimmed by the makeRoom call below, before its data is
    // attached.
    if (unit) holdLocked(map, *unit, node);  // held while its road data is read
  }
  if (!unit) {
    makeRoom(map, nullptr);
    unit = &loadNewUnit(map, mapHandle, sheet, group, entry, "useUnit");
  } else {
    try {
      makeRoom(map, nullptr);
      loadRoadData(map, mapHandle, sheet, group, entry, *unit, "useUnit");
    } catch (...) {
      std::lock_guard lock(map.cacheLock);
      releaseLocked(map, *unit, std::move(node));
      throw;
    }
  }
  // Made current before the call's own hold ends. A new unit goes from one pin to two and back to
  // one, so the returned pointer stays valid at least until another unit becomes current.
  setCurrentRoadUnit(unit->roadUnit.get());
  std::lock_guard lock(map.cacheLock);
  releaseLocked(map, *unit, std::move(node));
  return unit->roadUnit.get();
}

// The road-handle way: a new reference of the handle on the unit, at the front of its list.
RoadUnitRec* useUnitOfHandle(TerravaRoadHandleTable& h, std::uint16_t sheet, UnitIndexGroup& group,
                             UnitIndexEntry& entry, const char* detail) {
  MapHandleEntry& map = *h.map;
  NodePtr node = newNode();
  CachedUnit* unit = nullptr;
  {
    std::lock_guard lock(map.cacheLock);
    unit = entry.unit;
    if (unit) holdLocked(map, *unit, node);
  }
  if (!unit) {
    makeRoom(map, &h);
    unit = &loadNewUnit(map, h.mapHandle, sheet, group, entry, detail);
    // refBytes grows only when this call read the data; a unit found with its road data already
    // loaded adds nothing.
    h.refBytes += unit->roadUnit->size;
  } else if (!unit->roadUnit) {
    try {
      makeRoom(map, &h);
      loadRoadData(map, h.mapHandle, sheet, group, entry, *unit, detail);
    } catch (...) {
      std::lock_guard lock(map.cacheLock);
      releaseLocked(map, *unit, std::move(node));
      throw;
    }
    h.refBytes += unit->roadUnit->size;
  }
  // The node that came with the hold becomes the reference itself, so each entry of unitRefs
  // stands for one pin.
  TerravaUnitListNode* ref = node.release();
  ref->unit = unit;
  ref->type = kPlainRef;
  h.unitRefs.pushFront(ref);
  setCurrentRoadUnit(unit->roadUnit.get());
  h.holdForWalk(unit->roadUnit.get());
  return unit->roadUnit.get();
}

}  // namespace

// Constructor and destructor are defined here because the header only declares ServiceImageList,
// and destroying the unique_ptr to it needs the complete type.
RoadUnitRec::RoadUnitRec() = default;
RoadUnitRec::~RoadUnitRec() = default;

// Recursive, so a thread that holds it may take it again. It is created on the first call.
std::recursive_mutex& roadLock() {
  static std::recursive_mutex lock;
  return lock;
}

RoadUnitRec* currentRoadUnit() { return gCurrent; }

// Takes the new hold before giving up the old one, so a failed allocation leaves the current unit
// unchanged. The two cache locks are held one after the other, never together, as the units may
// belong to different maps. Null only releases.
void setCurrentRoadUnit(RoadUnitRec* unit) {
  if (unit == gCurrent) return;
  NodePtr hold;
  if (unit) {
    hold = newNode();
    std::lock_guard lock(unit->map->cacheLock);
    holdLocked(*unit->map, *unit->owner, hold);
  }
  if (gCurrent) {
    std::lock_guard lock(gCurrent->map->cacheLock);
    releaseLocked(*gCurrent->map, *gCurrent->owner, std::move(gCurrentHold));
  }
  gCurrent = unit;
  gCurrentHold = std::move(hold);
}

// Compares addresses with the unit's node array, so it needs no search; a null unit or one without
// nodes owns nothing.
bool ownsNode(const RoadUnitRec* unit, const NodeRec* node) {
  return unit && !unit->nodes.empty() && node >= unit->nodes.data() &&
         node < unit->nodes.data() + unit->nodes.size();
}

RoadUnitRec* useRoadLayerUnitByPoint(std::int16_t mapHandle, const MapCoord& p) {
  constexpr const char* kDetail = "useRoadLayerUnitByPoint";
  MapHandleEntry& map = MapHandleTable::instance().checked(mapHandle);
  const std::uint16_t leaf = findLeafSheet(map, map.roadSheet, p, kDetail);
  map.roadSheet = leaf;
  return withStreamLock(map, [&] {
    UnitIndexGroup& group = roadGroup(map, mapHandle, leaf, kDetail);
    const TerravaRect& rect = map.sheets[leaf].rect;
    // Set before the unit is read, because node positions are converted with it while they stream
    // in.
    map.stream->setUnNormalConversion(rect);
    UnitIndexEntry& entry = entryForPoint(group, normalisePoint(rect, p), "useUnit");
    return useUnitOfMap(map, mapHandle, leaf, group, entry);
  });
}

RoadUnitRec* TerravaRoadHandleTable::useUnitByPoint(const MapCoord& p) {
  constexpr const char* kDetail = "TerravaRoadHandleTable::useUnitByPoint";
  // Units the handle already references are tried first, which needs neither the stream lock nor
  // the disc.
  for (UnitRef* ref = unitRefs.head; ref; ref = ref->next) {
    RoadUnitRec* road = ref->unit->roadUnit.get();
    if (road && road->contains(p)) return useReference(ref);
  }
  const std::uint16_t leaf = findLeafSheet(*map, lastSheet, p, kDetail);
  lastSheet = leaf;
  return withStreamLock(*map, [&] {
    UnitIndexGroup& group = roadGroup(*map, mapHandle, leaf, kDetail);
    const TerravaRect& rect = map->sheets[leaf].rect;
    map->stream->setUnNormalConversion(rect);
    UnitIndexEntry& entry = entryForPoint(group, normalisePoint(rect, p), "TerravaRoadHandleTable::useUnit");
    return useUnitOfHandle(*this, leaf, group, entry, "TerravaRoadHandleTable::useUnit");
  });
}

void TerravaRoadHandleTable::useUnitByRect(const TerravaRect& r) {
  constexpr const char* kDetail = "TerravaRoadHandleTable::useUnitByRect";
  rectUnits.clear();
  // The last result's units become ordinary references again and can be given up to free memory.
  for (UnitRef* ref : rectRefs) ref->type = kPlainRef;
  rectRefs.clear();
  const auto& sheets = map->sheets;
  if (sheets.empty()) noRoadLayer(kDetail);
  auto overlaps = [&](std::uint32_t s) {
    return s < sheets.size() && sheets[s].dataSize != 0 && sheets[s].rect.intersect(r);
  };

  // Scans a run for a leaf sheet overlapping the rectangle, descending into overlapping parents
  // and resuming the runs kept in the path.
  auto scan = [&](std::uint32_t i, std::uint32_t n) -> std::uint16_t {
    // i is the next sheet of the run and n how many are left, counting i. For a run of four from
    // 10 where sheet 11 overlaps, (11, 3) is pushed; if nothing below it fits, the pop resumes at
    // 12 with 2 left.
    for (;;) {
      while (n > 0) {
        if (!overlaps(i)) {
          ++i;
          --n;
          continue;
        }
        const std::int8_t level = sheets[i].level;
        if (level < 0) {
          throw TerravaException(TerravaError::ProgrammingError,
                                 "TerravaRoadHandleTable agenda negative zuyou level");
        }
        sheetPath.push(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(n));
        if (level == 0) return static_cast<std::uint16_t>(i);
        const ZuyouRecord& z = sheets[i];
        i = z.firstChild;
        n = z.firstChild == kNoZuyou ? 0 : z.childCount;
      }
      if (sheetPath.empty()) noRoadLayer(kDetail);
      const auto top = sheetPath.pop();
      i = top.zuyou + 1u;
      n = top.remaining - 1u;
    }
  };

  std::uint16_t leaf = kNoZuyou;
  // sheetPath survives between calls. Sheets that no longer overlap are popped, and the search
  // goes down again from the deepest one that still does; an empty path starts at sheet 0.
  while (leaf == kNoZuyou) {
    if (sheetPath.empty()) {
      leaf = scan(0, 1);
      break;
    }
    const auto top = sheetPath.pop();
    if (!overlaps(top.zuyou)) continue;
    const ZuyouRecord& z = sheets[top.zuyou];
    if (z.level == 0) {
      sheetPath.push(top.zuyou, top.remaining);
      leaf = top.zuyou;
    } else if (z.level > 0) {
      sheetPath.push(top.zuyou, top.remaining);
      leaf = scan(z.firstChild, z.firstChild == kNoZuyou ? 0 : z.childCount);
    }
  }

  withStreamLock(*map, [&] {
    // The visited sheets are this lookup's own: nothing is written into the sheet records.
    std::vector<std::uint16_t> recorded;
    std::vector<bool> visited(sheets.size(), false);
    struct Pending {
      std::uint16_t sheet;
      std::uint8_t link;
    };
    std::vector<Pending> stack;

    auto visit = [&](std::uint16_t s) {
      if (sheets[s].dataSize != 0) {
        UnitIndexGroup& group = roadGroup(*map, mapHandle, s, kDetail);
        const TerravaRect& rect = sheets[s].rect;
        NormalRect n;
        n.intersect(rect, r);
        map->stream->setUnNormalConversion(rect);
        for (std::size_t k = 0; k < group.entries.size(); ++k) {
          const UnitCode code = group.entries[k]->code;
          if (code.greaterX(n.west) && code.greaterY(n.south) && code.less(NormalCoord{n.east, n.north})) {
            // Room is made first so that the push_backs below cannot fail. A node marked kRectRef
            // but missing from rectRefs would never be reset and so never be given up.
            rectUnits.reserve(rectUnits.size() + 1);
            rectRefs.reserve(rectRefs.size() + 1);
            // A unit the handle references already is taken through that reference: repeated
            // lookups of the same place add nothing.
            UnitRef* held = referenceOf(group.entries[k]->unit);
            RoadUnitRec* road = held ? useReference(held)
                                     : useUnitOfHandle(*this, s, group, *group.entries[k],
                                                       "TerravaRoadHandleTable::useUnit");
            // Both ways of taking the unit leave its reference at the head of unitRefs. The type
            // test keeps a reference from being recorded twice.
            if (unitRefs.head->type != kRectRef) {
              unitRefs.head->type = kRectRef;
              rectRefs.push_back(unitRefs.head);
            }
            rectUnits.push_back(road);
            map->stream->setUnNormalConversion(rect);
          }
        }
      }
      visited[s] = true;
      if (recorded.size() >= 256)
        throw TerravaException(TerravaError::AssumptionFailed, "zuyou scanList overflow");
      recorded.push_back(s);
    };

    std::uint16_t at = leaf;
    std::uint8_t link = 0;
    visit(at);
    for (;;) {
      bool moved = false;
      // Spreads depth-first over neighbouring sheets that meet the rectangle. Leaving a sheet
      // through link 2 pushes it with link 3, where it resumes later; after link 7 nothing is left
      // to resume, so nothing is pushed.
      for (std::uint8_t k = link; k < 8; ++k) {
        const std::uint16_t nb = sheets[at].neighbours[k];
        if (nb == kNoZuyou || nb >= sheets.size() || visited[nb] || !sheets[nb].rect.intersect(r)) continue;
        if (k < 7) {
          if (stack.size() >= 1024)
            throw TerravaException(TerravaError::AssumptionFailed, "zuyou search agenda overflow");
          stack.push_back({at, static_cast<std::uint8_t>(k + 1)});
        }
        at = nb;
        link = 0;
        visit(at);
        moved = true;
        break;
      }
      if (moved) continue;
      if (stack.empty()) break;
      at = stack.back().sheet;
      link = stack.back().link;
      stack.pop_back();
    }
  });
}

// Gives references up from the tail, the least recently used, until the excess over target is
// gone. With 1000 bytes cached and a target of 700, deleting a unit of 400 ends the loop and
// leaves 600. Units of the last rectangle lookup are passed over.
void TerravaRoadHandleTable::makeMemoryByFreeUnitRefList(std::uint64_t target) {
  std::unique_lock lock(map->cacheLock);
  std::int64_t amount = static_cast<std::int64_t>(map->cacheBytes) - static_cast<std::int64_t>(target);
  std::uint64_t freed = 0;
  UnitRef* ref = unitRefs.tail;
  while (amount > 0 && ref) {
    UnitRef* older = ref->prev;
    if (ref->type == kRectRef) {
      ref = older;
      continue;
    }
    CachedUnit* unit = ref->unit;
    // Each reference is a pin, so a count of zero here means the bookkeeping is broken.
    if (unit->pinCount == 0) {
      lock.unlock();
      throw TerravaException(TerravaError::ProgrammingError,
                             "TerravaRoadHandleTable::makeMemoryByFreeUnitRefList");
    }
    unitRefs.unlink(ref);
    // Someone else still pins the unit: only the handle's pin goes, and no memory is gained
    // towards the target.
    if (unit->pinCount > 1) {
      --unit->pinCount;
    } else {
      if (unit->roadUnit) refBytes -= unit->roadUnit->size;
      amount -= unit->byteCount;
      freed += unit->byteCount;
      delete unit;  // clears its index entry
    }
    delete ref;
    ref = older;
  }
  map->cacheBytes -= freed;
}

void TerravaRoadHandleTable::releaseUnitRefs() noexcept {
  if (!map) return;
  std::lock_guard lock(map->cacheLock);
  for (DLinkList<UnitRef>* list : {&unitRefs, &walkHolds}) {
    for (UnitRef* ref = list->head; ref;) {
      // The next pointer is read first, because the node is then either freed or linked into the
      // cache's list.
      UnitRef* next = ref->next;
      ref->next = ref->prev = nullptr;
      releaseLocked(*map, *ref->unit, NodePtr(ref));
      ref = next;
    }
    *list = {};
  }
  rectRefs.clear();
  walking = 0;
}

UnitRef* TerravaRoadHandleTable::referenceOf(const CachedUnit* unit) const {
  if (!unit) return nullptr;
  for (UnitRef* ref = unitRefs.head; ref; ref = ref->next) {
    if (ref->unit == unit) return ref;
  }
  return nullptr;
}

// Moving the reference to the front keeps unitRefs in order of use, which
// makeMemoryByFreeUnitRefList relies on when it frees from the tail.
RoadUnitRec* TerravaRoadHandleTable::useReference(UnitRef* ref) {
  RoadUnitRec* road = ref->unit->roadUnit.get();
  unitRefs.unlink(ref);
  unitRefs.pushFront(ref);
  setCurrentRoadUnit(road);
  holdForWalk(road);
  return road;
}

void TerravaRoadHandleTable::holdForWalk(RoadUnitRec* road) {
  // Does nothing outside a walk. During one, each unit gets one extra pin, so giving up the
  // handle's reference to make room cannot delete a unit the walk still points into.
  if (walking == 0 || !road) return;
  CachedUnit* unit = road->owner;
  for (UnitRef* held = walkHolds.head; held; held = held->next) {
    if (held->unit == unit) return;
  }
  NodePtr node = newNode();
  std::lock_guard lock(map->cacheLock);
  holdLocked(*map, *unit, node);
  TerravaUnitListNode* hold = node.release();
  hold->unit = unit;
  hold->type = kPlainRef;
  walkHolds.pushFront(hold);
}

void TerravaRoadHandleTable::endWalk() noexcept {
  if (!map) return;
  std::lock_guard lock(map->cacheLock);
  for (UnitRef* held = walkHolds.head; held;) {
    UnitRef* next = held->next;
    CachedUnit* unit = held->unit;
    // Holds on units where a hypothesis lies stay in place, since its road pointers reach into
    // them. They are looked at again when a later walk ends.
    if (unit->roadUnit && trackerUses(*this, *unit->roadUnit)) {
      held = next;
      continue;
    }
    walkHolds.unlink(held);
    bool referenced = false;
    for (UnitRef* ref = unitRefs.head; ref && !referenced; ref = ref->next) referenced = ref->unit == unit;
    // The reference keeps its own pin, so the unit remains loaded after the walk's hold is
    // released.
    if (referenced) {
      releaseLocked(*map, *unit, NodePtr(held));
    } else {
      // The handle gave its reference up while the walk held the unit: the hold becomes one.
      unitRefs.pushFront(held);
      if (unit->roadUnit) refBytes += unit->roadUnit->size;
    }
    held = next;
  }
}

}  // namespace terrava::detail
