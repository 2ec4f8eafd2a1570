#pragma once
// The eight map handles of the process. An entry owns everything read for its map; the
// structures that later readers add (display attribute tables, map sheets, the unit cache,
// windows) hang off the entry and are freed by close().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sheets/sheet_table.h"
#include "terrava/byte_stream.h"
#include "terrava/dpat.h"
#include "terrava/map_info.h"
#include "units/unit_cache.h"

namespace terrava::detail {

struct MapHandleEntry {
  static constexpr std::uint32_t kDefaultCacheLimit = 16 * 1024 * 1024;
  static constexpr std::uint32_t kDefaultCacheTrimTarget = 14 * 1024 * 1024;

  // -1 free, 1 open. Changed only under streamLock, so that a reader of the stream that checks it
  // under that lock knows the stream is there; read without it by every other check.
  std::atomic<std::int32_t> state = -1;
  std::unique_ptr<TerravaObjectByteStream> stream;
  std::unique_ptr<TerravaMapInfo> mapInfo;
  std::vector<TerravaLevelRow> levelRows;  // mapInfo->levelTable points here once built

  std::uint64_t cacheBytes = 0;
  std::uint32_t cacheLimit = kDefaultCacheLimit;
  std::uint32_t cacheTrimTarget = kDefaultCacheTrimTarget;
  // Serialises every use of `stream`, and its creation and freeing; taken before cacheLock, never
  // after it. It outlives the entry's maps: a thread waiting for it while the map closes finds the
  // entry free when it gets it.
  std::recursive_mutex streamLock;
  std::recursive_mutex cacheLock;

  std::uint8_t frictionCached = 0;
  std::uint16_t unitReadMax = 12;
  std::int32_t unitReadFailed = 0;
  std::int32_t openedByPath = 0;
  std::int32_t onNetworkDrive = 0;
  std::int32_t lumaraExclusive = 0;
  std::uint16_t roadSheet = 0;  // the sheet of the last road lookup through this handle
  std::vector<std::uint16_t> roadSheetParents;  // derived by the road side on first need
  std::int32_t deltaThreshold = 1;
  std::unique_ptr<TerravaVendMan> vendMan;
  std::int32_t discImage = 0;

  // Display attribute tables (read on first request), the map-sheet table (read at open) with
  // its point-search state, and the per-row scale friction cache of the level table.
  std::unique_ptr<TerravaDPAT> dpat;
  std::unique_ptr<TerravaDPAT2> dpat2;
  std::vector<ZuyouRecord> sheets;
  MeshSearchState meshSearch;
  std::vector<std::uint8_t> levelFriction;

  // The unit cache: the sheets' unit indexes (by sheet, made on first use) own the cached units;
  // the units that no window pins wait in lru, most recently released first.
  std::vector<std::unique_ptr<SheetUnitIndex>> unitIndexes;
  UnitList lru;

  bool isOpen() const { return state >= 0; }
  // Frees least-recently-used units until the bytes in use are at most target (the road side
  // calls it before it loads road units).
  void trimUnitCache(std::uint32_t target) { terrava::detail::trimUnitCache(*this, target); }
  // Back to the state of a free entry (locks excepted).
  void release() noexcept;
};

class MapHandleTable {
 public:
  static constexpr int kCapacity = 8;

  static MapHandleTable& instance();

  // Takes the stream; on failure the stream is deleted and the entry stays free.
  std::int16_t create(std::unique_ptr<TerravaObjectByteStream> stream, int openedByPath, int onNetworkDrive, int discImage);
  // The open entry of a handle, else 1025 (with the detail when one is given).
  MapHandleEntry& checked(std::int16_t handle, const char* detail = nullptr);
  MapHandleEntry* find(std::int16_t handle);
  // Frees the entry under its stream lock: a reader copying the stream on another thread finishes
  // first.
  void close(std::int16_t handle);
  std::int16_t highWater() const { return highWater_; }

 private:
  MapHandleEntry entries_[kCapacity];
  std::atomic<std::int16_t> highWater_ = 0;
};

// Fills the map information from the label sector that the stream holds (base at sector 16).
void decodeMapInfo(TerravaObjectByteStream& label, TerravaMapInfo& info);

}  // namespace terrava::detail
