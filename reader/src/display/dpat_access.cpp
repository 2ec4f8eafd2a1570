/*
 * Loads a map's display attribute sections on first request and keeps the decoded result in the
 * map's handle entry. Later calls return the same object, which the entry owns, so callers must
 * not delete it. Section loading and caching happen under the entry's stream lock, because loading
 * moves the map's own stream. A failed load or decode stores nothing, and the next call starts
 * over.
 */
#include <mutex>
#include <new>

#include "display/dpat_decoder.h"
#include "maps/map_handle_table.h"
#include "terrava/terrava_exception.h"

using terrava::detail::MapHandleTable;

TerravaDPAT* terrava_getDPAT(std::int16_t handle) {
  auto& entry = MapHandleTable::instance().checked(handle);
  // Checked under the lock: two first requests on different threads read the table once.
  std::lock_guard lock(entry.streamLock);
  if (entry.dpat) return entry.dpat.get();
  const TerravaMapInfo& info = *entry.mapInfo;
  try {
    const std::vector<std::uint8_t> section =
        terrava::detail::loadSection(*entry.stream, info.dpatSection, 0, info.dpatBytes);
    entry.dpat = terrava::detail::decodeDpat(section);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  return entry.dpat.get();
}

TerravaDPAT2* terrava_getDPAT2(std::int16_t handle) {
  auto& entry = MapHandleTable::instance().checked(handle);
  const TerravaMapInfo& info = *entry.mapInfo;
  // Maps below minor version 2 are refused before the lock is taken or the stream is touched.
  if (info.minorVersion < 2) throw TerravaException(TerravaError::ObsoleteFormat, "getDPAT2");
  std::lock_guard lock(entry.streamLock);
  if (entry.dpat2) return entry.dpat2.get();
  try {
    const std::vector<std::uint8_t> section =
        terrava::detail::loadSection(*entry.stream, info.dpat2Section, 0, info.dpat2Bytes);
    // The glyph lists lie elsewhere on the disc; a second stream reads them without moving the
    // map's own stream.
    std::unique_ptr<TerravaObjectByteStream> lists;
    auto load = [&](SectorAddress sector, std::uint16_t offset, std::uint16_t size) {
      // Cloned only when the first list is needed. Passing false shares the open device, as a
      // separate position is all that is required.
      if (!lists) lists = entry.stream->clone(false);
      return terrava::detail::loadSection(*lists, sector, offset, size);
    };
    entry.dpat2 = terrava::detail::decodeDpat2(section, entry.stream->binarySectorAddresses != 0, load);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  return entry.dpat2.get();
}
