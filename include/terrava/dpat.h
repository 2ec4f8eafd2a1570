#pragma once
// The display attribute tables of a map: how layers are named, the colours, fill patterns, line
// styles and user-defined glyphs the map is drawn with, and the level and view-set entries with
// their scale bytes. Format 2.0/2.1 maps carry the DPAT section (TerravaDPAT), format 2.2 maps
// the DPAT2 section (TerravaDPAT2). A map handle reads each table on first request and owns it
// until the handle closes; once read the tables are only read.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terrava/sector_address.h"
#include "terrava/terrava_export.h"

// Format 2.0/2.1. The blocks keep the section's layout; the 16-bit values the Part's readers
// convert are stored in the machine's byte order, everything else as the disc has it.
struct TERRAVA_EXPORT TerravaDPAT {
  TerravaDPAT() = default;
  TerravaDPAT(const TerravaDPAT&) = delete;  // clutSub* point into clut
  TerravaDPAT& operator=(const TerravaDPAT&) = delete;

  std::uint16_t slutCount = 0;
  std::vector<std::uint8_t> slut;  // user-defined glyph table, raw
  std::uint16_t eslutCount = 0;
  // Extended glyph table: eslutCount entries {u8, u8, u16 list offset}; each list a raw 4-byte
  // head (first byte: units including the head) and units {u16, u8, u8}.
  std::vector<std::uint8_t> eslut;
  std::uint16_t psetCount = 0;
  std::vector<std::uint8_t> pset;  // 6-byte style entries, raw
  std::uint16_t clutCount = 0;
  std::vector<std::uint16_t> clut;  // colour words
  const std::uint16_t* clutSub1 = nullptr;
  const std::uint16_t* clutSub2 = nullptr;
  const std::uint16_t* clutSub3 = nullptr;
  std::uint16_t tlutCount = 0;
  std::vector<std::uint8_t> tlut;  // fill patterns, raw
  std::uint16_t llutCount = 0;
  std::vector<std::uint16_t> llut;  // line styles
  std::uint8_t optCount = 0;
  // Layer name records {u16 length L (machine order), L - 2 bytes}: byte 2 layer number, byte 3
  // kind, byte 5 name length, the name (code page 932) from byte 6.
  std::vector<std::uint8_t> opt;

  // Style entry i: byte 0 level (high nibble, signed) and view set (low nibble), 1 colour,
  // 2 pattern, 3 line, 4 scale byte.
  const std::uint8_t* psetEntry(std::size_t i) const { return pset.data() + 6 * i; }
};

struct TERRAVA_EXPORT TerravaDPAT2Layer {
  std::uint8_t layerNumber = 0;
  std::uint8_t kind = 0;
  std::uint8_t nameLength = 0;
  std::string name;  // code page 932
};

// 10 bytes, raw: byte 0 level (high nibble, signed) and view set (low nibble); 1-4 colour-set
// indexes; 5 pattern set; 6 line set; 7 scale byte; 8 mode; 9 layer number.
struct TERRAVA_EXPORT TerravaDPAT2Style {
  std::array<std::uint8_t, 10> bytes{};

  std::int8_t level() const { return static_cast<std::int8_t>(static_cast<std::int8_t>(bytes[0]) >> 4); }
  std::uint8_t viewSet() const { return bytes[0] & 15; }
  std::uint8_t colourSet(int i) const { return bytes[1 + i]; }
  std::uint8_t patternSet() const { return bytes[5]; }
  std::uint8_t lineSet() const { return bytes[6]; }
  std::uint8_t scale() const { return bytes[7]; }
  std::uint8_t mode() const { return bytes[8]; }
  std::uint8_t layer() const { return bytes[9]; }
};

struct TERRAVA_EXPORT TerravaDPAT2ColourSet {
  struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
  };
  std::array<Colour, 16> colours{};
};

struct TERRAVA_EXPORT TerravaDPAT2PatternSet {
  std::array<std::array<std::uint8_t, 8>, 16> patterns{};
};

struct TERRAVA_EXPORT TerravaDPAT2LineSet {
  std::array<std::uint16_t, 16> values{};
};

struct TERRAVA_EXPORT TerravaGlyph {
  std::array<std::uint8_t, 2> code{};
  std::array<std::uint8_t, 32> image{};  // 16 x 16, one bit a pixel
};

struct TERRAVA_EXPORT TerravaCompositePart {
  std::uint16_t bits = 0;  // key (4 bits), y step (6), x step (6) from the least significant bit
  std::array<std::uint8_t, 2> code{};

  std::uint8_t key() const { return bits & 15; }
  std::int8_t yStep() const { return static_cast<std::int8_t>(((bits >> 4) & 63) << 2) >> 2; }
  std::int8_t xStep() const { return static_cast<std::int8_t>(((bits >> 10) & 63) << 2) >> 2; }
};

// A record of a glyph set's list B with the composite symbol it points at.
struct TERRAVA_EXPORT TerravaComposite {
  std::uint8_t byte0 = 0, byte1 = 0;  // the symbol's code
  std::uint16_t offset = 0;           // from the list's first byte
  std::uint8_t partCount = 0;
  std::uint8_t key = 0;
  std::array<std::uint8_t, 2> baseCode{};
  std::vector<TerravaCompositePart> parts;  // partCount - 1 of them
};

struct TERRAVA_EXPORT TerravaDPAT2GlyphSet {
  std::uint8_t kind = 0;
  std::uint8_t second = 0;
  std::uint16_t countA = 0;
  std::uint16_t countB = 0;
  SectorAddress addressA;
  std::uint16_t offsetA = 0;
  std::uint16_t sizeA = 0;
  std::uint8_t nameLength = 0;
  SectorAddress addressB;
  std::uint16_t offsetB = 0;
  std::uint16_t sizeB = 0;
  std::string name;                          // raw bytes
  std::vector<TerravaGlyph> glyphs;          // list A
  std::vector<TerravaComposite> composites;  // list B
};

struct TERRAVA_EXPORT TerravaDPAT2Quad {
  std::array<std::uint8_t, 4> bytes{};
};

struct TERRAVA_EXPORT TerravaDPAT2Trailer {
  struct Group {
    std::uint16_t value = 0;
    std::uint8_t flag = 0;
  };
  std::array<std::uint8_t, 28> head{};  // begins with the name of the geodetic datum
  std::array<Group, 3> groups{};
  std::array<std::uint8_t, 64> tail{};
};

struct TERRAVA_EXPORT TerravaDPAT2 {
  std::uint8_t layerCount = 0;
  std::vector<TerravaDPAT2Layer> layers;
  std::uint16_t styleCount = 0;
  std::vector<TerravaDPAT2Style> styles;
  std::uint16_t colourSetCount = 0;
  std::vector<TerravaDPAT2ColourSet> colourSets;
  std::uint16_t patternSetCount = 0;
  std::vector<TerravaDPAT2PatternSet> patternSets;
  std::uint16_t lineSetCount = 0;
  std::vector<TerravaDPAT2LineSet> lineSets;
  std::uint16_t glyphSetCount = 0;
  std::vector<TerravaDPAT2GlyphSet> glyphSets;
  std::uint16_t quadCount = 0;
  std::vector<TerravaDPAT2Quad> quads;
  std::unique_ptr<TerravaDPAT2Trailer> trailer;
};

// Read on first request and cached in the handle. Bad handle: 1025. A map of format 2.0/2.1
// asked for its DPAT2: 1065 "getDPAT2". Inconsistent offsets, counts or sizes: 1049.
TERRAVA_EXPORT TerravaDPAT* terrava_getDPAT(std::int16_t handle);
TERRAVA_EXPORT TerravaDPAT2* terrava_getDPAT2(std::int16_t handle);
