/*
 * Decodes the layers of a unit into records, turning unit coordinates into map coordinates through
 * the UnitConversion passed in. Offsets and counts from the disc are checked against the layer
 * before records are built on them. The symbol, background and image decoders append to the
 * caller's list and add to its byte count as they go, so after a failure the records and bytes
 * gathered so far remain with the caller. The others return a finished object, whose bytes are
 * either summed in its size or, for a service layer, computed by serviceLayerBytes.
 */
#include "units/unit_layers.h"

#include <algorithm>

namespace terrava::detail {

namespace {

// Record lists fill a layer up to its last two bytes, the end mark.
std::size_t recordEnd(const LayerBytes& layer) {
  if (layer.size() < 2) inconsistentUnit("record layer without end mark");
  return layer.size() - 2;
}

// A record's id is its byte offset in the layer. An offset beyond 16 bits is refused, since
// cutting it would give two records the same id.
std::uint16_t recordId(std::size_t offset) {
  if (offset > 0xFFFF) inconsistentUnit("record offset");
  return static_cast<std::uint16_t>(offset);
}

// Shifting a 32-bit value by 32 or more, or by a negative count, is undefined, so large shifts
// return just the sign (-1 or 0) and counts of 0 or less return v as it is.
std::int32_t shiftRight(std::int32_t v, int shift) {
  if (shift <= 0) return v;
  return shift >= 31 ? (v < 0 ? -1 : 0) : v >> shift;
}

std::string text(const LayerBytes& layer, std::size_t offset, std::size_t n) {
  const std::uint8_t* p = layer.at(offset, n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// An information record {A, B} whose names lie at nameBase + B.
TerravaInformationRecord informationRecord(const LayerBytes& layer, std::size_t offset,
                                           std::size_t nameBase) {
  TerravaInformationRecord r;
  r.a = layer.u16(offset);
  r.b = layer.u16(offset + 2);
  // Kind 1 has a value in a, kind 2 has 0xFFFF in both fields, and kind 0 has a name, stored as a
  // length byte followed by its characters.
  if (r.a != 0xFFFF) {
    r.kind = 1;
  } else if (r.b == 0xFFFF) {
    r.kind = 2;
  } else {
    r.kind = 0;
    const std::size_t at = nameBase + r.b;
    r.name = text(layer, at + 1, layer.u8(at));
  }
  return r;
}

std::uint32_t recordsBytes(const std::vector<TerravaInformationRecord>& records) {
  std::uint32_t n = 0;
  for (const auto& r : records) n += r.byteSize();
  return n;
}

}  // namespace

void decodeSymbols(const LayerBytes& layer, const UnitConversion& conv, int textShift,
                   std::vector<TerravaSymbolRecord>& out, std::uint64_t& byteCount) {
  const std::size_t end = recordEnd(layer);
  std::size_t at = 0;
  while (at < end) {
    TerravaSymbolRecord r;
    r.id = recordId(at);
    r.sort = layer.u8(at);
    if (r.sort == 0) {
      // Proves that all ten bytes are there, including the last one, which none of the reads below
      // touches.
      layer.at(at, 10);
      r.values = {layer.u16(at + 1), layer.u16(at + 3), layer.u16(at + 5)};
      r.bytes = {layer.u8(at + 7), layer.u8(at + 8)};
      at += 10;
    } else {
      r.anchor = conv.point(layer.u16(at + 1), layer.u16(at + 3));
      // The offsets are signed distances from the anchor, so they are scaled without adding the
      // origin.
      r.offsetX = shiftRight(UnitConversion::trunc(layer.i16(at + 5) * conv.scaleX), textShift);
      r.offsetY = shiftRight(UnitConversion::trunc(layer.i16(at + 7) * conv.scaleY), textShift);
      const std::uint8_t n = layer.u8(at + 9);
      r.text = text(layer, at + 10, n);
      // Texts are padded to an even length: 5 characters make a record of 10 + 5 + 1 = 16 bytes.
      at += 10 + n + (n & 1);
    }
    // The reads above are bounded by the whole layer, end mark included, so a record that runs
    // into the mark is only caught here.
    if (at > end) inconsistentUnit("symbol record crosses the layer end");
    byteCount += r.byteSize();
    out.push_back(std::move(r));
  }
}

void decodeBackgrounds(const LayerBytes& layer, const UnitConversion& conv,
                       std::vector<TerravaBackgroundRecord>& out, std::uint64_t& byteCount) {
  const std::size_t end = recordEnd(layer);
  std::size_t at = 0;
  while (at < end) {
    TerravaBackgroundRecord r;
    r.id = recordId(at);
    r.a = layer.u8(at);
    r.b = layer.u8(at + 1);
    r.c = layer.u8(at + 2);
    const std::uint16_t n = layer.u16(at + 3);
    const std::uint8_t shift = layer.u8(at + 5);
    // Discs never carry an empty record, and the converter would size one differently.
    if (n == 0) inconsistentUnit("background record without points");
    // Six header bytes, four for the first point and two for each further one: 3 points take 14
    // bytes. Since length is compared with what remains before the end mark, the loop below can
    // index p directly.
    const std::size_t length = 6 + 4 + 2 * (std::size_t{n} - 1);
    if (length > end - at) inconsistentUnit("background record crosses the layer end");
    const std::uint8_t* p = layer.at(at + 6, length - 6);
    std::uint16_t x = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    std::uint16_t y = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    r.points.reserve(n);
    r.points.push_back(conv.point(x, y));
    for (std::uint16_t k = 1; k < n; ++k) {
      const auto dx = static_cast<std::int8_t>(p[2 + 2 * k]);
      const auto dy = static_cast<std::int8_t>(p[3 + 2 * k]);
      // The shift is done unsigned because dx and dy may be negative, and the sum wraps at 16
      // bits: x 1000 with dx -3 and shift 4 gives 952. From shift 16 on a step would vanish in
      // those 16 bits, so the point simply repeats.
      if (shift < 16) {
        x = static_cast<std::uint16_t>(x +
                                       (static_cast<std::uint32_t>(static_cast<std::int32_t>(dx)) << shift));
        y = static_cast<std::uint16_t>(y +
                                       (static_cast<std::uint32_t>(static_cast<std::int32_t>(dy)) << shift));
      }
      // Steps add up in unit coordinates and each point is converted afresh, so truncation errors
      // do not accumulate along the outline.
      r.points.push_back(conv.point(x, y));
    }
    at += length;
    byteCount += r.byteSize();
    out.push_back(std::move(r));
  }
}

std::uint32_t serviceLayerBytes(const TerravaServiceLayer& layer) {
  std::uint32_t n = 20;
  for (const auto& r : layer.records) n += r.byteSize();
  return n;
}

TerravaServiceLayer decodeServiceLayer(const LayerBytes& layer, const UnitConversion& conv,
                                       std::uint8_t number) {
  TerravaServiceLayer s;
  s.layer = number;
  const std::uint16_t first = layer.u16(0);
  // The field holds the byte length of the record list, and 16-byte records make the shift a
  // division: 48 means 3 records.
  s.count = static_cast<std::uint16_t>(layer.u16(2) >> 4);
  const std::uint16_t info = layer.u16(4);
  layer.at(first, std::size_t{s.count} * 16);
  s.records.reserve(s.count);
  for (std::uint16_t k = 0; k < s.count; ++k) {
    const std::size_t at = first + std::size_t{k} * 16;
    TerravaServiceRecord r;
    r.id = recordId(at);
    r.sort = layer.u8(at);
    // Offsets in the records count from the start of the information area, not from the layer's
    // start. What lies there depends on sort: a length byte and a name for 0, otherwise two 16-bit
    // values.
    const std::size_t j = std::size_t{info} + layer.u16(at + 1);
    r.position = conv.point(layer.u16(at + 3), layer.u16(at + 5));
    r.a = layer.u8(at + 12);
    r.b = layer.u8(at + 13);
    r.c = layer.u8(at + 14);
    if (r.sort == 0) {
      r.name = text(layer, j + 1, layer.u8(j));
    } else {
      r.p = layer.u16(j);
      r.q = layer.u16(j + 2);
    }
    s.records.push_back(std::move(r));
  }
  return s;
}

TerravaInformationTable decodeInformationTable(const LayerBytes& layer, std::uint8_t number) {
  TerravaInformationTable t;
  t.layer = number;
  const std::uint16_t count = layer.u16(6);
  layer.at(8, std::size_t{count} * 5);
  t.size = 20;
  t.groups.reserve(count);
  for (std::uint16_t g = 0; g < count; ++g) {
    const std::size_t at = 8 + std::size_t{g} * 5;
    TerravaInformationGroup group;
    group.value = layer.u8(at + 1);
    const std::uint16_t offset = layer.u16(at + 2);
    // Again a byte length, divided by the four bytes of an information record: 12 gives 3 entries.
    // The range is proved before the reserve.
    const std::uint16_t entries = static_cast<std::uint16_t>(layer.u16(at + 4) >> 2);
    layer.at(offset, std::size_t{entries} * 4);
    group.records.reserve(entries);
    for (std::uint16_t k = 0; k < entries; ++k) {
      // Name offsets in this table count from the start of the layer, hence the base of 0; the
      // extended table below brings a base in its header.
      group.records.push_back(informationRecord(layer, offset + std::size_t{k} * 4, 0));
    }
    t.size += 12 + recordsBytes(group.records);
    t.groups.push_back(std::move(group));
  }
  return t;
}

TerravaExtInformationTable decodeExtInformationTable(const LayerBytes& layer, std::uint8_t number) {
  TerravaExtInformationTable t;
  t.layer = number;
  const std::uint16_t base = layer.u16(4);
  const std::uint16_t counts[2] = {layer.u16(8), layer.u16(10)};
  layer.at(12, (std::size_t{counts[0]} + counts[1]) * 4);
  t.size = 20;
  // Runs on across both lists, which lie back to back: with counts 2 and 3 the first takes bytes
  // 12 to 19 and the second 20 to 31.
  std::size_t at = 12;
  for (int list = 0; list < 2; ++list) {
    if (counts[list] == 0) continue;
    std::vector<TerravaInformationRecord> records;
    records.reserve(counts[list]);
    for (std::uint16_t k = 0; k < counts[list]; ++k, at += 4)
      records.push_back(informationRecord(layer, at, base));
    t.size += recordsBytes(records);
    (list == 0 ? t.first : t.second) = std::move(records);
  }
  return t;
}

// Bits 29 and 30 choose how wide the serial is: 10, 13, 17 or 21 bits. In each form it ends at bit
// 24 and only its start moves down. Id 0x20005000 is of form 1, so its serial is 0x5000 >> 12 = 5.
std::uint32_t linkSerial(std::uint32_t id) {
  switch ((id >> 29) & 3) {
    case 0:
      return (id >> 15) & 0x3FF;
    case 1:
      return (id >> 12) & 0x1FFF;
    case 2:
      return (id >> 8) & 0x1FFFF;
    default:
      return (id >> 4) & 0x1FFFFF;
  }
}

TerravaRoadLinkBlock decodeRoadLinkBlock(const LayerBytes& layer, const UnitConversion& conv,
                                         std::uint8_t number, std::uint8_t backgroundLayer) {
  TerravaRoadLinkBlock b;
  b.layer = number;
  b.backgroundLayer = backgroundLayer;
  for (int k = 0; k < 4; ++k) {
    const std::uint16_t v = layer.u16(2 * k);
    // Turns a byte offset into an element number by the ten-byte element size: 30 gives 3. 0xFFFF
    // becomes 0, the same number that offsets below ten give.
    b.entryNumbers[k] = v == 0xFFFF ? 0 : static_cast<std::uint16_t>(v / 10);
  }
  const std::uint16_t details = layer.u16(8);
  if (details < 10) inconsistentUnit("road-link block header");
  // No count is stored. The elements fill the room between the ten-byte header and the details, so
  // details at 50 mean 4 elements; the check above keeps the subtraction from wrapping.
  const std::size_t count = (details - 10u) / 10;
  layer.at(10, count * 10);
  b.elements.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 10 + k * 10;
    TerravaRoadLinkElement e;
    e.firstLinkId = layer.u32(at);
    e.lastLinkId = layer.u32(at + 4);
    e.detailOffset = layer.u16(at + 8);
    const std::size_t d = std::size_t{details} + e.detailOffset;
    e.v = layer.u16(d);
    // 0xFFFF marks an element that has only a position; its four parts stay empty.
    if (e.v == 0xFFFF) {
      e.position = conv.point(layer.u16(d + 2), layer.u16(d + 4));
    } else {
      e.w = layer.u16(d + 2);
      e.h = layer.u8(d + 4);
      const std::uint32_t first = linkSerial(e.firstLinkId), last = linkSerial(e.lastLinkId);
      // The length of the first part is the unsigned difference of the serials, so a reversed pair
      // would wrap to a huge length. Serials 5 and 8 give 3 bytes; the other three lengths are
      // stored, and the parts follow one another from d + 8.
      if (last < first) inconsistentUnit("road-link element serials");
      const std::size_t lengths[4] = {last - first, layer.u8(d + 5), layer.u8(d + 6), layer.u8(d + 7)};
      std::size_t from = d + 8;
      for (int part = 0; part < 4; ++part) {
        const std::uint8_t* p = layer.at(from, lengths[part]);
        e.parts[part].assign(p, p + lengths[part]);
        from += lengths[part];
      }
    }
    b.size += e.byteSize();
    b.elements.push_back(std::move(e));
  }
  return b;
}

void decodeImagePixels(const LayerBytes& data, ImageFrame& frame) {
  const std::uint32_t total = std::uint32_t{frame.width} * frame.height;
  // Two pixels share a byte, the even one in the high half. Rows are not padded, so with an odd
  // width a row may begin in the low half of a byte. Data that ends early leaves the remaining
  // pixels at colour 0.
  frame.bits.assign((std::size_t{total} + 1) / 2, 0);
  std::uint32_t pixel = 0;
  std::size_t at = 0;
  while (at < data.size() && pixel < total) {
    const std::uint8_t b = data.u8(at++);
    std::uint32_t run = (b & 7u) + 1;
    // Bit 3 announces a second byte and an 11-bit run. 0x52 is three pixels of colour 5, while
    // 0x5A 0x10 is 0x210 + 1 = 529 pixels of colour 5.
    if (b & 8) run = ((((std::uint32_t{b} << 8) | data.u8(at++)) & 0x7FFu) + 1);
    const std::uint8_t colour = b >> 4;
    // Clipping at total keeps a run that is too long from writing past the bitmap.
    for (const std::uint32_t stop = std::min(total, pixel + run); pixel < stop; ++pixel) {
      std::uint8_t& byte = frame.bits[pixel / 2];
      byte = (pixel & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | colour)
                         : static_cast<std::uint8_t>((byte & 0x0F) | (colour << 4));
    }
  }
}

void decodeImageLayer(const LayerBytes& layer, const UnitConversion& conv, const ImageColours& colours,
                      std::vector<ImageFrame>& out, std::uint64_t& byteCount) {
  const std::uint16_t count = layer.u16(0);
  layer.at(4, std::size_t{count} * 12);
  out.reserve(out.size() + count);  // the headers are present, so the count is bounded by bytes
  // One grid column or row in map units: the unit's side of 32768 is divided by the grid and then
  // scaled.
  const double fx = 32768.0 / kImageColumns * conv.scaleX;
  const double fy = 32768.0 / kImageRows * conv.scaleY;
  for (std::uint16_t k = 0; k < count; ++k) {
    const std::size_t at = 4 + std::size_t{k} * 12;
    ImageFrame f;
    const std::uint16_t p = layer.u16(at), q = layer.u16(at + 2);
    f.left = layer.u16(at + 4);
    f.top = layer.u16(at + 6);
    f.width = layer.u16(at + 8);
    f.height = layer.u16(at + 10);
    // The frame covers columns left .. left + width - 1 and rows top - height + 1 .. top.
    const std::int32_t bottomRow = std::int32_t{f.top} - f.height + 1;
    f.rect.west = UnitConversion::add(conv.originX, UnitConversion::trunc(f.left * fx));
    // East and north are outer edges, one column or row past the last one covered. Top 9 with
    // height 10 covers rows 0 to 9, so the rectangle reaches from the origin to row edge 10.
    f.rect.east =
        UnitConversion::add(conv.originX, UnitConversion::trunc((std::int32_t{f.left} + f.width) * fx));
    f.rect.south = UnitConversion::add(conv.originY, UnitConversion::trunc(bottomRow * fy));
    f.rect.north = UnitConversion::add(conv.originY, UnitConversion::trunc((std::int32_t{f.top} + 1) * fy));
    // An empty bitmap section cannot be made.
    if (f.width == 0 || f.height == 0)
      throw TerravaException(TerravaError::CantCreateDib, "ImageFrame::streamInFrom");
    // A frame larger than the unit's grid or without its pixel data is damage; refusing it before
    // the bitmap is made keeps a 20-byte layer from asking for gigabytes.
    if (f.width > kImageColumns || f.height > kImageRows)
      inconsistentUnit("image frame larger than the unit");
    // p and q are the offset and size of this frame's pixel data within the layer.
    const LayerBytes pixels = layer.sub(p, q);
    f.directColours = colours.table != nullptr;
    for (int i = 0; i < 16; ++i) {
      if (colours.table) {
        const auto& c = colours.table->colours[i];
        f.colours[i] = {c.red, c.green, c.blue};
      } else {
        const auto index = static_cast<std::uint16_t>(colours.paletteBase + i);
        // Without a colour table the entry carries a palette index split into low and high byte:
        // base 300 plus colour 5 is 305, stored as 49, 1, 0. directColours tells the two forms
        // apart.
        f.colours[i] = {static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8), 0};
      }
    }
    decodeImagePixels(pixels, f);
    byteCount += f.byteSize();
    out.push_back(std::move(f));
  }
}

}  // namespace terrava::detail
