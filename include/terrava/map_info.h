#pragma once
// What a map handle knows of its map: the 450-byte identity read from the label, the pointers
// to the map's structures, and (built on first request) the level table and coverage.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_export.h"
#include "terrava/terrava_object.h"

// The identity of a map as the preferences store and compare it: 450 raw bytes.
struct TerravaMapID {
  std::uint8_t bytes[450];
};
static_assert(sizeof(TerravaMapID) == 450);

struct TerravaLevelRow {
  std::uint8_t level;  // signed 4-bit level in a byte: level -1 is 0xFF
  std::uint32_t viewSet;
  double scale;
};
static_assert(sizeof(TerravaLevelRow) == 16);

// Texts are raw code page 932 bytes, not terminated.
struct TERRAVA_EXPORT TerravaMapInfo {
  // The identity: these eight fields are the 450 bytes of TerravaMapID, in this order.
  std::uint8_t majorVersion = 0;
  std::uint8_t minorVersion = 0;
  char title[32] = {};
  char text1[128] = {};
  char text2[128] = {};
  char text3[128] = {};
  char shortText1[16] = {};
  char shortText2[16] = {};

  std::uint16_t labelValue = 0;  // the 16-bit value at label offset 906
  MapRectangle coverage;
  std::uint16_t levelCount = 0;
  TerravaLevelRow* levelTable = nullptr;  // owned by the map handle
  std::int32_t hasSearchData = 0;
  SectorAddress sheetTable;
  std::uint32_t sheetTableBytes = 0;
  SectorAddress dpatSection;
  std::uint16_t dpatBytes = 0;
  SectorAddress dpat2Section;
  std::uint16_t dpat2Bytes = 0;
  SectorAddress reservedSection;
  std::uint8_t reserved[8] = {};
  std::uint32_t extensionTag = 0;
  SectorAddress extensionSection;
  std::uint32_t extensionBytes = 0;

  TerravaMapID mapID() const;
};

// The vendor and management record: bytes 0-5 and 10-11 of a 12-byte record.
class TERRAVA_EXPORT TerravaVendMan : public TerravaObject {
 public:
  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint8_t bytes[8] = {};
};

TERRAVA_EXPORT TerravaMapInfo* terrava_getMapInfo(std::int16_t handle);
TERRAVA_EXPORT double terrava_getDisplayableMaxScale(std::int16_t handle);
TERRAVA_EXPORT int terrava_setDeltaThreshold(std::int16_t handle, int value);
TERRAVA_EXPORT TerravaVendMan* terrava_getVendMan(std::int16_t handle);
// Frees the handle and everything it owns; a bad handle is ignored.
TERRAVA_EXPORT void terrava_close(std::int16_t handle);
