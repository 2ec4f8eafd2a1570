// The unit index of a sheet, from the sheet's data block.

#include <mutex>
#include <new>

#include "maps/map_handle_table.h"
#include "terrava/terrava_exception.h"
#include "units/unit_bytes.h"
#include "units/unit_cache.h"
#include "windows/map_window.h"

namespace terrava::detail {

namespace {

constexpr std::size_t kDescriptorBytes = 72;
constexpr std::size_t kEntryBytes = 10;

}  // namespace

void decodeSheetUnitIndex(TerravaObjectByteStream& stream, std::uint32_t blockBytes, SheetUnitIndex& index) {
  if (!stream.buffer || stream.cursor < stream.buffer || blockBytes > stream.bufferEnd - stream.cursor) {
    inconsistentUnit("sheet block beyond the loaded sectors");
  }
  std::uint8_t* const block = stream.cursor;
  const LayerBytes bytes = layerBytes({block, blockBytes});
  // Below minor version 2 the byte is not read and the flag is 0; from 2 on only its lowest bit
  // counts.
  index.scaleFrictionFlag = stream.formatMinorVersion >= 2 ? bytes.u8(98) & 1 : 0;
  const std::uint16_t groups = bytes.u16(102);
  const std::uint16_t descriptors = bytes.u16(104);
  index.groupCount = groups > 3 ? 3 : groups;
  // With a group count of 0 the first descriptor is still read, though groupCount stays 0. A count
  // of 7 is cut to 3.
  const int read = groups < 1 ? 1 : index.groupCount;
  // Covers all descriptors at once. The address in the loop is read through the stream's own
  // cursor, past the checks of bytes, so its range has to be proved here.
  bytes.at(descriptors, kDescriptorBytes * read);
  for (int g = 0; g < read; ++g) {
    const std::size_t d = descriptors + kDescriptorBytes * g;
    UnitIndexGroup& group = index.groups[g];
    // The address in the disc's three-byte form, read by the stream that knows the form.
    stream.cursor = block + d + 32;
    stream >> group.address;
    const std::uint16_t count = bytes.u16(d + 36);
    const std::uint16_t entries = bytes.u16(d + 38);
    // Checked before the reserve, so that a false count cannot ask for memory the block does not
    // back: 20 entries need 200 bytes.
    bytes.at(entries, kEntryBytes * count);
    group.entries.clear();
    group.entries.reserve(count);
    for (std::uint16_t k = 0; k < count; ++k) {
      const std::size_t at = entries + kEntryBytes * k;
      // Each entry has its own allocation because a cached unit keeps a pointer to it, which must
      // hold when the vector or the group is moved.
      auto e = std::make_unique<UnitIndexEntry>();
      e->code = UnitCode(bytes.u16(at));
      e->offset = bytes.u32(at + 2);
      e->size = bytes.u16(at + 6);
      group.entries.push_back(std::move(e));
    }
  }
  // The address reads moved the cursor, so it goes back to the start of the block, where it stood
  // on entry.
  stream.cursor = block;
  index.routeUnitCount = 0xFF;
}

SheetUnitIndex& unitIndexOf(std::int16_t handle, MapHandleEntry& map, std::uint16_t sheet) {
  if (sheet >= map.sheets.size()) throw TerravaException(TerravaError::ZuyouNotFound);
  // One slot for each sheet, null until that sheet's index is first asked for.
  if (map.unitIndexes.size() < map.sheets.size()) map.unitIndexes.resize(map.sheets.size());
  std::unique_ptr<SheetUnitIndex>& slot = map.unitIndexes[sheet];
  if (slot) return *slot;
  const ZuyouRecord& z = map.sheets[sheet];
  try {
    auto index = std::make_unique<SheetUnitIndex>();
    map.stream->seekg(z.dataAddress, z.dataSize);
    decodeSheetUnitIndex(*map.stream, z.dataSize, *index);
    index->scaleFriction = index->scaleFrictionFlag ? getScaleFrictionFor0BC(handle, map) : 0;
    // Filled last: if the read or the decoding throws, the slot stays null and the next call tries
    // again.
    slot = std::move(index);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  return *slot;
}

}  // namespace terrava::detail
