/*
 * Encodes the map layers of a disc, one function per kind, with encodeLayer choosing by the type
 * held in the spec. Symbols, backgrounds and image pixels are written straight through. The other
 * kinds have fixed-size entries in front and variable data behind: the writer jumps to an entry,
 * stores the current end of the data as its offset, jumps there to append, and keeps the new end
 * for the next entry. What an offset counts from differs between the kinds, so each function
 * states its own base.
 */
#include "testing/discbuilder/layer_writers.h"

#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

namespace {

// Symbol and background lists store no record count; this mark is what ends them.
void endMark(ByteWriter& w) { w.u16(0xFFFF); }

// Guards counts and sizes as well as offsets, so an oversized layer throws instead of wrapping.
std::uint16_t offset16(std::size_t v) {
  if (v > 0xFFFF) throw std::invalid_argument("layer longer than 64 KiB");
  return static_cast<std::uint16_t>(v);
}

// Writes a length byte and the raw bytes with no terminator or padding; an empty name is a single
// zero byte.
void nameBytes(ByteWriter& w, const std::string& name) {
  if (name.size() > 255) throw std::invalid_argument("name longer than 255 bytes");
  w.u8(static_cast<std::uint8_t>(name.size()));
  w.bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

// Information records at `recordsAt`, their names in the area from nameBase on; B counts from
// nameBase.
void informationRecords(ByteWriter& w, std::size_t recordsAt, const std::vector<InformationSpec>& records,
                        std::size_t nameBase, std::size_t& nameEnd) {
  for (std::size_t k = 0; k < records.size(); ++k) {
    const InformationSpec& r = records[k];
    w.at(recordsAt + 4 * k);
    switch (r.kind) {
      case 0:
        // 0xFFFF in the first half says that the second half is a name offset. The name goes to
        // the shared name area, and nameEnd moves on so that the next name, even one from a later
        // call, follows it.
        w.u16(0xFFFF).u16(offset16(nameEnd - nameBase));
        w.at(nameEnd);
        nameBytes(w, r.name);
        nameEnd = w.position();
        break;
      case 1:
        // Such a pair would be indistinguishable from a name record.
        if (r.a == 0xFFFF) throw std::invalid_argument("code pair with a = 0xFFFF");
        w.u16(r.a).u16(r.b);
        break;
      default:
        // Both halves 0xFFFF make an entry with neither a name nor a code pair.
        w.u16(0xFFFF).u16(0xFFFF);
        break;
    }
  }
}

}  // namespace

std::vector<std::pair<std::uint16_t, std::uint16_t>> BackgroundSpec::points() const {
  // The start point is part of the result, so there is one more point than steps, as in the count
  // encodeBackgrounds writes.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> out{{x0, y0}};
  std::uint16_t x = x0, y = y0;
  for (const auto& [dx, dy] : steps) {
    // Steps add up modulo 65536: x = 10 with dx = -3 and shift 2 gives 65534. A shift of 16 or
    // more would push every bit out of the 16-bit coordinate, so the point is repeated, which also
    // avoids an invalid shift of 32 or more.
    if (shift < 16) {
      x = static_cast<std::uint16_t>(x + (static_cast<std::uint32_t>(std::int32_t{dx}) << shift));
      y = static_cast<std::uint16_t>(y + (static_cast<std::uint32_t>(std::int32_t{dy}) << shift));
    }
    out.emplace_back(x, y);
  }
  return out;
}

std::uint32_t linkSerial(std::uint32_t id) {
  // Bits 29 and 30 select where the serial lies. It ends below bit 25 in all four cases and is 10,
  // 13, 17 or 21 bits wide. For 0x20005000 the selector is 1 and the serial 5.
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

std::vector<std::uint8_t> encodeSymbols(const std::vector<SymbolSpec>& records) {
  ByteWriter w;
  for (const SymbolSpec& s : records) {
    w.u8(s.sort);
    if (s.sort == 0) {
      // This form is 10 bytes long, padded by the last zero.
      w.u16(s.values[0]).u16(s.values[1]).u16(s.values[2]).u8(s.bytes[0]).u8(s.bytes[1]).u8(0);
    } else {
      w.u16(s.x).u16(s.y).i16(s.dx).i16(s.dy);
      nameBytes(w, s.text);
      // The fixed part with the name length is 10 bytes, so an odd text needs a zero to keep the
      // next record on an even offset.
      if (s.text.size() & 1) w.u8(0);
    }
  }
  endMark(w);
  return w.take();
}

std::vector<std::uint8_t> encodeBackgrounds(const std::vector<BackgroundSpec>& records) {
  ByteWriter w;
  for (const BackgroundSpec& b : records) {
    w.u8(b.a).u8(b.b).u8(b.c).u16(static_cast<std::uint16_t>(b.steps.size() + 1)).u8(b.shift);
    w.u16(b.x0).u16(b.y0);
    for (const auto& [dx, dy] : b.steps) w.i8(dx).i8(dy);
  }
  endMark(w);
  return w.take();
}

std::vector<std::uint8_t> encodeServices(const std::vector<ServiceSpec>& records) {
  ByteWriter w;
  const std::size_t first = serviceRecordId(0);
  const std::size_t info = serviceRecordId(records.size());
  // The head gives the start of the records, their total size at 16 bytes each, and the start of
  // the information area.
  w.u16(offset16(first)).u16(offset16(records.size() << 4)).u16(offset16(info));
  std::size_t infoEnd = info;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const ServiceSpec& s = records[k];
    // The information offset counts from the area's start, so the first record stores 0.
    w.at(serviceRecordId(k)).u8(s.sort).u16(offset16(infoEnd - info)).u16(s.x).u16(s.y).zeros(5);
    w.u8(s.a).u8(s.b).u8(s.c).u8(0);
    w.at(infoEnd);
    if (s.sort == 0) {
      nameBytes(w, s.name);
    } else {
      w.u16(s.p).u16(s.q);
    }
    infoEnd = w.position();
  }
  w.at(infoEnd);
  return w.take();
}

std::vector<std::uint8_t> encodeInformationTable(const InformationTableSpec& table) {
  // Group records are 5 bytes {value, entry offset, entry bytes} from byte 9; the reader reads
  // each from the byte before it, which is the unread byte 8 for the first group.
  ByteWriter w;
  w.zeros(6).u16(offset16(table.groups.size())).u8(0);
  std::size_t entries = 9 + 5 * table.groups.size();
  std::size_t total = 0;
  for (const auto& g : table.groups) total += g.records.size();
  // Names follow the entries of all groups, so the entries are totalled first. Two groups with 3
  // and 1 records put entries at 19 and 31 and names at 35.
  std::size_t names = entries + 4 * total;
  for (std::size_t k = 0; k < table.groups.size(); ++k) {
    const InformationGroupSpec& g = table.groups[k];
    w.at(9 + 5 * k).u8(g.value).u16(offset16(entries)).u16(offset16(4 * g.records.size()));
    // Base 0 makes the name offsets count from the start of the table.
    informationRecords(w, entries, g.records, 0, names);
    entries += 4 * g.records.size();
  }
  w.at(names);
  return w.take();
}

std::vector<std::uint8_t> encodeExtInformationTable(const ExtInformationTableSpec& table) {
  ByteWriter w;
  // Names start behind the 12-byte head and both record lists, and unlike in
  // encodeInformationTable their offsets count from there.
  const std::size_t base = 12 + 4 * (table.first.size() + table.second.size());
  w.zeros(4)
      .u16(offset16(base))
      .zeros(2)
      .u16(offset16(table.first.size()))
      .u16(offset16(table.second.size()));
  std::size_t names = base;
  informationRecords(w, 12, table.first, base, names);
  // Goes on with the same names value, so the second list's names follow those of the first.
  informationRecords(w, 12 + 4 * table.first.size(), table.second, base, names);
  w.at(names);
  return w.take();
}

std::vector<std::uint8_t> encodeRoadLinkBlock(const RoadLinkBlockSpec& block) {
  ByteWriter w;
  const std::size_t details = 10 + 10 * block.elements.size();
  for (std::uint16_t s : block.subTables) w.u16(s);
  w.u16(offset16(details));
  std::size_t end = details;
  for (std::size_t k = 0; k < block.elements.size(); ++k) {
    const RoadLinkElementSpec& e = block.elements[k];
    // Elements are 10 bytes each, and their detail offsets count from the end of the element list.
    w.at(10 + 10 * k).u32(e.firstLinkId).u32(e.lastLinkId).u16(offset16(end - details));
    w.at(end);
    if (e.positionOnly) {
      w.u16(0xFFFF).u16(e.x).u16(e.y);
    } else {
      if (e.v == 0xFFFF) throw std::invalid_argument("a detail value of 0xFFFF marks a position");
      // The first part has no length byte; its length follows from the two serials, so 5 and 9
      // need exactly 4 bytes. A last serial below the first wraps to a huge number and is refused
      // too.
      if (e.parts[0].size() != linkSerial(e.lastLinkId) - linkSerial(e.firstLinkId)) {
        throw std::invalid_argument("first detail part does not match the link serials");
      }
      w.u16(e.v).u16(e.w).u8(e.h);
      // The lengths of parts 1 to 3 come together, ahead of the bytes of all four parts.
      for (int p = 1; p < 4; ++p) {
        if (e.parts[p].size() > 255) throw std::invalid_argument("detail part longer than 255 bytes");
        w.u8(static_cast<std::uint8_t>(e.parts[p].size()));
      }
      for (const auto& part : e.parts) w.bytes(part);
    }
    end = w.position();
  }
  w.at(end);
  return w.take();
}

std::vector<std::uint8_t> encodeImagePixels(const std::vector<std::uint8_t>& pixels) {
  ByteWriter w;
  for (std::size_t i = 0; i < pixels.size();) {
    const std::uint8_t colour = pixels[i] & 15;
    std::size_t run = 1;
    while (i + run < pixels.size() && run < 2048 && (pixels[i + run] & 15) == colour) ++run;
    // Bit 3 of the first byte tells the forms apart: runs up to 8 store run - 1 in the bits below
    // it. A run of 300 in colour 5 has n = 299 and becomes 0x59 0x2B. Runs beyond 2048 are split,
    // as n has 11 bits.
    if (run <= 8) {
      w.u8(static_cast<std::uint8_t>((colour << 4) | (run - 1)));
    } else {
      const std::size_t n = run - 1;  // 11 bits: three in the first byte, eight in the second
      w.u8(static_cast<std::uint8_t>((colour << 4) | 8 | (n >> 8))).u8(static_cast<std::uint8_t>(n & 0xFF));
    }
    i += run;
  }
  return w.take();
}

std::vector<std::uint8_t> encodeImageLayer(const ImageLayerSpec& layer) {
  ByteWriter w;
  w.u16(offset16(layer.frames.size())).u16(0);
  std::size_t data = 4 + 12 * layer.frames.size();
  for (std::size_t k = 0; k < layer.frames.size(); ++k) {
    const ImageFrameSpec& f = layer.frames[k];
    // The pixel encoder sees one flat sequence and lets runs cross row ends, so a wrong count
    // would go unnoticed there.
    if (f.pixels.size() != std::size_t{f.width} * f.height) throw std::invalid_argument("frame pixel count");
    const std::vector<std::uint8_t> bytes = encodeImagePixels(f.pixels);
    // Data offsets count from the start of the layer, behind the 4-byte head and the 12-byte frame
    // entries.
    w.at(4 + 12 * k).u16(offset16(data)).u16(offset16(bytes.size())).u16(f.left).u16(f.top);
    w.u16(f.width).u16(f.height);
    w.at(data).bytes(bytes);
    data = w.position();
  }
  w.at(data);
  return w.take();
}

std::vector<std::uint8_t> encodeLayer(const LayerSpec& layer) {
  struct Visit {
    std::vector<std::uint8_t> operator()(const std::vector<SymbolSpec>& r) const { return encodeSymbols(r); }
    std::vector<std::uint8_t> operator()(const std::vector<BackgroundSpec>& r) const {
      return encodeBackgrounds(r);
    }
    std::vector<std::uint8_t> operator()(const std::vector<ServiceSpec>& r) const {
      return encodeServices(r);
    }
    std::vector<std::uint8_t> operator()(const InformationTableSpec& t) const {
      return encodeInformationTable(t);
    }
    std::vector<std::uint8_t> operator()(const ExtInformationTableSpec& t) const {
      return encodeExtInformationTable(t);
    }
    std::vector<std::uint8_t> operator()(const RoadLinkBlockSpec& b) const { return encodeRoadLinkBlock(b); }
    std::vector<std::uint8_t> operator()(const ImageLayerSpec& l) const { return encodeImageLayer(l); }
    // Raw content passes through unchanged, with no end mark or length check.
    std::vector<std::uint8_t> operator()(const std::vector<std::uint8_t>& raw) const { return raw; }
  };
  return std::visit(Visit{}, layer.content);
}

}  // namespace discbuilder
