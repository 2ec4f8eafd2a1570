#pragma once
// The eight road handles, the one road lock and the current road unit. A road handle reads the
// road network through one map handle and keeps references on the units it uses; the road
// records and unit loading come with the road network's readers.

#include <cstdint>
#include <memory>
#include <mutex>

#include "terrava/dlink_list.h"
#include "terrava/terrava_object.h"

class RoadUnitRec;

namespace terrava::detail {

// A road handle's reference on a cached unit.
struct UnitRef : TerravaObject {
  UnitRef* next = nullptr;
  UnitRef* prev = nullptr;
  void* cachedUnit = nullptr;
};

struct TerravaRoadHandleTable {
  std::int16_t mapHandle = -1;  // -1 = free
  DLinkList<UnitRef> unitRefs;
  std::uint32_t refBytes = 0;
  std::uint16_t lastSheet = 0;

  bool isFree() const { return mapHandle < 0; }
  void clear() noexcept;
};

class RoadHandleTable {
 public:
  static constexpr int kCapacity = 8;

  static RoadHandleTable& instance();

  std::int16_t create(std::int16_t mapHandle);
  void free(std::int16_t roadHandle);
  // Frees every road handle of a map handle, from the highest number down.
  void freeAllOf(std::int16_t mapHandle);

  std::int16_t highWater() const { return highWater_; }
  int openCount() const { return openCount_; }
  // The road lock exists while at least one road handle is open.
  std::shared_ptr<std::recursive_mutex> roadLock() const { return roadLock_; }
  RoadUnitRec*& currentRoadUnit() { return currentRoadUnit_; }

 private:
  TerravaRoadHandleTable entries_[kCapacity];
  std::int16_t highWater_ = 0;
  int openCount_ = 0;
  std::shared_ptr<std::recursive_mutex> roadLock_;
  RoadUnitRec* currentRoadUnit_ = nullptr;
};

}  // namespace terrava::detail
