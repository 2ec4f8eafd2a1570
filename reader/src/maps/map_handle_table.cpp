/*
 * Hands out, looks up and frees the map handles of the process. create picks a slot, checks the
 * label, decodes the map information and reads the sheet table; find and checked then give access
 * until close frees the entry. create and close both change an entry under its stream lock and use
 * release to return it to the free state. highWater_ bounds the slots that are searched.
 */
#include "maps/map_handle_table.h"

#include "errors/make_or_throw.h"
#include "windows/map_window.h"
#include "roads/road_handle_table.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// mapInfo goes before levelRows because its levelTable may point into those rows. create and close
// call this with streamLock held.
void MapHandleEntry::release() noexcept {
  state = -1;
  // Also after a failed unit read: nothing else would ever free the units.
  freeUnitCache(*this);
  stream.reset();
  mapInfo.reset();
  levelRows.clear();
  cacheBytes = 0;
  cacheLimit = kDefaultCacheLimit;
  cacheTrimTarget = kDefaultCacheTrimTarget;
  frictionCached = 0;
  unitReadMax = 12;
  unitReadFailed = 0;
  openedByPath = onNetworkDrive = lumaraExclusive = 0;
  roadSheet = 0;
  roadSheetParents.clear();
  deltaThreshold = 1;
  vendMan.reset();
  discImage = 0;
  dpat.reset();
  dpat2.reset();
  sheets.clear();
  meshSearch.depth = meshSearch.visitedCount = 0;
  levelFriction.clear();
}

MapHandleTable& MapHandleTable::instance() {
  static MapHandleTable table;
  return table;
}

MapHandleEntry* MapHandleTable::find(std::int16_t handle) {
  if (handle < 0 || handle >= highWater_ || !entries_[handle].isOpen()) return nullptr;
  return &entries_[handle];
}

MapHandleEntry& MapHandleTable::checked(std::int16_t handle, const char* detail) {
  if (MapHandleEntry* entry = find(handle)) return *entry;
  if (detail) throw TerravaException(TerravaError::MapHandleNotOpened, detail);
  throw TerravaException(TerravaError::MapHandleNotOpened);
}

std::int16_t MapHandleTable::create(std::unique_ptr<TerravaObjectByteStream> stream, int openedByPath,
                                    int onNetworkDrive, int discImage) {
  // The lowest free slot is reused before the table grows, so a closed handle number can come back
  // for another map.
  std::int16_t handle = 0;
  while (handle < highWater_ && entries_[handle].isOpen()) ++handle;
  if (handle == highWater_) {
    if (highWater_ == kCapacity) throw TerravaException(TerravaError::NoMoreMapHandles);
    ++highWater_;
  }
  MapHandleEntry& entry = entries_[handle];
  // Declared outside the try block, so the lock is still held when the handler calls release.
  std::lock_guard lock(entry.streamLock);
  entry.state = 1;
  entry.stream = std::move(stream);
  try {
    const int label = entry.stream->isTerrava();
    if (label == 0) throw TerravaException(TerravaError::NonMapFile);
    entry.lumaraExclusive = label == 2;

    // isTerrava left the label sector loaded.
    TerravaObjectByteStream& s = *entry.stream;
    std::uint8_t major, minor;
    (s + 14) >> major >> minor;
    if (major != 2 || minor > 2) throw TerravaException(TerravaError::UnknownFormatVersion);
    // Set before the map information and the sheet table are read from this stream.
    s.formatMinorVersion = minor;

    entry.mapInfo = makeOrThrow<TerravaMapInfo>();
    decodeMapInfo(s, *entry.mapInfo);
    readSheetTable(entry);

    entry.openedByPath = openedByPath;
    entry.onNetworkDrive = onNetworkDrive;
    entry.discImage = discImage;
    return handle;
  } catch (...) {
    entry.release();
    // Drops by one slot at most. With handles 0 to 2 open, closing 1 and then 2 leaves highWater_
    // at 2; slot 1 is still free, since find and create test isOpen.
    if (handle + 1 == highWater_) highWater_ = handle;
    throw;
  }
}

void MapHandleTable::close(std::int16_t handle) {
  MapHandleEntry* entry = find(handle);
  if (!entry) return;
  // Windows and road handles of the map go first, while its entry is still open.
  undefineWindowsOf(handle);
  RoadHandleTable::instance().freeAllOf(handle);
  std::lock_guard lock(entry->streamLock);
  entry->release();
  if (handle + 1 == highWater_) highWater_ = handle;
}

}  // namespace terrava::detail
