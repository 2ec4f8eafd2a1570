/*
 * Describes how the map is drawn: its layers, a pair of styles for each row of the scale ladder,
 * colour sets, fill patterns, line patterns and the facility marks. mapStyles gathers it all into
 * one Dpat2Spec, taking rows, layer numbers and glyph codes from map_features.h so that they match
 * what the features refer to. The marks start as character pictures, which glyph() packs into bits
 * and mark() combines into one composite for each facility kind. Many entries refer to others by
 * index or code, so the order of the colour sets and patterns matters.
 */
#include "testing/discbuilder/stations/map_styles.h"

#include <cmath>

#include "platform/text.h"
#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

namespace {

// Literals here are UTF-8; the layer names go into the spec as CP932.
std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

// Map colours by the indexes of colour:: in map_features.h.
constexpr std::array<Rgb, 16> kMapColours{{
    {238, 234, 224},  // land
    {160, 200, 236},  // water
    {196, 226, 166},  // park
    {40, 140, 60},    // green
    {70, 168, 100},   // expressway
    {226, 92, 64},    // national route
    {248, 204, 84},   // main road
    {216, 206, 190},  // building
    {160, 148, 130},  // building edge
    {72, 72, 72},     // railway
    {110, 160, 220},  // narrow river
    {236, 196, 196},  // station
    {214, 40, 40},    // red
    {36, 84, 196},    // blue
    {255, 255, 255},  // street
    {24, 24, 24},     // black
}};

// Text colours by the indexes of textcolour::.
constexpr std::array<Rgb, 16> kTextColours{{
    {255, 255, 255},
    {150, 20, 30},   // station names
    {80, 50, 110},   // wards and cities
    {90, 90, 90},    // districts
    {30, 80, 170},   // water
    {30, 110, 40},   // parks
    {80, 60, 40},    // roads
    {60, 110, 190},  // seas
    {0, 0, 0},       // prefectures
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
}};

// Weighs red, green and blue by 0.3, 0.59 and 0.11. The weights add up to 1, so white stays 255
// and the result fits a byte. Water, {160, 200, 236}, comes to 191.96 and becomes 192. Indexes are
// kept, so a grey set can stand in for its coloured one.
std::array<Rgb, 16> grey(const std::array<Rgb, 16>& colours) {
  std::array<Rgb, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto v =
        std::uint8_t(std::lround(0.3 * colours[i].red + 0.59 * colours[i].green + 0.11 * colours[i].blue));
    out[i] = {v, v, v};
  }
  return out;
}

// 16 x 16 pictures, '#' for a set pixel.
using Picture = std::array<const char*, 16>;

// Packs a picture into two bytes a row, the leftmost pixel in the top bit. Row 1 of kDisc has
// columns 5 to 10 set, which gives 0x07 and 0xE0. Each picture needs 16 strings of 16 characters,
// as the loops read every position without checking lengths.
Dpat2Glyph glyph(std::uint16_t code, const Picture& rows) {
  Dpat2Glyph g;
  g.code = code;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (rows[std::size_t(y)][x] == '#')
        g.image[std::size_t(2 * y + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
  return g;
}

// The backgrounds kDisc and kSquare leave a blank pixel on every side of the 16 x 16 cell.
constexpr Picture kDisc{"                ", "     ######     ", "   ##########   ", "  ############  ",
                        "  ############  ", " ############## ", " ############## ", " ############## ",
                        " ############## ", " ############## ", " ############## ", "  ############  ",
                        "  ############  ", "   ##########   ", "     ######     ", "                "};
// Traces the outermost pixels of kDisc exactly, so the two must be changed together or the rim
// will stand off the disc.
constexpr Picture kRing{"                ", "     ######     ", "   ##      ##   ", "  #          #  ",
                        "  #          #  ", " #            # ", " #            # ", " #            # ",
                        " #            # ", " #            # ", " #            # ", "  #          #  ",
                        "  #          #  ", "   ##      ##   ", "     ######     ", "                "};
constexpr Picture kSquare{"                ", " ############## ", " ############## ", " ############## ",
                          " ############## ", " ############## ", " ############## ", " ############## ",
                          " ############## ", " ############## ", " ############## ", " ############## ",
                          " ############## ", " ############## ", " ############## ", "                "};
// The edge of kSquare in the same way: rows and columns 1 and 14.
constexpr Picture kFrame{"                ", " ############## ", " #            # ", " #            # ",
                         " #            # ", " #            # ", " #            # ", " #            # ",
                         " #            # ", " #            # ", " #            # ", " #            # ",
                         " #            # ", " #            # ", " ############## ", "                "};
// The tips of the two arms, at columns 4 and 11 of row 2, fall on pixels of kRing. Bank draws both
// parts in the same blue, so the overlap does not show as a clash.
constexpr Picture kYen{"                ", "                ", "    #      #    ", "     #    #     ",
                       "      #  #      ", "       ##       ", "    ########    ", "       ##       ",
                       "    ########    ", "       ##       ", "       ##       ", "       ##       ",
                       "       ##       ", "                ", "                ", "                "};
constexpr Picture kPost{"                ", "                ", "                ", "    ########    ",
                        "                ", "    ########    ", "       ##       ", "       ##       ",
                        "       ##       ", "       ##       ", "       ##       ", "       ##       ",
                        "                ", "                ", "                ", "                "};
constexpr Picture kCross{"                ", "                ", "                ", "      ####      ",
                         "      ####      ", "      ####      ", "   ##########   ", "   ##########   ",
                         "   ##########   ", "   ##########   ", "      ####      ", "      ####      ",
                         "      ####      ", "                ", "                ", "                "};
constexpr Picture kH{"                ", "                ", "                ", "    ##    ##    ",
                     "    ##    ##    ", "    ##    ##    ", "    ##    ##    ", "    ########    ",
                     "    ########    ", "    ##    ##    ", "    ##    ##    ", "    ##    ##    ",
                     "    ##    ##    ", "                ", "                ", "                "};
constexpr Picture kTree{"                ", "                ", "       ##       ", "      ####      ",
                        "     ######     ", "    ########    ", "     ######     ", "    ########    ",
                        "   ##########   ", "    ########    ", "   ##########   ", "       ##       ",
                        "       ##       ", "                ", "                ", "                "};
// Fills the inside of kRing right up to its rim without sharing a pixel with it. Garden gives the
// two different colours, so a wider flower would run into the ring.
constexpr Picture kFlower{"                ", "                ", "      #  #      ", "     ## ##      ",
                          "   ##  ##  ##   ", "   ### ## ###   ", "    ## ## ##    ", "  ##   ##   ##  ",
                          "  ####    ####  ", "    ## ## ##    ", "   ### ## ###   ", "   ##  ##  ##   ",
                          "      ##        ", "      ##        ", "                ", "                "};
constexpr Picture kColumns{"                ", "                ", "       ##       ", "     ######     ",
                           "   ##########   ", "   ##########   ", "    #  ##  #    ", "    #  ##  #    ",
                           "    #  ##  #    ", "    #  ##  #    ", "    #  ##  #    ", "   ##########   ",
                           "   ##########   ", "                ", "                ", "                "};
// Spans columns 3 to 12, which leaves one clear column between the bag and kFrame on either side.
constexpr Picture kBag{"                ", "                ", "      ####      ", "     #    #     ",
                       "     #    #     ", "   ##########   ", "   ##########   ", "   ##########   ",
                       "   ##########   ", "   ##########   ", "   ##########   ", "   ##########   ",
                       "   ##########   ", "                ", "                ", "                "};
constexpr Picture kTrain{"                ", "                ", "    ########    ", "   ##########   ",
                         "   ##      ##   ", "   ##      ##   ", "   ##########   ", "   ##########   ",
                         "   ###    ###   ", "   ##########   ", "    ########    ", "    ##    ##    ",
                         "   ##      ##   ", "                ", "                ", "                "};
// At its widest the car takes columns 2 to 13, one pixel short of the edge of kDisc on each side.
constexpr Picture kCar{"                ", "                ", "                ", "                ",
                       "     ######     ", "    #      #    ", "   #        #   ", "  ############  ",
                       "  ############  ", "  ############  ", "   ###    ###   ", "    #      #    ",
                       "                ", "                ", "                ", "                "};

// Codes of the building blocks, counted up from 0xF140 to 0xF14D. They lie apart from the codes of
// the finished marks, which start at 0xF448, so one glyph set can hold both.
enum Part : std::uint16_t {
  kDiscCode = 0xF140,
  kRingCode,
  kSquareCode,
  kFrameCode,
  kYenCode,
  kPostCode,
  kCrossCode,
  kHCode,
  kTreeCode,
  kFlowerCode,
  kColumnsCode,
  kBagCode,
  kTrainCode,
  kCarCode,
};

// Builds the finished mark of one kind under the code facilityGlyph gives it, which is the code
// for a map feature to use. The base shape has its own colour, and each part pairs a colour index
// with a building block's code. Listing a part does not add its picture: marks() must have put
// that code among the glyphs.
Dpat2Composite mark(FacilityKind kind, std::uint8_t baseColour, std::uint16_t base,
                    std::vector<std::pair<std::uint8_t, std::uint16_t>> parts) {
  Dpat2Composite c;
  c.code = facilityGlyph(kind);
  c.key = baseColour;
  c.baseCode = base;
  for (const auto& [colourIndex, code] : parts) c.parts.push_back({colourIndex, 0, 0, code});
  return c;
}

Dpat2GlyphSet marks() {
  Dpat2GlyphSet set;
  set.kind = 0;
  set.name = "MAPMARKS";
  const std::pair<Part, const Picture*> pictures[] = {
      {kDiscCode, &kDisc},   {kRingCode, &kRing},     {kSquareCode, &kSquare},   {kFrameCode, &kFrame},
      {kYenCode, &kYen},     {kPostCode, &kPost},     {kCrossCode, &kCross},     {kHCode, &kH},
      {kTreeCode, &kTree},   {kFlowerCode, &kFlower}, {kColumnsCode, &kColumns}, {kBagCode, &kBag},
      {kTrainCode, &kTrain}, {kCarCode, &kCar}};
  // Each building block is stored once, however many marks use it; kDisc alone is the base of six.
  for (const auto& [code, picture] : pictures) set.glyphs.push_back(glyph(code, *picture));
  // Colours of the marks are those the default colour list and the map colours share: green 3,
  // red 12, blue 13, white 14 and black 15.
  using F = FacilityKind;
  // One mark for each FacilityKind. The code comes from the kind, so the order of the list is
  // free. White is index 14, the same entry that colours streets on the map, so a new street
  // colour in kMapColours would also tint these marks.
  set.composites = {
      mark(F::Bank, 14, kDiscCode, {{13, kRingCode}, {13, kYenCode}}),
      mark(F::PostOffice, 12, kDiscCode, {{14, kPostCode}}),
      mark(F::Hospital, 14, kSquareCode, {{12, kFrameCode}, {12, kCrossCode}}),
      mark(F::Hotel, 13, kDiscCode, {{14, kHCode}}),
      mark(F::Store, 14, kSquareCode, {{15, kFrameCode}, {12, kBagCode}}),
      mark(F::Park, 14, kDiscCode, {{3, kRingCode}, {3, kTreeCode}}),
      mark(F::Garden, 14, kDiscCode, {{3, kRingCode}, {12, kFlowerCode}}),
      mark(F::Museum, 14, kSquareCode, {{13, kFrameCode}, {13, kColumnsCode}}),
      mark(F::Station, 15, kSquareCode, {{14, kTrainCode}}),
      mark(F::CarShop, 15, kDiscCode, {{14, kCarCode}}),
  };
  return set;
}

}  // namespace

Dpat2Spec mapStyles() {
  Dpat2Spec d;
  d.layers.push_back({layer::kBackground, 1, sj("地図")});
  d.layers.push_back({layer::kText, 0, sj("注記")});
  // Names for the pointer: a category that starts shown, as the facility marks do.
  d.layers.push_back({layer::kInformation, 13, sj("市街地図の名称")});
  // Relies on kFacilityKinds matching the enumerators of FacilityKind, which run from 0 without
  // gaps. A new kind needs that count raised, a category name and a mark here, and an entry in the
  // category table of map_search.cpp to be searchable.
  for (int k = 0; k < kFacilityKinds; ++k) {
    const auto kind = FacilityKind(k);
    d.layers.push_back({serviceLayer(kind), 3, sj(facilityCategory(kind))});
  }

  // Two styles for each of the seven rows, 14 in all. The scale byte is the one rowMetresPerPixel
  // uses, so sizes worked out in metres agree with the display.
  for (const RowSpec& row : kRows) {
    Dpat2Style all;
    all.level = std::int8_t(row.level);
    all.viewSet = std::uint8_t(row.viewSet);
    // Indexes into d.colourSets filled below: 0 and 2 are the map colours and their grey version.
    all.colourSets = {0, 0, 2, 2};
    all.scale = row.scale;
    all.mode = 0;  // every layer
    // Copied so that level, view set and scale stay equal to those of the general style; just the
    // colours, the mode and the layer differ.
    Dpat2Style texts = all;
    texts.colourSets = {1, 1, 3, 3};
    texts.mode = 3;  // the text layer alone
    texts.layer = layer::kText;
    d.styles.push_back(all);
    d.styles.push_back(texts);
  }

  // The order is fixed by the indexes in the styles above: map, text, grey map, grey text.
  // Inserting a set anywhere but at the end would shift them.
  d.colourSets = {kMapColours, kTextColours, grey(kMapColours), grey(kTextColours)};

  // Room for 16 patterns of 8 rows, one byte a row. Pattern 1, the default of AreaFeature, stays
  // solid.
  std::array<std::uint8_t, 128> patterns{};
  patterns.fill(0xFF);  // pattern k of 8 bytes from 8k; solid unless drawn below
  for (int y = 0; y < 8; ++y) {
    // Even rows are 10101010 and odd rows 01010101, a checkerboard with half the pixels set.
    patterns[std::size_t(16 + y)] = y % 2 ? 0x55 : 0xAA;                                  // 2: half tone
    // Rows 0 to 3 give 0x11, 0x22, 0x44 and 0x88, then repeat: two set bits four apart that move
    // by one each row, making diagonal lines that join up from one tile to the next.
    patterns[std::size_t(24 + y)] = std::uint8_t(0x11 << (y % 4) | 0x11 >> (4 - y % 4));  // 3: hatching
  }
  d.patternSets.push_back(patterns);
  // All bits set in all 16 entries, so every line pattern is unbroken.
  std::array<std::uint16_t, 16> lines{};
  lines.fill(0xFFFF);
  d.lineSets.push_back(lines);

  d.glyphSets.push_back(marks());
  d.hasQuadTable = false;
  Dpat2Trailer t;
  // The Tokyo datum rests on the Bessel ellipsoid, whose equatorial radius map_features.cpp
  // measures metres with. The plans' shift brings remembered positions onto the map's datum, so a
  // change here would have to go along with both.
  t.datum = "TOKYO";
  d.trailer = t;
  return d;
}

}  // namespace discbuilder::stations
