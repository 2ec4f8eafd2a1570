#include "disc/section_reader.h"
#include "display/dpat_decoder.h"

namespace terrava::detail {

namespace {

constexpr std::uint16_t kNoTable = 0xFFFF;
constexpr std::size_t kGlyphBytes = 34;
constexpr std::size_t kTrailerBytes = 104;

struct TableRef {
  std::uint16_t offset;
  std::uint16_t count;
};

TableRef tableAt(std::span<const std::uint8_t> section, std::size_t at) {
  SectionReader dir(section, {"DPAT2 directory"});
  dir.seek(at);
  TableRef t{};
  t.offset = dir.u16();
  t.count = dir.u16();
  return t;
}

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
    SectionReader symbol = t.sub(0, t.size());
    symbol.seek(c.offset);
    c.partCount = symbol.u8();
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
    const auto count = static_cast<std::uint8_t>(layers.count & 0xFF);
    SectionReader t = records(count, layers.offset, "DPAT2 layer table");
    readLayers(t, *d, count);
  }

  const TableRef styles = tableAt(section, 6);
  {
    SectionReader t = records(styles.count, styles.offset, "DPAT2 style table");
    t.expect(styles.count, 10);
    d->styles.resize(styles.count);
    for (auto& s : d->styles) t.copy(s.bytes.data(), s.bytes.size());
    d->styleCount = styles.count;
  }

  const TableRef colours = tableAt(section, 12);
  {
    SectionReader t = records(colours.count, colours.offset, "DPAT2 colour table");
    t.expect(colours.count, 64);
    d->colourSets.resize(colours.count);
    for (auto& set : d->colourSets) {
      for (auto& c : set.colours) {
        t.skip(1);
        c.red = t.u8();
        c.green = t.u8();
        c.blue = t.u8();
      }
    }
    d->colourSetCount = colours.count;
  }

  const TableRef patterns = tableAt(section, 18);
  {
    SectionReader t = records(patterns.count, patterns.offset, "DPAT2 pattern table");
    t.expect(patterns.count, 128);
    d->patternSets.resize(patterns.count);
    for (auto& set : d->patternSets) {
      for (auto& p : set.patterns) t.copy(p.data(), p.size());
    }
    d->patternSetCount = patterns.count;
  }

  const TableRef lines = tableAt(section, 24);
  {
    SectionReader t = records(lines.count, lines.offset, "DPAT2 line table");
    t.expect(lines.count, 32);
    d->lineSets.resize(lines.count);
    for (auto& set : d->lineSets) {
      for (auto& v : set.values) v = t.u16();
    }
    d->lineSetCount = lines.count;
  }

  {
    SectionReader t = at(tableAt(section, 30).offset, "DPAT2 glyph-set table");
    readGlyphSets(t, *d, binaryAddresses, loadList);
  }

  // The quad table gives its byte size where the other tables give their count.
  if (const TableRef quads = tableAt(section, 34); quads.offset != kNoTable) {
    const std::uint16_t count = quads.count / 4;
    SectionReader t = records(count, quads.offset, "DPAT2 quad table");
    t.expect(count, 4);
    d->quads.resize(count);
    for (auto& q : d->quads) t.copy(q.bytes.data(), q.bytes.size());
    d->quadCount = count;
  }

  SectionReader dir(section, {"DPAT2 directory"});
  if (const std::uint16_t trailerAt = dir.seek(38).u16(); trailerAt != kNoTable) {
    SectionReader t = at(trailerAt, "DPAT2 trailer");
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
