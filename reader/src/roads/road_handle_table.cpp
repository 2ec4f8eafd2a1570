#include "roads/road_handle_table.h"

#include "maps/map_handle_table.h"
#include "roads/road_tracker.h"
#include "roads/road_unit.h"
#include "terrava/road_handles.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

RoadHandleTable& RoadHandleTable::instance() {
  static RoadHandleTable table;
  return table;
}

TerravaRoadHandleTable& RoadHandleTable::checked(std::int16_t roadHandle, const char* detail) {
  // Under the lock that create and free change the table under: another thread may be making or
  // freeing a handle meanwhile. The road lock is the first of the lock order, and recursive.
  std::lock_guard lock(roadLock());
  if (roadHandle < 0 || roadHandle >= highWater_ || entries_[roadHandle].isFree()) {
    throw TerravaException(TerravaError::RoadHandleNotCreated, detail);
  }
  return entries_[roadHandle];
}

std::int16_t RoadHandleTable::create(std::int16_t mapHandle) {
  std::lock_guard lock(roadLock());
  MapHandleEntry& map = MapHandleTable::instance().checked(mapHandle);
  std::int16_t handle = 0;
  while (handle < highWater_ && !entries_[handle].isFree()) ++handle;
  if (handle == highWater_) {
    if (highWater_ == kCapacity) throw TerravaException(TerravaError::NoMoreRoadHandles);
    ++highWater_;
  }
  TerravaRoadHandleTable& entry = entries_[handle];
  entry = TerravaRoadHandleTable{};
  entry.mapHandle = mapHandle;
  entry.map = &map;
  ++openCount_;
  return handle;
}

void RoadHandleTable::free(std::int16_t roadHandle) {
  std::lock_guard lock(roadLock());
  TerravaRoadHandleTable& entry = checked(roadHandle, "freeRoadHandle");
  // The current road unit holds its unit: let go of it before the references go back.
  setCurrentRoadUnit(nullptr);
  entry.releaseUnitRefs();
  freeTracker(entry);
  entry = TerravaRoadHandleTable{};
  if (roadHandle + 1 == highWater_) --highWater_;
  --openCount_;
}

void RoadHandleTable::freeAllOf(std::int16_t mapHandle) {
  std::lock_guard lock(roadLock());
  for (std::int16_t h = static_cast<std::int16_t>(highWater_ - 1); h >= 0; --h) {
    if (h < highWater_ && entries_[h].mapHandle == mapHandle) free(h);
  }
  RoadUnitRec* current = currentRoadUnit();
  if (current && current->mapHandle == mapHandle) setCurrentRoadUnit(nullptr);
}

}  // namespace terrava::detail

std::int16_t terrava_newRoadHandle(std::int16_t mapHandle) {
  return terrava::detail::RoadHandleTable::instance().create(mapHandle);
}

void terrava_freeRoadHandle(std::int16_t roadHandle) {
  terrava::detail::RoadHandleTable::instance().free(roadHandle);
}
