/*
 * Decodes the display attribute section into tables and answers lookups on them. load empties the
 * object, reads the section as one block and finds each table through the directory at its start;
 * glyph and composite lists are extents of their own, read while the glyph set that names them is
 * decoded. Block reads go through the checked cursor, and an exception on the way leaves the
 * object empty. Lookups return pointers into the loaded tables, or null, so a pointer must not be
 * used after the next load or clear.
 */
#include "disc/disc_management.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "disc/byte_order.h"
#include "disc/disc_reader.h"
#include "disc/tv_exception.h"

namespace tilewright {

namespace {

// A directory offset of this value means that the layers, quads or trailer are not there. The
// colour, line, pattern and style tables are left out by a count of 0 instead.
constexpr std::uint16_t kAbsent = 0xFFFF;
constexpr std::size_t kLayerHeader = 6;
constexpr std::size_t kGlyphSetHeader = 22;
constexpr std::size_t kGlyphBytes = 34;

void need(bool ok) {
  if (!ok) throwInconsistentDisc();
}

DiscBytes bytesOf(const SharedBuffer& buffer) { return DiscBytes({buffer.data(), buffer.size()}); }

// A table of `count` records: none is read when there are none, wherever the offset points.
DiscBytes records(const DiscBytes& section, std::size_t offset, std::size_t count, std::size_t recordBytes) {
  return count == 0 ? DiscBytes({}) : section.sub(offset, count * recordBytes);
}

// Six-bit two's complement: 0 to 31 stay as they are, 32 to 63 become -32 to -1, so 63 gives -1.
int signed6(unsigned v) { return (v & 32) ? static_cast<int>(v) - 64 : static_cast<int>(v); }

// When a code occurs twice, the first glyph wins.
std::optional<std::size_t> glyphIndex(const DiscGlyphSet& set, std::uint16_t code) {
  for (std::size_t i = 0; i < set.glyphs.size(); ++i) {
    if (set.glyphs[i].code == code) return i;
  }
  return std::nullopt;
}

// The part keeps the glyph's index, not a pointer, so it stays valid when the glyph set is moved
// into the list of sets.
DiscCompositePart part(const DiscGlyphSet& set, std::uint16_t code, std::uint8_t key, int yStep, int xStep) {
  const auto glyph = glyphIndex(set, code);
  if (!glyph) throw TVException(TVException::kUnknownEntry);
  return {*glyph, key, yStep, xStep};
}

void readGlyphs(DiscReader& reader, DiscGlyphSet& set, const DiscExtent& list, std::size_t count) {
  // An empty list returns before the address is tested, so a set without glyphs may carry the
  // "none" address.
  if (count == 0) return;
  need(!list.address.isNone() && count * kGlyphBytes <= list.size);
  const SharedBuffer buffer = reader.read(list);
  const DiscBytes glyphs = bytesOf(buffer);
  set.glyphs.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    DiscGlyph& g = set.glyphs[i];
    // A record is a two-byte code followed by the 32 image bytes.
    g.code = glyphs.u16(i * kGlyphBytes);
    std::memcpy(g.image.data(), glyphs.at(i * kGlyphBytes + 2, 32), 32);
  }
}

// The list begins with `count` entries of four bytes, a code and an offset; the offset leads to
// the symbol's parts, counted from the start of the same list.
void readComposites(DiscReader& reader, DiscGlyphSet& set, const DiscExtent& list, std::size_t count) {
  if (count == 0) return;
  // This covers the entries only; the parts are checked one symbol at a time below.
  need(!list.address.isNone() && count * 4 <= list.size);
  const SharedBuffer buffer = reader.read(list);
  const DiscBytes composites = bytesOf(buffer);
  set.composites.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    DiscCompositeSymbol& c = set.composites[i];
    c.code = composites.u16(4 * i);
    c.offset = composites.u16(4 * i + 2);
    // Part 0 (count, key, base glyph) is always there, whatever its count says.
    const std::size_t parts = std::max<std::size_t>(composites.u8(c.offset), 1);
    // Called for its bounds check alone: the whole run of parts must lie in the list before any is
    // decoded.
    composites.at(c.offset, 4 * parts);
    c.parts.push_back(part(set, composites.u16(c.offset + 2), composites.u8(c.offset + 1), 0, 0));
    for (std::size_t p = 1; p < parts; ++p) {
      // The word packs the key in bits 0 to 3, yStep in bits 4 to 9 and xStep in bits 10 to 15:
      // 0xFC25 gives key 5, yStep 2, xStep -1.
      const std::uint16_t m = composites.u16(c.offset + 4 * p);
      c.parts.push_back(part(set, composites.u16(c.offset + 4 * p + 2), static_cast<std::uint8_t>(m & 15),
                             signed6((m >> 4) & 63), signed6(m >> 10)));
    }
  }
}

}  // namespace

const DiscGlyph* DiscGlyphSet::glyph(std::uint16_t code) const {
  const auto i = glyphIndex(*this, code);
  return i ? &glyphs[*i] : nullptr;
}

const DiscCompositeSymbol* DiscGlyphSet::composite(std::uint16_t code) const {
  for (const DiscCompositeSymbol& c : composites) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

void DiscManagement::clear() {
  colourSets_.clear();
  patternSets_.clear();
  lineSets_.clear();
  layers_.fill(std::nullopt);
  styles_.clear();
  glyphSets_.clear();
  quads_.clear();
  datum_ = -1;
}

void DiscManagement::load(DiscReader& reader, const DiscExtent& extent) {
  clear();
  try {
    const SharedBuffer buffer = reader.read(extent);
    const DiscBytes section = bytesOf(buffer);
    // The directory must be there in full before any offset or count is taken from it.
    need(section.size() >= kDirectoryBytes);
    auto dir = [&](std::size_t offset) -> std::size_t { return section.u16(offset); };

    // Layers: a later record of the same number replaces an earlier one.
    if (dir(0) != kAbsent) {
      std::size_t at = dir(0);
      // Only the low byte of the count word is used.
      for (std::size_t i = 0, count = dir(2) & 0xFF; i < count; ++i) {
        const std::uint8_t* r = section.at(at, kLayerHeader);
        const std::size_t n = r[5];
        DiscLayer layer{r[2], r[3], {}};
        layer.name.assign(reinterpret_cast<const char*>(section.at(at + kLayerHeader, n)), n);
        // The number comes from a single byte, so it cannot pass the 256 places of the array.
        layers_[layer.number] = std::move(layer);
        // Names are padded to an even length: a name of 5 bytes takes 6 + 5 + 1 = 12 bytes with
        // its header.
        at += kLayerHeader + n + (n & 1);
      }
    }

    const DiscBytes colours = records(section, dir(12), dir(14), 64);
    for (std::size_t i = 0; i < dir(14); ++i) {
      DiscColourSet set{i, {}};
      for (std::size_t c = 0; c < 16; ++c) {
        const std::uint8_t* rgb = colours.at(64 * i + 4 * c, 4);
        // The first byte of each entry is skipped: 00 10 20 30 (hex) becomes 0x302010.
        set.colours[c] = rgb[1] | (std::uint32_t{rgb[2]} << 8) | (std::uint32_t{rgb[3]} << 16);
      }
      colourSets_.push_back(set);
    }

    const DiscBytes lines = records(section, dir(24), dir(26), 32);
    for (std::size_t i = 0; i < dir(26); ++i) {
      DiscLineSet set{i, {}};
      for (std::size_t v = 0; v < 16; ++v) set.values[v] = lines.u16(32 * i + 2 * v);
      lineSets_.push_back(set);
    }

    const DiscBytes patterns = records(section, dir(18), dir(20), 128);
    for (std::size_t i = 0; i < dir(20); ++i) {
      DiscPatternSet set{i, {}, {}};
      for (std::size_t p = 0; p < 16; ++p) {
        std::memcpy(set.patterns[p].data(), patterns.at(128 * i + 8 * p, 8), 8);
        set.noPattern[p] = std::all_of(set.patterns[p].begin(), set.patterns[p].end(),
                                       [](std::uint8_t b) { return b == 0xFF; });
      }
      patternSets_.push_back(set);
    }

    std::size_t at = dir(30);
    // The number of glyph sets stands in front of the sets themselves, not in the directory, so it
    // is read through the offset.
    const std::size_t glyphSetCount = section.u16(at);
    at += 2;
    for (std::size_t i = 0; i < glyphSetCount; ++i) {
      const DiscBytes r = section.sub(at, kGlyphSetHeader);
      const std::size_t n = r.u8(14);
      DiscGlyphSet set;
      set.kind = r.u8(0);
      set.second = r.u8(1);
      const std::uint8_t* name = section.at(at + kGlyphSetHeader, n);
      set.name.assign(name, name + n);
      const DiscExtent listA{DiscAddress::from(r.at(7, 3)), r.u16(10), r.u16(12)};
      const DiscExtent listB{DiscAddress::from(r.at(15, 3)), r.u16(18), r.u16(20)};
      // Glyphs come before composites, because each composite part is looked up among the glyphs
      // of its set.
      readGlyphs(reader, set, listA, r.u16(2));
      readComposites(reader, set, listB, r.u16(4));
      glyphSets_.push_back(std::move(set));
      at += kGlyphSetHeader + n + (n & 1);
    }

    // A style's level is its high nibble as a signed number (8..15 are -8..-1), as every other
    // reader of the style table takes it; sheet blocks name only level -1 that way.
    const DiscBytes styles = records(section, dir(6), dir(8), 10);
    for (std::size_t i = 0; i < dir(8); ++i) {
      const std::uint8_t* s = styles.at(10 * i, 10);
      // 0xE3 is -29 as a signed byte, and shifting it by 4 gives level -2, view set 3.
      // DiscLevelKey::fromByte would give level 14 here, so it cannot stand in.
      const DiscLevelKey key(static_cast<std::int8_t>(s[0]) >> 4, s[0] & 15);
      // The set numbers are stored unchecked; colourSet, patternSet and lineSet test them at each
      // lookup.
      styles_.push_back({key, {s[1], s[2], s[3], s[4]}, s[5], s[6], s[7], s[8], s[9]});
    }

    if (dir(34) != kAbsent) {
      // The directory gives the size of the quads in bytes: 10 bytes make 2 quads, and the odd
      // rest is ignored.
      const std::size_t count = dir(36) / 4;
      const DiscBytes quads = records(section, dir(34), count, 4);
      for (std::size_t i = 0; i < count; ++i) {
        quads_.push_back({quads.u8(4 * i), quads.u8(4 * i + 1), quads.u16(4 * i + 2)});
      }
    }

    if (dir(38) != kAbsent) {
      // All 104 bytes must lie in the section, though only the first 28 are looked at.
      const std::uint8_t* trailer = section.at(dir(38), kTrailerBytes);
      const std::string_view text(reinterpret_cast<const char*>(trailer), 28);
      datum_ = text.starts_with("WGS84") ? 0 : text.starts_with("TOKYO") ? 1 : -1;
    }
  } catch (...) {
    clear();
    throw;
  }
}

const DiscLayer* DiscManagement::layer(std::uint32_t number) const {
  if (number >= layers_.size() || !layers_[number]) return nullptr;
  return &*layers_[number];
}

const DiscColourSet* DiscManagement::colourSet(const DiscStyle& style, int which) const {
  if (which < 0 || which > 3 || style.colourSets[which] >= colourSets_.size()) return nullptr;
  return &colourSets_[style.colourSets[which]];
}

const DiscPatternSet* DiscManagement::patternSet(const DiscStyle& style) const {
  return style.patternSet < patternSets_.size() ? &patternSets_[style.patternSet] : nullptr;
}

const DiscLineSet* DiscManagement::lineSet(const DiscStyle& style) const {
  return style.lineSet < lineSets_.size() ? &lineSets_[style.lineSet] : nullptr;
}

// Takes the first style of the key whatever its mode; the two overloads below also weigh what is
// to be drawn.
const DiscStyle* DiscManagement::findStyle(const DiscLevelKey& key) const {
  for (const DiscStyle& s : styles_) {
    if (styleMatches(s, key)) return &s;
  }
  return nullptr;
}

namespace {
bool isRecordListKind(int kind) { return kind == 0 || kind == 1 || kind == 6 || kind == 7; }
}  // namespace

const DiscStyle* DiscManagement::findStyle(const DiscLevelKey& key, int kind, int layerNumber) const {
  for (const DiscStyle& s : styles_) {
    if (!styleMatches(s, key)) continue;
    // Mode 0 suits every kind, mode 1 kinds 0, 1, 6 and 7, mode 2 the others. An equal layer
    // number is enough by itself, whatever the mode.
    if (s.mode == 0 || (s.mode == 1 && isRecordListKind(kind)) || (s.mode == 2 && !isRecordListKind(kind)) ||
        s.layerNumber == layerNumber) {
      return &s;
    }
  }
  return nullptr;
}

const DiscStyle* DiscManagement::findStyle(const DiscLevelKey& key, bool symbolic) const {
  for (const DiscStyle& s : styles_) {
    if (!styleMatches(s, key)) continue;
    // No layer number is known here, so a style whose mode is not 0, 1 or 2 never matches.
    if (s.mode == 0 || (s.mode == 2 && !symbolic) || (s.mode == 1 && symbolic)) return &s;
  }
  return nullptr;
}

}  // namespace tilewright
