#pragma once
// The display attribute table of format 2.2 discs (the DPAT2 section): a 42-byte directory of
// six-byte entries {offset, count, byte size} (the last one a single trailer size) followed by
// the layer, style, colour, pattern, line, glyph-set and quad tables and the datum trailer. The
// glyph lists of each glyph set (its glyphs and its composite symbols) lie outside the section,
// in a section of their own that the glyph-set records point at by sector, offset and size.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

struct Dpat2Layer {
  std::uint8_t number = 0;
  std::uint8_t kind = 0;
  std::string name;  // CP932 bytes
};

struct Dpat2Style {
  std::int8_t level = 0;
  std::uint8_t viewSet = 10;
  std::array<std::uint8_t, 4> colourSets{};
  std::uint8_t patternSet = 0;
  std::uint8_t lineSet = 0;
  std::uint8_t scale = 1;
  std::uint8_t mode = 0;
  std::uint8_t layer = 0;
};

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct Dpat2Glyph {
  std::uint16_t code = 0;
  std::array<std::uint8_t, 32> image{};  // 16 x 16, one bit a pixel, two bytes a row
};

struct Dpat2CompositePart {
  std::uint8_t key = 0;  // 4 bits
  std::int8_t dy = 0;    // 6 bits, signed
  std::int8_t dx = 0;    // 6 bits, signed
  std::uint16_t code = 0;
  std::uint16_t bits() const {
    return static_cast<std::uint16_t>((key & 15) | ((dy & 63) << 4) | ((dx & 63) << 10));
  }
};

struct Dpat2Composite {
  std::uint16_t code = 0;  // the list record's first two bytes
  std::uint8_t key = 0;
  std::uint16_t baseCode = 0;
  std::vector<Dpat2CompositePart> parts;  // after the base; the part count is these + 1
};

struct Dpat2GlyphSet {
  std::uint8_t kind = 0;
  std::uint8_t second = 0;
  std::string name;
  std::vector<Dpat2Glyph> glyphs;          // list A
  std::vector<Dpat2Composite> composites;  // list B
};

struct Dpat2TrailerGroup {
  std::uint16_t value = 0;
  std::uint8_t flag = 0;
};

struct Dpat2Trailer {
  std::string datum = "TOKYO";  // the first 28 bytes, zero-padded
  std::array<Dpat2TrailerGroup, 3> groups{};
  std::array<std::uint8_t, 64> tail{};
};

struct Dpat2Spec {
  bool hasLayerTable = true;
  std::vector<Dpat2Layer> layers;
  std::vector<Dpat2Style> styles;
  std::vector<std::array<Rgb, 16>> colourSets;
  std::vector<std::array<std::uint8_t, 128>> patternSets;
  std::vector<std::array<std::uint16_t, 16>> lineSets;
  std::vector<Dpat2GlyphSet> glyphSets;
  bool hasQuadTable = true;
  std::vector<std::array<std::uint8_t, 4>> quads;
  std::optional<Dpat2Trailer> trailer;
};

namespace dpat2dir {
constexpr std::size_t kLayers = 0, kStyles = 6, kColours = 12, kPatterns = 18, kLines = 24, kGlyphSets = 30;
constexpr std::size_t kQuads = 34, kTrailer = 38, kTrailerSize = 40;
constexpr std::size_t kSize = 42;
constexpr std::size_t kTrailerBytes = 104;
}  // namespace dpat2dir

// Where each glyph set's lists lie: filled by writeDpat2 before the section is encoded.
struct Dpat2GlyphPlacement {
  std::uint32_t sectorA = 0;
  std::uint16_t offsetA = 0, sizeA = 0;
  std::uint32_t sectorB = 0;
  std::uint16_t offsetB = 0, sizeB = 0;
};

// Glyph list A and composite list B of one glyph set as they lie on the disc.
std::vector<std::uint8_t> encodeGlyphList(const Dpat2GlyphSet& set);
std::vector<std::uint8_t> encodeCompositeList(const Dpat2GlyphSet& set);

std::vector<std::uint8_t> encodeDpat2(const Dpat2Spec& recipe,
                                      const std::vector<Dpat2GlyphPlacement>& placements, AddressForm form);

// Checks that every style's set indexes name a set of the section (std::invalid_argument).
void checkDpat2(const Dpat2Spec& recipe);

// Places the glyph lists in the section "glyphs" (list A of each set at an odd sector offset so
// that readers must honour it), the table in the section "dpat2", and points the label at it.
SectionInfo writeDpat2(DiscBuilder& disc, const Dpat2Spec& recipe, bool checked = true);

}  // namespace discbuilder
