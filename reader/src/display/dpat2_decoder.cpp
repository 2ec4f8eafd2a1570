/*
 * Decodes a DPAT2 section into its layers, styles, colours, patterns, lines, glyph sets, quads and
 * trailer. A directory at the start of the section gives the table offsets, and each table is read
 * through a bounds-checked cursor that names it in errors. Glyph and composite lists are not in
 * the section: the glyph-set table only describes them, and the caller's loader fetches their
 * bytes. A failure at any point throws, so the caller never receives a partly filled result.
 */
#include "disc/section_reader.h"
#include "display/dpat_decoder.h"

namespace terrava::detail {

namespace {

// As an offset this marks an absent layer table, quad table or trailer. The style, colour, pattern
// and line tables are left empty through a zero count instead.
constexpr std::uint16_t kNoTable = 0xFFFF;
constexpr std::size_t kGlyphBytes = 34;
constexpr std::size_t kTrailerBytes = 104;

struct TableRef {
  std::uint16_t offset;
  std::uint16_t count;
};

// Only four bytes are read here although the first entries lie six bytes apart, so the last word
// of those entries is ignored.
TableRef tableAt(std::span<const std::uint8_t> section, std::size_t at) {
  SectionReader dir(section, {"DPAT2 directory"});
  dir.seek(at);
  TableRef t{};
  t.offset = dir.u16();
  t.count = dir.u16();
  return t;
}

// A record has six fixed bytes and then the name, padded to an even length. A name of 5 bytes
// therefore takes 6 + 5 + 1 = 12 bytes, and missing the pad byte would shift every later record.
void readLayers(SectionReader& t, TerravaDPAT2& d, std::uint8_t count) {
  d.layers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TerravaDPAT2Layer layer;
    t.skip(2);
    layer.layerNumber = t.u8();
    layer.kind = t.u8();
    t.skip(1);
    layer.nameLength = t.u8();
    const auto name = t.bytes(layer.nameLength);
    layer.name.assign(name.begin(), name.end());
    if (layer.nameLength % 2) t.skip(1);
    d.layers.push_back(std::move(layer));
  }
  d.layerCount = count;
}

std::vector<TerravaGlyph> readGlyphList(std::span<const std::uint8_t> list, std::uint16_t count) {
  SectionReader t(list, {"DPAT2 glyph list"});
  // Checked before the vector is allocated, so a wrong count fails on the list's real size. Each
  // glyph is 2 bytes of code and 32 of image.
  t.expect(count, kGlyphBytes);
  std::vector<TerravaGlyph> glyphs(count);
  for (auto& g : glyphs) {
    t.copy(g.code.data(), 2);
    t.copy(g.image.data(), 32);
  }
  return glyphs;
}

std::vector<TerravaComposite> readCompositeList(std::span<const std::uint8_t> list, std::uint16_t count) {
  SectionReader t(list, {"DPAT2 composite list"});
  t.expect(count, 4);
  std::vector<TerravaComposite> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    TerravaComposite& c = out[i];
    t.seek(4 * i);
    c.byte0 = t.u8();
    c.byte1 = t.u8();
    c.offset = t.u16();
    // Symbol offsets count from the start of the whole list, not from the end of the fixed
    // records, so the second cursor spans all of it. It also leaves the record cursor where it is.
    SectionReader symbol = t.sub(0, t.size());
    symbol.seek(c.offset);
    c.partCount = symbol.u8();
    // The count includes the base symbol, so 3 means two further parts of four bytes each. Zero
    // has to be refused here because partCount - 1u would wrap to a huge unsigned number.
    if (c.partCount == 0) symbol.fail();
    c.key = symbol.u8();
    symbol.copy(c.baseCode.data(), 2);
    symbol.expect(c.partCount - 1u, 4);
    c.parts.resize(c.partCount - 1u);
    for (auto& p : c.parts) {
      p.bits = symbol.u16();
      symbol.copy(p.code.data(), 2);
    }
  }
  return out;
}

void readGlyphSets(SectionReader& t, TerravaDPAT2& d, bool binaryAddresses, const GlyphListLoader& loadList) {
  const std::uint16_t count = t.u16();
  for (std::size_t i = 0; i < count; ++i) {
    TerravaDPAT2GlyphSet g;
    // The fixed part is 22 bytes. The name length stands in the middle of it, ahead of the second
    // address, while the name itself follows the whole fixed part; a 3-byte name makes a record of
    // 22 + 3 + 1 = 26 bytes.
    g.kind = t.u8();
    g.second = t.u8();
    g.countA = t.u16();
    g.countB = t.u16();
    t.skip(1);
    g.addressA = readSectorAddress(t, binaryAddresses);
    g.offsetA = t.u16();
    g.sizeA = t.u16();
    g.nameLength = t.u8();
    g.addressB = readSectorAddress(t, binaryAddresses);
    g.offsetB = t.u16();
    g.sizeB = t.u16();
    const auto name = t.bytes(g.nameLength);
    g.name.assign(name.begin(), name.end());
    if (g.nameLength % 2) t.skip(1);
    d.glyphSets.push_back(std::move(g));
  }
  d.glyphSetCount = count;
  // The lists lie elsewhere on the disc; every set is described before any list is read.
  for (auto& g : d.glyphSets) {
    // An empty address is accepted only for a list whose count is zero, which is never loaded.
    if ((g.countA != 0 && g.addressA.isEmpty()) || (g.countB != 0 && g.addressB.isEmpty())) t.fail();
    const std::vector<std::uint8_t> listA =
        g.countA ? loadList(g.addressA, g.offsetA, g.sizeA) : std::vector<std::uint8_t>{};
    g.glyphs = readGlyphList(listA, g.countA);
    const std::vector<std::uint8_t> listB =
        g.countB ? loadList(g.addressB, g.offsetB, g.sizeB) : std::vector<std::uint8_t>{};
    g.composites = readCompositeList(listB, g.countB);
  }
}

}  // namespace

std::unique_ptr<TerravaDPAT2> decodeDpat2(std::span<const std::uint8_t> section, bool binaryAddresses,
                                          const GlyphListLoader& loadList) {
  auto d = std::make_unique<TerravaDPAT2>();
  auto at = [&](std::uint16_t offset, const char* what) {
    SectionReader t(section, {what});
    t.seek(offset);
    return t;
  };
  // A table of no records reads nothing, wherever its offset points.
  auto records = [&](std::uint16_t count, std::uint16_t offset, const char* what) {
    return count == 0 ? SectionReader({}, {what}) : at(offset, what);
  };

  if (const TableRef layers = tableAt(section, 0); layers.offset != kNoTable) {
    // Only the low byte of the count word is used: 0x0103 means 3 layers.
    const auto count = static_cast<std::uint8_t>(layers.count & 0xFF);
    SectionReader t = records(count, layers.offset, "DPAT2 layer table");
    readLayers(t, *d, count);
  }

  // A table of `count` records of `size` bytes, each read by `decode` into its element of `out`.
  auto readTable = [&](std::uint16_t count, std::uint16_t offset, std::size_t size, const char* what,
                       auto& out, auto decode) {
    // The size given must match what decode consumes per record, because the check covers count *
    // size bytes before out is resized. Three styles, for instance, need 30 bytes from the table's
    // offset.
    SectionReader t = records(count, offset, what);
    t.expect(count, size);
    out.resize(count);
    for (auto& record : out) decode(t, record);
    return count;
  };

  const TableRef styles = tableAt(section, 6);
  d->styleCount = readTable(styles.count, styles.offset, 10, "DPAT2 style table", d->styles,
                            [](SectionReader& t, auto& s) { t.copy(s.bytes.data(), s.bytes.size()); });

  const TableRef colours = tableAt(section, 12);
  d->colourSetCount = readTable(colours.count, colours.offset, 64, "DPAT2 colour table", d->colourSets,
                                [](SectionReader& t, auto& set) {
                                  for (auto& c : set.colours) {
                                    t.skip(1);
                                    c.red = t.u8();
                                    c.green = t.u8();
                                    c.blue = t.u8();
                                  }
                                });

  const TableRef patterns = tableAt(section, 18);
  d->patternSetCount = readTable(patterns.count, patterns.offset, 128, "DPAT2 pattern table", d->patternSets,
                                 [](SectionReader& t, auto& set) {
                                   for (auto& p : set.patterns) t.copy(p.data(), p.size());
                                 });

  const TableRef lines = tableAt(section, 24);
  d->lineSetCount = readTable(lines.count, lines.offset, 32, "DPAT2 line table", d->lineSets,
                              [](SectionReader& t, auto& set) {
                                for (auto& v : set.values) v = t.u16();
                              });

  {
    // The count in this directory entry is not used; the table starts with its own count word. The
    // offset is sought without a test for 0xFFFF, so this table is not optional like the layers.
    SectionReader t = at(tableAt(section, 30).offset, "DPAT2 glyph-set table");
    readGlyphSets(t, *d, binaryAddresses, loadList);
  }

  // The quad table gives its byte size where the other tables give their count.
  if (const TableRef quads = tableAt(section, 34); quads.offset != kNoTable) {
    // 40 bytes give 10 quads, and a remainder of fewer than four bytes is dropped.
    d->quadCount =
        readTable(static_cast<std::uint16_t>(quads.count / 4), quads.offset, 4, "DPAT2 quad table", d->quads,
                  [](SectionReader& t, auto& q) { t.copy(q.bytes.data(), q.bytes.size()); });
  }

  SectionReader dir(section, {"DPAT2 directory"});
  if (const std::uint16_t trailerAt = dir.seek(38).u16(); trailerAt != kNoTable) {
    SectionReader t = at(trailerAt, "DPAT2 trailer");
    // One check covers the whole trailer before it is allocated. Without a trailer the pointer in
    // the result is not set.
    t.expect(1, kTrailerBytes);
    auto trailer = std::make_unique<TerravaDPAT2Trailer>();
    t.copy(trailer->head.data(), trailer->head.size());
    for (auto& g : trailer->groups) {
      g.value = t.u16();
      g.flag = t.u8();
      t.skip(1);
    }
    t.copy(trailer->tail.data(), trailer->tail.size());
    d->trailer = std::move(trailer);
  }
  return d;
}

}  // namespace terrava::detail
