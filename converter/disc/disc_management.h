#pragma once
// The display attribute data of a format 2.2 disc (its DPAT2 section) as the converter keeps
// it: colour, pattern and line sets, layers, styles with their lookups, glyph sets with their
// composite symbols, quads and the geodetic datum.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_address.h"
#include "disc/disc_level_key.h"

namespace tilewright {

class DiscReader;

struct DiscColourSet {
  std::size_t position = 0;
  std::array<std::uint32_t, 16> colours{};  // red | green << 8 | blue << 16
};

struct DiscPatternSet {
  std::size_t position = 0;
  std::array<std::array<std::uint8_t, 8>, 16> patterns{};
  std::array<bool, 16> noPattern{};  // all eight bytes 0xFF
};

struct DiscLineSet {
  std::size_t position = 0;
  std::array<std::uint16_t, 16> values{};
};

struct DiscLayer {
  std::uint32_t number = 0;
  std::uint32_t kind = 0;  // the unit directory's kind; 3 for service layers
  std::string name;        // code page 932 bytes
};

struct DiscStyle {
  DiscLevelKey key;
  std::array<std::uint8_t, 4> colourSets{};
  std::uint8_t patternSet = 0;
  std::uint8_t lineSet = 0;
  std::uint8_t divisor = 0;
  std::uint8_t mode = 0;
  std::uint8_t layerNumber = 0;
};

struct DiscGlyph {
  std::uint16_t code = 0;
  std::array<std::uint8_t, 32> image{};  // 16 x 16, one bit a pixel, two bytes a row
};

struct DiscCompositePart {
  std::size_t glyph = 0;  // index into the glyph set's glyphs
  std::uint8_t key = 0;
  int yStep = 0;
  int xStep = 0;
};

struct DiscCompositeSymbol {
  std::uint16_t code = 0;
  std::uint16_t offset = 0;              // of its parts from the start of the composite list
  std::vector<DiscCompositePart> parts;  // part 0 is the base glyph
};

struct DiscGlyphSet {
  std::uint8_t kind = 0;
  std::uint8_t second = 0;
  std::vector<DiscGlyph> glyphs;
  std::vector<DiscCompositeSymbol> composites;
  std::vector<std::uint8_t> name;

  const DiscGlyph* glyph(std::uint16_t code) const;
  const DiscCompositeSymbol* composite(std::uint16_t code) const;
};

struct DiscQuad {
  std::uint8_t a = 0, b = 0;
  std::uint16_t c = 0;
};

class DiscManagement {
 public:
  static constexpr std::size_t kDirectoryBytes = 42;
  static constexpr std::size_t kTrailerBytes = 104;

  // Reads the section at `extent` and the glyph lists its glyph sets point at. A section whose
  // tables lie outside it, or a glyph list shorter than its count, is refused with
  // TVException 5; a composite symbol naming a missing glyph with TVException 3.
  void load(DiscReader& reader, const DiscExtent& extent);
  void clear();

  const std::vector<DiscColourSet>& colourSets() const { return colourSets_; }
  const std::vector<DiscPatternSet>& patternSets() const { return patternSets_; }
  const std::vector<DiscLineSet>& lineSets() const { return lineSets_; }
  const std::vector<DiscStyle>& styles() const { return styles_; }
  const std::vector<DiscGlyphSet>& glyphSets() const { return glyphSets_; }
  const std::vector<DiscQuad>& quads() const { return quads_; }

  const DiscLayer* layer(std::uint32_t number) const;
  // 0 WGS84, 1 Tokyo, -1 another datum or none given.
  int datum() const { return datum_; }

  // The sets a style names; none when its index lies beyond the disc's list.
  const DiscColourSet* colourSet(const DiscStyle& style, int which) const;
  const DiscPatternSet* patternSet(const DiscStyle& style) const;
  const DiscLineSet* lineSet(const DiscStyle& style) const;

  // Style lookups in section order; each gives the first match.
  const DiscStyle* findStyle(const DiscLevelKey& key) const;
  const DiscStyle* findStyle(const DiscLevelKey& key, int kind, int layerNumber) const;
  const DiscStyle* findStyle(const DiscLevelKey& key, bool symbolic) const;
  static bool styleMatches(const DiscStyle& style, const DiscLevelKey& key) { return style.key == key; }

 private:
  std::vector<DiscColourSet> colourSets_;
  std::vector<DiscPatternSet> patternSets_;
  std::vector<DiscLineSet> lineSets_;
  std::array<std::optional<DiscLayer>, 256> layers_{};
  std::vector<DiscStyle> styles_;
  std::vector<DiscGlyphSet> glyphSets_;
  std::vector<DiscQuad> quads_;
  int datum_ = -1;
};

}  // namespace tilewright
