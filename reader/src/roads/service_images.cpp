/*
 * Decodes a unit's service-image list and the run-length coded, 16-colour frames it refers to, and
 * hands a caller the coloured frames for a road link. readServiceImageList builds the entries kept
 * by the road unit. terrava_readServiceCLUTImage finds a link's entry there, loads its image
 * through the map's stream and decodes it with readSingleFrame and readFrames, which both rest on
 * readFrame. Decoding does not fill the palette, so setCLUT has to follow. The unit's list is read
 * under the road lock, the stream's buffer under the stream lock.
 */
#include "roads/service_images.h"

#include <mutex>
#include <new>

#include "maps/map_handle_table.h"
#include "roads/road_handle_table.h"
#include "roads/road_unit.h"
#include "roads/road_units.h"
#include "units/unit_bytes.h"

namespace terrava::detail {

namespace {

constexpr const char* kExport = "terrava_readServiceCLUTImage";

// The rank in bits 29 and 30 of want decides which bits count. Only id is masked, so the test is
// one-sided: a want with bits outside its own mask matches nothing.
bool agrees(std::uint32_t id, std::uint32_t want) {
  const RankedLinkID target(want, static_cast<std::uint8_t>((want >> 29) & 3));
  return (id & static_cast<std::uint32_t>(target.significantMask())) == want;
}

}  // namespace

ServiceImageList readServiceImageList(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                      bool binaryAddresses, const TerravaObjectByteStream& s) {
  const SectionReader list(bytes, InconsistentData{"service image list"});
  SectionReader in = list;
  ServiceImageList out;
  out.base = base;
  out.count = in.u16();
  out.entries.reserve(out.count);
  for (std::uint16_t k = 0; k < out.count; ++k) {
    ServiceImageEntry e;
    e.code = in.u8();
    e.kind = in.u8() >> 4;
    // Kinds 0 and 1 both take eight bytes here, so the image fields line up for either; any other
    // kind takes none.
    if (e.kind == 0) {
      e.value = in.u16();
      in.skip(2);
      e.linkID = in.u32();
    } else if (e.kind == 1) {
      const std::uint16_t x = in.u16(), y = in.u16();
      const MapCoord p = UnitConversion{s.originX, s.originY, s.scaleX, s.scaleY}.point(x, y);
      e.value = static_cast<std::uint32_t>(p.x);
      e.linkID = static_cast<std::uint32_t>(p.y);
      e.extra = in.u32();
    }
    e.imageSector = readSectorAddress(in, binaryAddresses);
    in.skip(1);
    e.imageSize = in.u16();
    e.offsetA = in.u16();
    e.word28 = in.u16();
    e.offsetB = in.u16();
    e.word2C = in.u16();
    const std::uint16_t linksAt = in.u16();
    in.skip(1);
    e.linkCount = in.u8();
    if (e.linkCount != 0) {
      // The link table lies elsewhere in the list; reading it leaves the list's cursor alone.
      SectionReader links = list.sub(linksAt, std::size_t{e.linkCount} * 8);
      for (int l = 0; l < e.linkCount; ++l) {
        ServiceImageLink link;
        link.linkID = links.u32();
        link.framesOffset = links.u16();
        link.hasFrames = links.u16();
        e.links.push_back(link);
      }
    }
    // The total starts at 20 and adds 52 per entry and 12 per link, although a link takes 8 bytes
    // in the list: one entry with two links gives 20 + 52 + 24 = 96.
    out.size += e.byteSize();
    out.entries.push_back(std::move(e));
  }
  return out;
}

// Reads the 12-byte header at headerAt and expands its runs into 4-bit pixels. The runs' offset
// counts from the start of the set, not from the header, and the returned end of the runs lets
// frames be read in a chain.
std::size_t readFrame(const SectionReader& set, std::size_t headerAt, TerravaServiceCLUTImageFrame& frame) {
  SectionReader header = set;
  header.seek(headerAt);
  const std::uint16_t dataOffset = header.u16();
  const std::uint16_t dataSize = header.u16();
  header.skip(4);
  const std::uint16_t width = header.u16();
  const std::uint16_t height = header.u16();
  const std::size_t count = std::size_t{width} * height;
  // The header's size is the disc's word: a picture larger than its runs could ever fill (2048
  // pixels from every two bytes) is damaged, and so are runs the image data does not hold. Both
  // are refused before a buffer (up to some 32 MB) is asked for.
  const std::size_t fillable = std::size_t{dataSize} / 2 * 2048 + std::size_t{dataSize} % 2 * 8;
  if (count > fillable) set.failure()();
  SectionReader runs = set.sub(dataOffset, dataSize);
  frame.width = width;
  frame.height = height;
  try {
    // Two pixels share a byte and an odd count rounds up: 9 pixels need 5 bytes. Pixels the runs
    // do not reach keep colour 0.
    frame.pixels.assign((count + 1) / 2, 0);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  frame.bitmapInfo = std::make_unique<TerravaBitmapInfo>();
  frame.bitmapInfo->width = frame.width;
  frame.bitmapInfo->height = -static_cast<std::int32_t>(frame.height);
  frame.bitmapInfo->sizeImage = static_cast<std::uint32_t>(frame.pixels.size());
  std::size_t written = 0;
  while (runs.remaining() > 0) {
    const std::uint8_t b = runs.u8();
    const std::uint8_t colour = b >> 4;
    // Bit 3 picks the long form, where a second byte extends the length: 0x5A 0x03 is colour 5 for
    // 2 * 256 + 3 + 1 = 516 pixels, while 0x32 alone is colour 3 for 3 pixels.
    const std::size_t length = (b & 8) ? ((b & 7) * 256u + runs.u8()) + 1 : (b & 7) + 1u;
    for (std::size_t n = 0; n < length && written < count; ++n, ++written) {
      std::uint8_t& byte = frame.pixels[written / 2];
      // Even pixels take the high half of the byte, counted over the whole picture, so with an odd
      // width a row can start in the middle of a byte.
      byte = (written & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | colour)
                           : static_cast<std::uint8_t>((byte & 0x0F) | (colour << 4));
    }
  }
  return std::size_t{dataOffset} + dataSize;
}

namespace {

SectionReader frameSet(std::span<const std::uint8_t> image, std::size_t at) {
  const SectionReader all(image, InconsistentData{"service image frames"});
  return all.sub(at, image.size() - std::min(at, image.size()));
}

}  // namespace

std::unique_ptr<TerravaServiceCLUTImageFrame> readSingleFrame(std::span<const std::uint8_t> image,
                                                              std::size_t at) {
  if (at > image.size()) throw TerravaException(TerravaError::InconsistentData, "service image frames");
  const SectionReader set = frameSet(image, at);
  // A count of zero is refused with the same error as two or more.
  if (set.u16(0) != 1) throw TerravaException(TerravaError::TooManyClutFrames, "readObjectServiceImage");
  auto frame = std::make_unique<TerravaServiceCLUTImageFrame>();
  readFrame(set, 4, *frame);
  return frame;
}

std::vector<TerravaServiceCLUTImageFrame> readFrames(std::span<const std::uint8_t> image, std::size_t at) {
  if (at > image.size()) throw TerravaException(TerravaError::InconsistentData, "service image frames");
  const SectionReader set = frameSet(image, at);
  const std::uint16_t n = set.u16(0);
  std::vector<TerravaServiceCLUTImageFrame> frames(n);
  std::size_t header = 4;
  // Each header after the first begins where the previous frame's runs end: runs at 16 with size
  // 100 put the next one at 116.
  for (auto& f : frames) header = readFrame(set, header, f);
  return frames;
}

}  // namespace terrava::detail

using namespace terrava::detail;

// Decodes the frame at the cursor and moves the cursor to the next header, so repeated calls walk
// through a set while recordBase stays at its start. If decoding throws, the cursor does not move.
void TerravaServiceCLUTImageFrame::streamInFrom(TerravaObjectByteStream& stream) {
  if (!stream.buffer || stream.cursor < stream.buffer || stream.cursor > stream.bufferEnd) {
    throw TerravaException(TerravaError::InconsistentData, "service image frames");
  }
  // Pixel offsets count from the start of the frame set, which the caller names with the stream's
  // record base (a byte offset from the base sector, as the stream's positions are).
  const std::int64_t setAt = std::int64_t{stream.recordBase} - stream.bufferOffset;
  const std::int64_t loaded = stream.bufferEnd - stream.buffer;
  // With recordBase 5000 and bufferOffset 4096 the set starts 904 bytes into the buffer, and a
  // cursor at 908 gives header 4. The cursor was already checked against the buffer's end, so no
  // upper check follows.
  const std::int64_t headerAt = (stream.cursor - stream.buffer) - setAt;
  if (setAt < 0 || setAt > loaded || headerAt < 0) {
    throw TerravaException(TerravaError::InconsistentData, "service image frames");
  }
  const std::uint8_t* setStart = stream.buffer + setAt;
  const SectionReader set({setStart, static_cast<std::size_t>(loaded - setAt)},
                          InconsistentData{"service image frames"});
  const std::size_t next = readFrame(set, static_cast<std::size_t>(headerAt), *this);
  stream.cursor = stream.buffer + setAt + static_cast<std::int64_t>(next);
}

// Copies the 16 colours into the frame's own bitmap header, which exists only after decoding. A
// null table leaves the colours as they are.
void TerravaServiceCLUTImageFrame::setCLUT(const TerravaCLUT2* table) {
  if (!table) return;
  if (!bitmapInfo) {
    throw TerravaException(TerravaError::ProgrammingError, "TerravaServiceCLUTImageFrame::setCLUT");
  }
  for (std::size_t i = 0; i < 16; ++i) {
    bitmapInfo->colours[i] = {table->colours[i].blue, table->colours[i].green, table->colours[i].red, 0};
  }
}

namespace {

// The colour set of a style of the given mode for the palette type; 0 when no style has the mode.
std::uint8_t paletteIndex(const TerravaDPAT2& dpat, std::uint8_t mode, TerravaColorPaletteType type) {
  const int slot = type >= 1 && type <= 3 ? type : 0;
  for (const TerravaDPAT2Style& s : dpat.styles) {
    if (s.mode() == mode) return s.colourSet(slot);
  }
  return 0;
}

}  // namespace

// Returns 1 with the frames in out, or 0 when there is no service image for the link. linkID
// selects the entry and nextLinkID its link frames; nextRoad is only tested for null. Without a
// matching link the call still succeeds, with no link frames.
std::int16_t terrava_readServiceCLUTImage(std::int16_t roadHandle, RoadRec* road, unsigned long linkID,
                                          RoadRec* nextRoad, unsigned long nextLinkID,
                                          TerravaColorPaletteType paletteType, TerravaServiceCLUT& out) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, kExport);
  TerravaDPAT2* dpat = nullptr;
  try {
    dpat = terrava_getDPAT2(table.mapHandle);
  } catch (const TerravaException& e) {
    if (e.code != TerravaError::ObsoleteFormat) throw;
    return 0;  // a map without the table has no service images to colour
  }
  if (!dpat || !road || road->nodes.empty()) return 0;

  // The entry is copied out under the road lock: the unit's list is only safe while it is held.
  ServiceImageEntry entry;
  bool found = false;
  {
    std::lock_guard lock(roadLock());
    RoadUnitRec* unit = currentRoadUnit();
    const MapCoord& first = road->nodes[0].node->position;
    // The current unit may be another map's that covers the same place.
    if (!unit || unit->map != table.map || !unit->contains(first)) {
      try {
        unit = table.useUnitByPoint(first);
      } catch (const TerravaException& e) {
        if (e.code == TerravaError::NoRoadLayer) return 0;
        throw;
      }
    }
    if (!unit || !unit->owner) {
      throw TerravaException(TerravaError::ProgrammingError, "TerravaRoadHandleTable::readServiceCLUTImage");
    }
    if (!unit->serviceImages) return 0;
    for (const ServiceImageEntry& e : unit->serviceImages->entries) {
      // In a kind 1 entry linkID holds a map y, so the kind has to be tested before the id means
      // anything.
      if (e.code == 0 && e.kind == 0 && agrees(e.linkID, static_cast<std::uint32_t>(linkID))) {
        entry = e;
        found = true;
        break;
      }
    }
  }
  const std::uint8_t palette0 = paletteIndex(*dpat, 5, paletteType);
  const std::uint8_t palette1 = paletteIndex(*dpat, 4, paletteType);
  // Both indices are set even when no entry matched and the result is 0.
  out.paletteIndex0 = palette0;
  out.paletteIndex1 = palette1;
  if (!found) return 0;
  // A palette index is checked against the table before any frame is coloured with it.
  if (palette0 >= dpat->colourSets.size() || palette1 >= dpat->colourSets.size()) {
    throw TerravaException(TerravaError::InconsistentData, kExport);
  }

  const ServiceImageLink* link = nullptr;
  if (nextRoad) {
    for (const ServiceImageLink& l : entry.links) {
      if (agrees(l.linkID, static_cast<std::uint32_t>(nextLinkID))) {
        link = &l;
        break;
      }
    }
  }
  MapHandleEntry& map = *table.map;
  std::unique_ptr<TerravaServiceCLUTImageFrame> a, b;
  std::vector<TerravaServiceCLUTImageFrame> linkFrames;
  // Decoding stays inside the lock because image is a view of the stream's own buffer, which
  // another read could refill. The decoded frames hold their own pixels and may leave it.
  withStreamLock(map, [&] {
    TerravaObjectByteStream& s = *map.stream;
    s.seekg(entry.imageSector, 0, entry.imageSize);
    if (!s.buffer || s.cursor < s.buffer || entry.imageSize > s.bufferEnd - s.cursor) {
      throw TerravaException(TerravaError::InconsistentData, "service image beyond the loaded sectors");
    }
    const std::span<const std::uint8_t> image(s.cursor, entry.imageSize);
    a = readSingleFrame(image, entry.offsetA);
    b = readSingleFrame(image, entry.offsetB);
    if (link && link->hasFrames) linkFrames = readFrames(image, link->framesOffset);
  });
  a->setCLUT(&dpat->colourSets[palette0]);
  b->setCLUT(&dpat->colourSets[palette0]);
  for (auto& f : linkFrames) f.setCLUT(&dpat->colourSets[palette1]);
  // Frames reach out only after all decoding and colouring has succeeded, so a failure there
  // leaves its earlier frames in place. The count is taken before the vector is moved away.
  out.frameA = std::move(a);
  out.frameB = std::move(b);
  out.frameCount = static_cast<std::uint16_t>(linkFrames.size());
  out.frames = std::move(linkFrames);
  return 1;
}
