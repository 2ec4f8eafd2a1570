#include "roads/road_handle_table.h"

#include "maps/map_handle_table.h"
#include "terrava/road_handles.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

void TerravaRoadHandleTable::clear() noexcept {
  mapHandle = -1;
  unitRefs = {};
  refBytes = 0;
  lastSheet = 0;
}

RoadHandleTable& RoadHandleTable::instance() {
  static RoadHandleTable table;
  return table;
}

std::int16_t RoadHandleTable::create(std::int16_t mapHandle) {
  MapHandleTable::instance().checked(mapHandle);
  std::int16_t handle = 0;
  while (handle < highWater_ && !entries_[handle].isFree()) ++handle;
  if (handle == highWater_) {
    if (highWater_ == kCapacity) throw TerravaException(TerravaError::NoMoreRoadHandles);
    ++highWater_;
  }
  TerravaRoadHandleTable& entry = entries_[handle];
  entry.clear();
  entry.mapHandle = mapHandle;
  if (openCount_++ == 0) roadLock_ = std::make_shared<std::recursive_mutex>();
  return handle;
}

void RoadHandleTable::free(std::int16_t roadHandle) {
  if (roadHandle < 0 || roadHandle >= highWater_ || entries_[roadHandle].isFree()) {
    throw TerravaException(TerravaError::RoadHandleNotCreated, "freeRoadHandle");
  }
  TerravaRoadHandleTable& entry = entries_[roadHandle];
  // The handle's unit references go back to the map handle's cache once the cache exists; no
  // reference can be taken before then.
  entry.clear();
  if (roadHandle + 1 == highWater_) --highWater_;
  {
    // Keep the lock alive while it is held, even if this drops the table's reference.
    std::shared_ptr<std::recursive_mutex> lock = roadLock_;
    std::lock_guard guard(*lock);
    currentRoadUnit_ = nullptr;
    if (--openCount_ == 0) roadLock_.reset();
  }
}

void RoadHandleTable::freeAllOf(std::int16_t mapHandle) {
  for (std::int16_t h = static_cast<std::int16_t>(highWater_ - 1); h >= 0; --h) {
    if (h < highWater_ && entries_[h].mapHandle == mapHandle) free(h);
  }
}

}  // namespace terrava::detail

std::int16_t terrava_newRoadHandle(std::int16_t mapHandle) {
  return terrava::detail::RoadHandleTable::instance().create(mapHandle);
}

void terrava_freeRoadHandle(std::int16_t roadHandle) { terrava::detail::RoadHandleTable::instance().free(roadHandle); }
