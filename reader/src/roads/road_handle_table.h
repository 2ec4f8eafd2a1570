#pragma once
// The eight road handles, the one road lock and the current road unit. A road handle reads the
// road network through one map handle and holds references on the units it uses, so that no
// trim of the map's unit cache frees them under it; it gives up its oldest references only when
// the cache is still over its limit after dropping every unreferenced unit.
//
// Lock order: the road lock, then the map handle's stream lock, then its cache lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "terrava/geometry.h"
#include "terrava/map_sheets.h"
#include "units/dlink_list.h"
#include "units/unit_records.h"

namespace terrava::detail {

struct MapHandleEntry;
class RoadUnitRec;
struct RoadMatch;
class RoadHypothesisList;

// A road handle's hold on a cached unit is a node of the unit cache's lists, so that releasing
// it hands the node to the least-recently-used list without allocating.
using UnitRef = TerravaUnitListNode;

struct TerravaRoadHandleTable {
  std::int16_t mapHandle = -1;  // -1 = free
  MapHandleEntry* map = nullptr;
  DLinkList<UnitRef> unitRefs;  // most recently used first
  std::uint32_t refBytes = 0;
  // The road units that the last rectangle lookup found. Their references are kept from being
  // given up until the next rectangle lookup, so the units stay valid while the road finder
  // walks them (also across the loads of neighbouring units it makes).
  std::vector<RoadUnitRec*> rectUnits;
  ZuyouLevelSearchAgenda sheetPath;
  std::uint16_t lastSheet = 0;

  // The road finder's state.
  TerravaRect searchSquare;
  std::int32_t offsetX = 0, offsetY = 0;
  RoadMatch* trackerState = nullptr;             // the best hypothesis's match; null: not tracking
  RoadHypothesisList* trackerHistory = nullptr;  // owns the hypotheses
  void* route = nullptr;

  // Holds on the units the running walk of this handle has used (taken while `walking` is not
  // 0, see UnitWalkScope): a reference the handle gives up to make room then never frees a unit
  // whose records the walk, its agenda or the tracker's hypotheses still point into.
  DLinkList<UnitRef> walkHolds;
  int walking = 0;
  // The references the last rectangle lookup named (kept from being given up until the next).
  std::vector<UnitRef*> rectRefs;

  bool isFree() const { return mapHandle < 0; }

  // Lookups, with the road lock held; each leaves the found unit current.
  RoadUnitRec* useUnitByPoint(const MapCoord& p);
  void useUnitByRect(const TerravaRect& rect);
  void makeMemoryByFreeUnitRefList(std::uint64_t target);
  // Gives every reference and walk hold back to the map's cache (no unit is destroyed).
  void releaseUnitRefs() noexcept;

  // Holds a unit a lookup of the running walk found (once per walk); nothing outside a walk.
  void holdForWalk(RoadUnitRec* unit);
  // Ends the walk, whichever call on the handle ran it: the holds on units that the tracker's
  // hypotheses lie in stay, for as long as they do; every other one becomes a plain reference
  // of the handle (or is given back when the handle references the unit already), so the unit
  // lasts until the handle next makes room, as any unit it looked up.
  void endWalk() noexcept;

  // The handle's reference on a cached unit, or null.
  UnitRef* referenceOf(const CachedUnit* unit) const;
  // Uses a unit through the handle's reference on it: the reference becomes the most recent and
  // the unit current.
  RoadUnitRec* useReference(UnitRef* ref);
};

// Marks a walk over the network of a handle: units its lookups find are held until its end.
// Nested scopes belong to the outermost one.
class UnitWalkScope {
 public:
  explicit UnitWalkScope(TerravaRoadHandleTable& table) : table_(table) { ++table_.walking; }
  UnitWalkScope(const UnitWalkScope&) = delete;
  UnitWalkScope& operator=(const UnitWalkScope&) = delete;
  ~UnitWalkScope() {
    if (--table_.walking == 0) table_.endWalk();
  }

 private:
  TerravaRoadHandleTable& table_;
};

// The one road lock. It always exists, so the map-handle forms are safe also while no road
// handle is open.
std::recursive_mutex& roadLock();

class RoadHandleTable {
 public:
  static constexpr int kCapacity = 8;

  static RoadHandleTable& instance();

  std::int16_t create(std::int16_t mapHandle);
  void free(std::int16_t roadHandle);
  // Frees every road handle of a map handle, from the highest number down, and lets go of the
  // current road unit when it belongs to that map.
  void freeAllOf(std::int16_t mapHandle);
  // The open entry of a handle, else 1062 with the detail.
  TerravaRoadHandleTable& checked(std::int16_t roadHandle, const char* detail);

  std::int16_t highWater() const { return highWater_; }
  int openCount() const { return openCount_; }

 private:
  TerravaRoadHandleTable entries_[kCapacity];
  std::int16_t highWater_ = 0;
  int openCount_ = 0;
};

// The current road unit, against which records resolve their references (road lock held).
RoadUnitRec* currentRoadUnit();
// Makes a unit current and holds it, so that no trim frees it while it is current; the unit
// current before is let go. Null lets go of the current unit.
void setCurrentRoadUnit(RoadUnitRec* unit);

}  // namespace terrava::detail
