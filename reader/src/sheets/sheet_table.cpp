/*
 * Decodes the map-sheet table from 48-byte disc records into ZuyouRecords and fills a map handle's
 * entry with them. readSheetTable loads the bytes under the stream lock and passes them to
 * decodeSheetTable, which decodes every record first and checks the links afterwards, since a
 * record may name one that comes later in the table. Tree walks depend on those checks and on the
 * agenda's capacity test, while ChainSteps bounds walks along next links, which the decoder checks
 * for range but not for loops.
 */
#include "sheets/sheet_table.h"

#include <mutex>
#include <new>

#include "disc/section_reader.h"
#include "display/dpat_decoder.h"
#include "maps/map_handle_table.h"

namespace terrava::detail {

namespace {

constexpr std::size_t kRecordBytes = 48;

// Goes through 64 bits and then unsigned, so that a product beyond 32 bits wraps to its low 32
// bits instead of being converted out of range.
std::int32_t toMapCoord(std::int32_t discAngle) {
  const auto wide = static_cast<std::int64_t>(discAngle * kTerravaAngleFactor);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

ZuyouRecord decodeRecord(SectionReader r, bool is22, bool binaryAddresses) {
  ZuyouRecord z;
  z.level = static_cast<std::int8_t>(r.seek(0).u8());
  const std::uint8_t childByte = r.u8();
  z.next = r.seek(4).u16();
  for (auto& n : z.neighbours) n = r.u16();
  const std::uint16_t oldFirstChild = r.u16();
  z.dataAddress = readSectorAddress(r.seek(24), binaryAddresses);
  z.dataSize = r.seek(29).u16();
  z.rect.west = toMapCoord(r.i24());
  z.rect.east = toMapCoord(r.i24());
  z.rect.north = toMapCoord(r.i24());
  z.rect.south = toMapCoord(r.i24());
  if (is22) {
    z.firstChild = r.seek(44).u16();
    const std::uint8_t detailCount = r.u8();
    // In the 2.2 form a sheet of level 0 or below takes its count from the detail byte plus one: 0
    // means one child and 255 means 256, which no longer fits in eight bits.
    z.childCount = z.level > 0 ? childByte : static_cast<std::uint16_t>(detailCount + 1);
  } else {
    z.firstChild = oldFirstChild;
    z.childCount = childByte;
  }
  // A sheet whose first child is 0xFFFF has no children, whatever its count byte says.
  if (z.firstChild == kNoZuyou) z.childCount = 0;
  return z;
}

}  // namespace

std::vector<ZuyouRecord> decodeSheetTable(std::span<const std::uint8_t> table, std::uint8_t minorVersion,
                                          bool binaryAddresses) {
  SectionReader all(table, {"map-sheet table"});
  const std::size_t count = table.size() / kRecordBytes;
  // 0xFFFF marks "no sheet", so a table can hold at most 65535 records, with indexes 0 to 65534.
  if (count > 0xFFFF) all.fail();
  std::vector<ZuyouRecord> sheets;
  sheets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    sheets.push_back(
        decodeRecord(all.sub(i * kRecordBytes, kRecordBytes), minorVersion >= 2, binaryAddresses));
  }
  auto names = [&](std::uint16_t index) { return index == kNoZuyou || index < count; };
  for (const ZuyouRecord& z : sheets) {
    if (!names(z.next)) all.fail();
    for (std::uint16_t n : z.neighbours) {
      if (!names(n)) all.fail();
    }
    if (z.childCount == 0) continue;
    if (std::size_t{z.firstChild} + z.childCount > count) all.fail();
    for (std::size_t c = z.firstChild; c < std::size_t{z.firstChild} + z.childCount; ++c) {
      if (sheets[c].level >= z.level) all.fail();
    }
  }
  return sheets;
}

void readSheetTable(MapHandleEntry& entry) {
  const TerravaMapInfo& info = *entry.mapInfo;
  const std::uint32_t count = info.sheetTableBytes / kRecordBytes;
  if (count == 0) {
    entry.sheets.clear();
    return;
  }
  if (count > 0xFFFF) throw TerravaException(TerravaError::InconsistentData, "map-sheet table");
  try {
    std::lock_guard lock(entry.streamLock);
    const std::vector<std::uint8_t> bytes =
        loadSection(*entry.stream, info.sheetTable, 0, count * static_cast<std::uint32_t>(kRecordBytes));
    // Assigned only once the whole table has passed its checks, so a damaged table leaves the
    // entry's former sheets in place.
    entry.sheets =
        decodeSheetTable(bytes, entry.stream->formatMinorVersion, entry.stream->binarySectorAddresses != 0);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
}

// A sound chain meets each sheet at most once. With 3 sheets, four steps pass and the fifth
// throws.
void ChainSteps::step() {
  if (left_ == 0) throw TerravaException(TerravaError::InconsistentData, "map-sheet chain loops");
  --left_;
}

}  // namespace terrava::detail

MapRectangle ZuyouRecord::mapRectangle() const {
  // Unsigned subtraction lets a sheet cross the wrap of the coordinate range: west 2147483600 and
  // east -2147483600 give width 96, and the centre wraps in the same way to -2147483648.
  const auto width = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.east) -
                                               static_cast<std::uint32_t>(rect.west));
  const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.north) -
                                                static_cast<std::uint32_t>(rect.south));
  MapRectangle r;
  r.width = width;
  r.height = height;
  r.centerX = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.west) +
                                        static_cast<std::uint32_t>(width / 2));
  r.centerY = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.south) +
                                        static_cast<std::uint32_t>(height / 2));
  return r;
}

// Runs before the write in push, so a full agenda throws instead of storing past its array.
void ZuyouLevelSearchAgenda::checkRoom() const {
  if (count >= kCapacity) throw TerravaException(TerravaError::AssumptionFailed, "ZuyouLevelSearchAgenda");
}

void ZuyouLevelSearchAgenda::push(std::uint16_t zuyou, std::uint16_t remaining) {
  checkRoom();
  entries[count++] = {zuyou, remaining};
}
