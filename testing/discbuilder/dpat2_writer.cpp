/*
 * Turns a Dpat2Spec into the bytes of two disc sections. writeDpat2 first gathers the glyph and
 * composite lists of the glyph sets into one byte run and places it, because the table stores the
 * sectors where those lists ended up. It then hands these placements to encodeDpat2, which
 * reserves the directory, appends the tables in turn while noting their offsets, and goes back to
 * fill the directory in. Placements and glyph sets are matched by position, so both vectors must
 * keep the same order. Last, the label receives the table's sector and size.
 */
#include "testing/discbuilder/dpat2_writer.h"

#include <stdexcept>
#include <string>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

std::vector<std::uint8_t> encodeGlyphList(const Dpat2GlyphSet& set) {
  ByteWriter w;
  // Each record takes 34 bytes, a 2-byte code and 32 image bytes; writeDpat2 computes the list
  // size from that number.
  for (const auto& g : set.glyphs) w.u16(g.code).bytes(g.image);
  return w.take();
}

std::vector<std::uint8_t> encodeCompositeList(const Dpat2GlyphSet& set) {
  // Reserves a 4-byte entry {code, offset} per composite, so the first symbol starts right behind
  // the entries. Offsets count from the start of this list. With two composites, the first having
  // one part, the symbols lie at 8 and 16.
  ByteWriter w(AddressForm::Bcd, 4 * set.composites.size());
  std::size_t symbolAt = w.size();
  for (std::size_t i = 0; i < set.composites.size(); ++i) {
    const Dpat2Composite& c = set.composites[i];
    // The stored count includes the base and must fit a byte, which leaves room for 254 further
    // parts.
    if (c.parts.size() + 1 > 0xFF) throw std::length_error("composite symbol with too many parts");
    w.at(4 * i).u16(c.code).u16(u16Size(symbolAt));
    w.at(symbolAt).u8(static_cast<std::uint8_t>(c.parts.size() + 1)).u8(c.key).u16(c.baseCode);
    for (const auto& p : c.parts) w.u16(p.bits()).u16(p.code);
    symbolAt = w.size();
  }
  return w.take();
}

std::vector<std::uint8_t> encodeDpat2(const Dpat2Spec& recipe,
                                      const std::vector<Dpat2GlyphPlacement>& placements, AddressForm form) {
  if (placements.size() != recipe.glyphSets.size()) throw std::invalid_argument("one placement per glyph set");
  ByteWriter w(form, dpat2dir::kSize);

  const std::size_t layers = nextTable(w);
  for (const auto& l : recipe.layers) {
    if (l.name.size() > 0xFF) throw std::length_error("layer name too long");
    // The stored record length covers the 6 fixed bytes, the name and its padding, while the
    // name's own length byte leaves the padding out. A 5-byte name gives length 12 and name length
    // 5.
    const std::size_t length = 6 + l.name.size() + (l.name.size() % 2);
    w.u16(u16Size(length)).u8(l.number).u8(l.kind).u8(0).u8(static_cast<std::uint8_t>(l.name.size()));
    w.text(l.name, l.name.size());
    if (l.name.size() % 2) w.u8(0);
  }
  const std::size_t layersSize = w.size() - layers;

  const std::size_t styles = nextTable(w);
  for (const auto& s : recipe.styles) {
    // Level goes into the high four bits as two's complement and viewSet into the low four: level
    // -1 with viewSet 10 gives 0xFA. The record is 10 bytes long, the factor used for the
    // directory's size field.
    w.u8(static_cast<std::uint8_t>((s.level << 4) | (s.viewSet & 15))).bytes(s.colourSets);
    w.u8(s.patternSet).u8(s.lineSet).u8(s.scale).u8(s.mode).u8(s.layer);
  }

  const std::size_t colours = nextTable(w);
  for (const auto& set : recipe.colourSets) {
    for (const Rgb& c : set) w.u8(0).u8(c.red).u8(c.green).u8(c.blue);
  }

  const std::size_t patterns = nextTable(w);
  for (const auto& set : recipe.patternSets) w.bytes(set);

  const std::size_t lines = nextTable(w);
  for (const auto& set : recipe.lineSets) {
    for (std::uint16_t v : set) w.u16(v);
  }

  const std::size_t glyphSets = nextTable(w);
  // The set count opens the table itself, since the directory entry for glyph sets holds just an
  // offset and a size.
  w.u16(u16Size(recipe.glyphSets.size()));
  for (std::size_t i = 0; i < recipe.glyphSets.size(); ++i) {
    const Dpat2GlyphSet& g = recipe.glyphSets[i];
    const Dpat2GlyphPlacement& p = placements[i];
    if (g.name.size() > 0xFF) throw std::length_error("glyph set name too long");
    w.u8(g.kind).u8(g.second).u16(u16Size(g.glyphs.size())).u16(u16Size(g.composites.size())).u8(0);
    w.sectorAddress(p.sectorA).u16(p.offsetA).u16(p.sizeA).u8(static_cast<std::uint8_t>(g.name.size()));
    w.sectorAddress(p.sectorB).u16(p.offsetB).u16(p.sizeB);
    w.text(g.name, g.name.size());
    if (g.name.size() % 2) w.u8(0);
  }
  const std::size_t glyphSetsSize = w.size() - glyphSets;

  // 0xFFFF as an offset stands for an absent table, here and for the trailer below.
  std::size_t quads = 0xFFFF;
  if (recipe.hasQuadTable) {
    quads = nextTable(w);
    for (const auto& q : recipe.quads) w.bytes(q);
  }

  std::size_t trailer = 0xFFFF;
  if (recipe.trailer) {
    trailer = nextTable(w);
    const Dpat2Trailer& t = *recipe.trailer;
    // Datum, three 4-byte groups and the 64-byte tail add up to 28 + 12 + 64 = 104 bytes, which
    // must stay equal to kTrailerBytes.
    w.text(t.datum, 28, '\0');
    for (const auto& g : t.groups) w.u16(g.value).u8(g.flag).u8(0);
    w.bytes(t.tail);
  }
  // The result is dropped; the call is made for its range check on the whole section, which is why
  // quads and trailer can be cast directly below.
  u16Size(w.size());

  // Clearing hasLayerTable changes this offset alone; the layer records, their count and their
  // size are written as given.
  w.at(dpat2dir::kLayers).u16(recipe.hasLayerTable ? u16Size(layers) : 0xFFFF);
  w.u16(u16Size(recipe.layers.size())).u16(u16Size(layersSize));
  w.at(dpat2dir::kStyles).u16(u16Size(styles)).u16(u16Size(recipe.styles.size()));
  w.u16(u16Size(10 * recipe.styles.size()));
  w.at(dpat2dir::kColours).u16(u16Size(colours)).u16(u16Size(recipe.colourSets.size()));
  w.u16(u16Size(64 * recipe.colourSets.size()));
  w.at(dpat2dir::kPatterns).u16(u16Size(patterns)).u16(u16Size(recipe.patternSets.size()));
  w.u16(u16Size(128 * recipe.patternSets.size()));
  w.at(dpat2dir::kLines).u16(u16Size(lines)).u16(u16Size(recipe.lineSets.size()));
  w.u16(u16Size(32 * recipe.lineSets.size()));
  w.at(dpat2dir::kGlyphSets).u16(u16Size(glyphSets)).u16(u16Size(glyphSetsSize));
  w.at(dpat2dir::kQuads).u16(static_cast<std::uint16_t>(quads)).u16(u16Size(4 * recipe.quads.size()));
  w.at(dpat2dir::kTrailer).u16(static_cast<std::uint16_t>(trailer));
  w.u16(recipe.trailer ? dpat2dir::kTrailerBytes : 0);
  return w.take();
}

void checkDpat2(const Dpat2Spec& recipe) {
  for (std::size_t i = 0; i < recipe.styles.size(); ++i) {
    const Dpat2Style& s = recipe.styles[i];
    auto fail = [&](const char* what) {
      throw std::invalid_argument("style " + std::to_string(i) + ": " + what + " names no set");
    };
    // Unused slots count too: a default style refers to set 0 of each kind, so it fails unless at
    // least one colour, pattern and line set exists.
    for (std::uint8_t c : s.colourSets) {
      if (c >= recipe.colourSets.size()) fail("colour set");
    }
    if (s.patternSet >= recipe.patternSets.size()) fail("pattern set");
    if (s.lineSet >= recipe.lineSets.size()) fail("line set");
  }
  for (const auto& g : recipe.glyphSets) {
    for (const auto& c : g.composites) {
      // Looks in list A of the same glyph set only, so a composite cannot be built from another
      // composite or from a glyph of another set.
      auto known = [&](std::uint16_t code) {
        for (const auto& glyph : g.glyphs) {
          if (glyph.code == code) return true;
        }
        return false;
      };
      if (!known(c.baseCode)) throw std::invalid_argument("composite names a missing glyph");
      for (const auto& p : c.parts) {
        if (!known(p.code)) throw std::invalid_argument("composite names a missing glyph");
      }
    }
  }
}

SectionInfo writeDpat2(DiscBuilder& disc, const Dpat2Spec& recipe, bool checked) {
  // With checked false, dangling indexes and codes go to the disc as given; the length limits in
  // the encoders still throw.
  if (checked) checkDpat2(recipe);
  // All lists share one section; each list starts 6 bytes past an even boundary so that the
  // records' offsets are never 0.
  ByteWriter lists;
  std::vector<std::pair<std::size_t, std::size_t>> at;  // (list A, list B) byte offsets
  for (const auto& g : recipe.glyphSets) {
    // With two glyphs, list A of the first set starts at 6 and takes 68 bytes, so its list B
    // starts at 80.
    std::size_t a = lists.size() + 6;
    lists.at(a).bytes(encodeGlyphList(g));
    std::size_t b = lists.size() + 6;
    lists.at(b).bytes(encodeCompositeList(g));
    at.emplace_back(a, b);
  }
  std::vector<Dpat2GlyphPlacement> placements;
  // Without glyph sets no "glyphs" section is added, and the empty placements still match the
  // empty set list in encodeDpat2.
  if (!recipe.glyphSets.empty()) {
    const std::vector<std::uint8_t> bytes = lists.take();
    const SectionInfo glyphs = disc.addSection("glyphs", bytes);
    for (std::size_t i = 0; i < recipe.glyphSets.size(); ++i) {
      Dpat2GlyphPlacement p;
      // The offsets are 16-bit: count the sector from the list's own 2048-byte block.
      p.sectorA = glyphs.firstSector + static_cast<std::uint32_t>(at[i].first / kSectorSize);
      p.offsetA = static_cast<std::uint16_t>(at[i].first % kSectorSize);
      p.sizeA = u16Size(34 * recipe.glyphSets[i].glyphs.size());
      p.sectorB = glyphs.firstSector + static_cast<std::uint32_t>(at[i].second / kSectorSize);
      p.offsetB = static_cast<std::uint16_t>(at[i].second % kSectorSize);
      // Composite records vary in length with their parts, so the list is encoded a second time
      // just to measure it.
      p.sizeB = u16Size(encodeCompositeList(recipe.glyphSets[i]).size());
      placements.push_back(p);
    }
  }
  const std::vector<std::uint8_t> bytes = encodeDpat2(recipe, placements, disc.addressForm());
  SectionInfo section = disc.addSection("dpat2", bytes);
  // These fields must be set before the label sector is encoded, as its bytes are built from the
  // values held at that moment.
  disc.label().dpat2Sector = section.firstSector;
  disc.label().dpat2Bytes = static_cast<std::uint16_t>(section.byteCount);
  return section;
}

}  // namespace discbuilder
