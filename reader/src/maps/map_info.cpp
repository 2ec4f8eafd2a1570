/*
 * Decodes the label of a map and serves the information kept for an open handle. decodeMapInfo
 * runs once while the map is opened; the level rows and the vendor record are added on first
 * request and then kept in the handle entry. The pointers returned here belong to that entry and
 * end with terrava_close.
 */
#include "terrava/map_info.h"

#include <cstring>

#include "maps/level_table.h"
#include "errors/make_or_throw.h"
#include "maps/map_handle_table.h"
#include "terrava/byte_stream.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// Each offset counts from the start of the label sector. The minor version must be read first,
// because it selects where sheetTableBytes is found: 869 below version 2, else 930.
void decodeMapInfo(TerravaObjectByteStream& s, TerravaMapInfo& info) {
  (s + 14) >> info.majorVersion >> info.minorVersion;
  (s + 48).getBytes(sizeof info.title, info.title);
  (s + 342).getBytes(sizeof info.text1, info.text1);
  (s + 470).getBytes(sizeof info.text2, info.text2);
  (s + 598).getBytes(sizeof info.text3, info.text3);
  (s + 790).getBytes(sizeof info.shortText1, info.shortText1);
  (s + 806).getBytes(sizeof info.shortText2, info.shortText2);
  (s + 906) >> info.labelValue;

  SectorAddress searchData;
  std::uint16_t searchValue;
  (s + 873) >> searchData >> searchValue;
  // Both parts are required: an address with a value of 0 counts as no search data.
  info.hasSearchData = !searchData.isEmpty() && searchValue != 0;

  (s + 864) >> info.sheetTable;
  (s + (info.minorVersion < 2 ? 869u : 930u)) >> info.sheetTableBytes;
  (s + 880) >> info.dpatSection;
  (s + 885) >> info.dpatBytes;
  (s + 943) >> info.dpat2Section;
  (s + 948) >> info.dpat2Bytes;
  (s + 988) >> info.extensionTag;
  (s + 1004) >> info.extensionSection;
  (s + 1008) >> info.extensionBytes;
}

}  // namespace terrava::detail

using terrava::detail::MapHandleTable;

// Joins the two version bytes and the text fields at full width, so bytes after the end of a
// shorter text also count when ids are compared. The order and sizes of the fields fix the layout
// of the id.
TerravaMapID TerravaMapInfo::mapID() const {
  TerravaMapID id;
  std::uint8_t* out = id.bytes;
  // Captures out by reference, so each call continues where the previous one stopped.
  auto put = [&out](const void* field, std::size_t size) {
    std::memcpy(out, field, size);
    out += size;
  };
  put(&majorVersion, 1);
  put(&minorVersion, 1);
  put(title, sizeof title);
  put(text1, sizeof text1);
  put(text2, sizeof text2);
  put(text3, sizeof text3);
  put(shortText1, sizeof shortText1);
  put(shortText2, sizeof shortText2);
  return id;
}

// Takes 6 bytes, skips 4 and takes 2, which makes up the 12 bytes that terrava_getVendMan
// requires.
void TerravaVendMan::streamInFrom(TerravaObjectByteStream& stream) {
  stream.getBytes(6, bytes);
  stream += 4;
  stream.getBytes(2, bytes + 6);
}

TerravaMapInfo* terrava_getMapInfo(std::int16_t handle) {
  auto& entry = MapHandleTable::instance().checked(handle);
  terrava::detail::ensureLevelTable(handle, entry);
  return entry.mapInfo.get();
}

// Uses the first row in entry order and does not build the table itself. The count is tested first
// because an empty table has only a placeholder row.
double terrava_getDisplayableMaxScale(std::int16_t handle) {
  const TerravaMapInfo& info = *MapHandleTable::instance().checked(handle).mapInfo;
  return info.levelCount == 0 ? 0.0 : info.levelTable[0].scale;
}

int terrava_setDeltaThreshold(std::int16_t handle, int value) {
  auto& entry = MapHandleTable::instance().checked(handle, "terrava_setDeltaThreshold");
  const int old = entry.deltaThreshold;
  entry.deltaThreshold = value;
  return old;
}

TerravaVendMan* terrava_getVendMan(std::int16_t handle) {
  constexpr std::uint32_t kVendManTag = 0x01000004;
  constexpr std::uint32_t kVendManRecordBytes = 12;
  auto& entry = MapHandleTable::instance().checked(handle, "getVendMan");
  if (entry.vendMan) return entry.vendMan.get();
  const TerravaMapInfo& info = *entry.mapInfo;
  if (info.extensionTag != kVendManTag || info.extensionSection.isEmpty()) return nullptr;
  if (info.extensionBytes < kVendManRecordBytes) {
    throw TerravaException(TerravaError::InconsistentData, "vendor record too short");
  }

  auto record = terrava::detail::makeOrThrow<TerravaVendMan>();
  {
    // Seek and read share one stream position, so one lock must span both.
    std::lock_guard lock(entry.streamLock);
    entry.stream->seekg(info.extensionSection, info.extensionBytes);
    *entry.stream >> *record;
  }
  // Stored only after a complete read; if reading throws, vendMan stays null and the next call
  // tries again.
  entry.vendMan = std::move(record);
  return entry.vendMan.get();
}

void terrava_close(std::int16_t handle) { MapHandleTable::instance().close(handle); }
