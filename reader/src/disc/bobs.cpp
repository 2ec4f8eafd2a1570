// The byte stream of a map handle handed out to other readers, and the unit cache's budget.

#include <mutex>

#include "disc/own_stream.h"
#include "maps/map_handle_table.h"
#include "terrava/units.h"
#include "units/unit_cache.h"

using terrava::detail::MapHandleTable;

namespace {

// The cache counts in 32 bits; a larger limit asks for no smaller one than the largest.
std::uint32_t limit32(unsigned long v) {
  return v > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

TerravaObjectByteStream* terrava_getBOBS(std::int16_t mapHandle, TerravaStreamLock*& streamLock) {
  auto& entry = MapHandleTable::instance().checked(mapHandle);
  streamLock = &entry.streamLock;
  return entry.stream.get();
}

TerravaObjectByteStream* terrava_newBOBS(std::int16_t mapHandle) {
  auto& table = MapHandleTable::instance();
  auto& entry = table.checked(mapHandle);
  // The clone copies the buffer, which another thread may be reloading; and closing the map frees
  // the stream under this lock, so the handle counts only as it is found under it.
  std::lock_guard lock(entry.streamLock);
  return table.checked(mapHandle).stream->clone(true).release();
}

void terrava_setCacheState(std::int16_t mapHandle, unsigned long high, unsigned long low,
                           unsigned long trimTo) {
  auto& entry = MapHandleTable::instance().checked(mapHandle);
  std::lock_guard lock(entry.cacheLock);
  if (high) entry.cacheLimit = limit32(high);
  if (low) entry.cacheTrimTarget = limit32(low);
  if (trimTo && trimTo < entry.cacheBytes)
    terrava::detail::trimUnitCache(entry, static_cast<std::uint32_t>(trimTo));
}

void terrava_getCacheState(std::int16_t mapHandle, unsigned long& high, unsigned long& low,
                           unsigned long& inUse) {
  auto& entry = MapHandleTable::instance().checked(mapHandle);
  std::lock_guard lock(entry.cacheLock);
  high = entry.cacheLimit;
  low = entry.cacheTrimTarget;
  inUse = entry.cacheBytes;
}

std::uint16_t terrava_setUnitReadMaxCount(std::int16_t mapHandle, std::uint16_t count) {
  auto& entry = MapHandleTable::instance().checked(mapHandle);
  const std::uint16_t old = entry.unitReadMax;
  entry.unitReadMax = count;
  return old;
}
