/*
 * Keeps the units of a map in memory and shares them between windows by counting pins. A fetch
 * pins the entry's cached unit or reads a new one, reads a cached one again if it lacks layers,
 * and puts a node for it in the window's list. Releasing the window gives those pins back, and a
 * unit left without pins moves to the least-recently-used list, from which trimming frees. A node
 * stands either for one pin or for a unit's waiting place, and is handed from list to list where
 * possible.
 */
#include "units/unit_cache.h"

#include <mutex>
#include <new>
#include <shared_mutex>

#include "errors/make_or_throw.h"
#include "maps/map_handle_table.h"
#include "terrava/terrava_exception.h"
#include "windows/map_window.h"

// The comparison keeps a dying unit from clearing an entry that already refers to another one.
CachedUnit::~CachedUnit() {
  if (indexEntry && indexEntry->unit == this) indexEntry->unit = nullptr;
}

namespace terrava::detail {

namespace {

TerravaUnitListNode* newNode(CachedUnit* unit) {
  auto* node = new (std::nothrow) TerravaUnitListNode;
  if (!node) throw TerravaException(TerravaError::NoMoreMemory);
  node->unit = unit;
  return node;
}

void freeNodes(UnitList& list) noexcept {
  for (TerravaUnitListNode* n = list.head; n;) {
    TerravaUnitListNode* next = n->next;
    delete n;
    n = next;
  }
  list.head = list.tail = nullptr;
}

void trimLocked(MapHandleEntry& map, std::uint32_t target) {
  std::uint64_t freed = 0;
  // Testing freed against the total first keeps the unsigned subtraction from wrapping. Pinned
  // units are not in this list, so the loop can run out of nodes with more than target still in
  // use.
  while (freed < map.cacheBytes && map.cacheBytes - freed > target && !map.lru.empty()) {
    TerravaUnitListNode* node = map.lru.popBack();
    CachedUnit* unit = node->unit;
    freed += unit->byteCount;
    delete unit;  // clears its index entry
    delete node;
  }
  map.cacheBytes -= freed;
}

void trimBeforeRead(MapHandleEntry& map) {
  std::lock_guard lock(map.cacheLock);
  if (map.cacheBytes > map.cacheLimit) trimLocked(map, map.cacheTrimTarget);
}

void seekUnit(MapHandleEntry& map, const UnitIndexGroup& group, const UnitIndexEntry& entry) {
  map.stream->seekg(group.address, entry.offset, entry.size);
}

// Reads a unit and counts the change of its byte count, also when the read fails part way.
void readCounted(MapHandleEntry& map, CachedUnit& unit, const UnitIndexGroup& group, LayerRequest request,
                 const UnitReadContext& context, int textShift) {
  const std::uint64_t before = unit.byteCount;
  // The unsigned difference wraps, so a unit that shrank lowers the total: going from 100 to 80
  // bytes takes 20 off.
  auto count = [&] {
    std::lock_guard lock(map.cacheLock);
    map.cacheBytes += unit.byteCount - before;
  };
  try {
    seekUnit(map, group, *unit.indexEntry);
    readUnit(unit, *map.stream, unit.indexEntry->offset, std::move(request), context, textShift);
  } catch (...) {
    count();
    throw;
  }
  count();
}

// A unit that is not cached: made for the entry and read. A failed read destroys it and leaves
// the entry empty, so no unit is left that no list holds.
CachedUnit& loadNew(MapHandleEntry& map, const UnitIndexGroup& group, UnitIndexEntry& entry,
                    std::uint16_t sheet, std::uint8_t pins, const UnitReadContext& context, int textShift) {
  auto* unit = new (std::nothrow) CachedUnit(&entry, sheet);
  if (!unit) throw TerravaException(TerravaError::NoMoreMemory);
  unit->pinCount = pins;
  entry.unit = unit;
  // The new unit is not in the least-recently-used list, so this trim cannot free it.
  trimBeforeRead(map);
  try {
    seekUnit(map, group, entry);
    readUnit(*unit, *map.stream, entry.offset, std::nullopt, context, textShift);
  } catch (...) {
    // The destructor empties the entry. The bytes of this unit were not yet added to the map's
    // total, so there is nothing to take off.
    delete unit;
    throw;
  }
  std::lock_guard lock(map.cacheLock);
  map.cacheBytes += unit->byteCount;
  return *unit;
}

}  // namespace

UnitList& windowUnitList(std::int16_t window, MapHandleEntry& map, int which) {
  WindowUnitLists& w = WindowTable::instance().unitLists(window);
  // Release takes both the lock and the least-recently-used list from this pointer, so a window
  // must be released before it turns to another map.
  w.map = &map;
  return w.lists[which];
}

void releaseUnitList(MapHandleEntry& map, UnitList& list) {
  std::lock_guard lock(map.cacheLock);
  for (TerravaUnitListNode* node = list.head; node;) {
    TerravaUnitListNode* next = node->next;
    CachedUnit* unit = node->unit;
    // A unit fetched twice into one window has two nodes and two pins. Only the node that gives up
    // the last pin becomes the waiting node; the others are deleted.
    if (--unit->pinCount == 0) {
      // The walk starts at the head, where fetches insert, so among the units released here the
      // one fetched first ends up nearest the front and is trimmed last.
      map.lru.pushFront(node);
      unit->lruNode = node;
    } else {
      delete node;
    }
    node = next;
  }
  list.head = list.tail = nullptr;
}

void releaseWindowUnitLists(std::int16_t window) {
  if (window < 0 || window >= WindowTable::kCapacity) return;
  WindowUnitLists& w = WindowTable::instance().unitLists(window);
  if (w.map) {
    for (UnitList& list : w.lists) releaseUnitList(*w.map, list);
  }
  w.map = nullptr;
}

void trimUnitCache(MapHandleEntry& map, std::uint32_t target) {
  std::lock_guard lock(map.cacheLock);
  trimLocked(map, target);
}

void freeUnitCache(MapHandleEntry& map) noexcept {
  WindowTable& windows = WindowTable::instance();
  for (std::int16_t window = 0; window < WindowTable::kCapacity; ++window) {
    WindowUnitLists& w = windows.unitLists(window);
    if (w.map != &map) continue;
    // Frees the nodes only; the units go with their index entries below, so pin counts need no
    // attention here.
    for (UnitList& list : w.lists) freeNodes(list);
    w.map = nullptr;
  }
  freeNodes(map.lru);
  map.unitIndexes.clear();  // destroys every unit still cached
  map.cacheBytes = 0;
}

namespace {

// Pins the entry's cached unit under the cache lock, so that no trim can free it between the
// look and the pin; gives the unit's least-recently-used node when it was waiting in the list.
CachedUnit* pinCached(MapHandleEntry& map, UnitIndexEntry& entry, TerravaUnitListNode*& kept) {
  std::lock_guard lock(map.cacheLock);
  CachedUnit* unit = entry.unit;
  if (!unit) return nullptr;
  if (unit->pinCount == 0) {
    // Once unlinked, the unit is out of reach of trimming. The node passes to the caller, who has
    // to link it into a list again or delete it.
    map.lru.unlink(unit->lruNode);
    kept = unit->lruNode;
    unit->lruNode = nullptr;
  }
  ++unit->pinCount;
  return unit;
}

// Reads a pinned unit again when the window needs what it lacks.
void reloadIfNeeded(MapHandleEntry& map, CachedUnit& unit, const UnitIndexGroup& group,
                    const UnitReadContext& context, int textShift) {
  const PendingLayers pending = pendingLayersFor(unit, context);
  if (!needsReload(unit, context, pending)) return;
  trimBeforeRead(map);
  // Excludes other holders of the content lock while layers change. readCounted takes the cache
  // lock inside this one, so no thread may wait for a content lock while it holds the cache lock.
  std::unique_lock content(unit.contentLock);
  readCounted(map, unit, group, pending.mask, context, textShift);
}

}  // namespace

CachedUnit& fetchUnitForWindow(MapHandleEntry& map, const UnitIndexGroup& group, UnitIndexEntry& entry,
                               std::uint16_t sheet, const UnitReadContext& context, int textShift,
                               UnitList& windowList) {
  // Allocated before anything is pinned: running out of memory afterwards would leave a pin that
  // no list gives back. If the waiting node is reused instead, this one is freed on return.
  std::unique_ptr<TerravaUnitListNode> fresh(newNode(nullptr));
  TerravaUnitListNode* kept = nullptr;
  CachedUnit* unit = pinCached(map, entry, kept);
  if (!unit) {
    unit = &loadNew(map, group, entry, sheet, 1, context, textShift);
  } else {
    try {
      reloadIfNeeded(map, *unit, group, context, textShift);
    } catch (...) {
      // Still in the window's list, so that releasing the window unpins it.
      TerravaUnitListNode* node = kept ? kept : fresh.release();
      node->unit = unit;
      std::lock_guard lock(map.cacheLock);
      windowList.pushFront(node);
      throw;
    }
  }
  TerravaUnitListNode* node = kept ? kept : fresh.release();
  node->unit = unit;
  std::lock_guard lock(map.cacheLock);
  windowList.pushFront(node);
  return *unit;
}

void useUnpinnedUnit(MapHandleEntry& map, const UnitIndexGroup& group, UnitIndexEntry& entry,
                     std::uint16_t sheet, const UnitReadContext& context, int textShift,
                     const std::function<void(const CachedUnit&)>& use) {
  std::unique_ptr<TerravaUnitListNode> fresh(newNode(nullptr));
  TerravaUnitListNode* kept = nullptr;
  CachedUnit* unit = pinCached(map, entry, kept);
  // A new unit starts with one pin, the same state pinCached leaves behind for a waiting one, so
  // unpin can treat both alike.
  if (!unit) unit = &loadNew(map, group, entry, sheet, 1, context, textShift);
  auto unpin = [&] {
    std::lock_guard lock(map.cacheLock);
    // A window may have pinned the unit in the meantime. Then it must not enter the
    // least-recently-used list, and the kept node, which is in no list now, has to be deleted.
    if (--unit->pinCount == 0) {
      TerravaUnitListNode* node = kept ? kept : fresh.release();
      node->unit = unit;
      map.lru.pushFront(node);
      unit->lruNode = node;
    } else if (kept) {
      delete kept;
    }
  };
  try {
    reloadIfNeeded(map, *unit, group, context, textShift);
    use(*unit);
  } catch (...) {
    unpin();
    throw;
  }
  unpin();
}

}  // namespace terrava::detail
