#pragma once
// The display attribute table of format 2.0/2.1 discs (the DPAT section): a 48-byte directory of
// seven tables (layer names, glyph table, extended glyph lists, style entries, colours, fill
// patterns, line styles) followed by the tables. encode() lays the tables out one after another
// on even offsets and fills the directory with their offsets, counts and byte sizes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

struct DpatStyle {  // a PSET entry
  std::int8_t level = 0;
  std::uint8_t viewSet = 10;
  std::uint8_t colour = 0, pattern = 0, line = 0;
  std::uint8_t scale = 1;
  std::uint8_t spare = 0;
};

struct DpatGlyphUnit {  // a unit of an extended glyph list
  std::uint16_t value = 0;
  std::uint8_t a = 0, b = 0;
};

struct DpatGlyphList {  // an ESLUT entry and its list
  std::uint8_t a = 0, b = 0;
  std::array<std::uint8_t, 3> headRest{};  // the head's bytes after its unit count
  std::vector<DpatGlyphUnit> units;        // the head counts these plus itself
};

struct DpatLayerName {  // an OPT record
  std::uint8_t layerNumber = 0;
  std::uint8_t kind = 0;
  std::uint8_t spare = 0;  // byte 4
  std::string name;        // CP932 bytes
};

struct DpatSpec {
  std::uint16_t slutCount = 0;
  std::vector<std::uint8_t> slut;
  std::vector<DpatGlyphList> eslut;
  std::vector<DpatStyle> pset;
  std::vector<std::uint16_t> clut;
  // Byte offsets of the three CLUT sub-tables from the CLUT's first byte.
  std::array<std::uint16_t, 3> clutSub{0, 0, 0};
  std::uint8_t clutCount = 0;  // the directory's count byte (the colours are byte size / 2)
  std::uint8_t tlutCount = 0;
  std::vector<std::uint8_t> tlut;
  std::uint8_t llutCount = 0;
  std::vector<std::uint16_t> llut;
  std::vector<DpatLayerName> opt;
};

// Offsets of the directory fields.
namespace dpatdir {
constexpr std::size_t kOpt = 0, kSlut = 6, kEslut = 12, kPset = 18, kClut = 24, kTlut = 30, kLlut = 36;
constexpr std::size_t kClutSub = 42;
constexpr std::size_t kSize = 48;
}  // namespace dpatdir

std::vector<std::uint8_t> encodeDpat(const DpatSpec& recipe);

// Places the section "dpat" and points the label at it.
SectionInfo writeDpat(DiscBuilder& disc, const DpatSpec& recipe);

}  // namespace discbuilder
