#pragma once
// Finding map discs and root map files on the drives, and opening a map by disc code or path.
//
// A disc code names a drive (low byte, 0 = A:) and how the map is read there: 0x8000 a root map
// file ("Lmmap.map" with 0x2000, else "Terrava.map"; on a CD-ROM drive with 0x4000, else on a
// network drive); without 0x8000 a raw disc (0x4000 through the 9x driver, else the drive's raw
// device; 0x2000 the disc also carries a root map file).

#include <cstdint>
#include <cstdlib>

#include "terrava/terrava_export.h"
#include "terrava/map_info.h"

struct TerravaDiscEntry {
  std::uint16_t discCode;
  TerravaMapID mapID;
};
static_assert(sizeof(TerravaDiscEntry) == 452);

// Both blocks come from the C heap and belong to the caller: free() the entries, then the list.
struct TerravaDiscList {
  std::uint8_t count;
  TerravaDiscEntry* entries;  // null when count is 0
};

// Frees a list from terrava_detectNewDisc (entries, then list).
struct TerravaDiscListDeleter {
  void operator()(TerravaDiscList* list) const {
    if (!list) return;
    std::free(list->entries);
    std::free(list);
  }
};

enum class TerravaOpenMode : int { read = 0 };

namespace TerravaDiscCode {
constexpr std::uint16_t RootMapFile = 0x8000;
constexpr std::uint16_t OnCdRom = 0x4000;      // with RootMapFile
constexpr std::uint16_t VxdDevice = 0x4000;    // without RootMapFile
constexpr std::uint16_t LmmapFile = 0x2000;    // with RootMapFile
constexpr std::uint16_t PseudoIso = 0x2000;    // without RootMapFile
constexpr std::uint16_t DriveMask = 0x00FF;
}  // namespace TerravaDiscCode

TERRAVA_EXPORT TerravaDiscList* terrava_detectNewDisc();
TERRAVA_EXPORT std::int16_t terrava_open(std::uint16_t discCode);
// A null path opens the first disc that detection finds (1072 when there is none).
TERRAVA_EXPORT std::int16_t terrava_open(const char* path, TerravaOpenMode mode);
TERRAVA_EXPORT int terrava_isFile(std::int16_t handle);
TERRAVA_EXPORT int terrava_isRemoteDisc(std::int16_t handle);
TERRAVA_EXPORT int terrava_isPseudoISODisc(std::int16_t handle);
TERRAVA_EXPORT int terrava_isLumaraExclusive(std::int16_t handle);
