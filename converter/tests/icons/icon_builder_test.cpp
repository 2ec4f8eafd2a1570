// Icon sets and category codes built from builder discs, and the icon and palette files they
// give on the card.

#include "icons/icon_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "icons/category_code_map.h"
#include "icons/icon_sizes.h"
#include "icons/symbol_icon_table.h"
#include "rules/tk_exception.h"
#include "tests/cardfiles/card_fixture.h"
#include "tests/rules/rules_fixture.h"

namespace tilewright::testing {
namespace {

// Palette indexes of the handheld palette for pure colours.
constexpr std::uint8_t kRed = 125, kBlue = 95, kGreen = 210;

DiscGlyph glyphBlock(int first, int last, int top, int bottom) {
  DiscGlyph g;
  for (int row = top; row <= bottom; ++row) {
    unsigned bits = 0;
    for (int c = first; c <= last; ++c) bits |= 0x8000u >> c;
    g.image[static_cast<std::size_t>(2 * row)] = static_cast<std::uint8_t>(bits >> 8);
    g.image[static_cast<std::size_t>(2 * row + 1)] = static_cast<std::uint8_t>(bits);
  }
  return g;
}

discbuilder::Dpat2Glyph writtenGlyph(std::uint16_t code, int first, int last, int top, int bottom) {
  discbuilder::Dpat2Glyph g;
  g.code = code;
  g.image = glyphBlock(first, last, top, bottom).image;
  return g;
}

int code(std::uint16_t symbol) { return static_cast<std::int16_t>(symbol); }

class IconBuilderTest : public RulesFixture {
 protected:
  // Symbol colour tables: the first (symbolic styles) red for key 15, blue for 3, green for 7;
  // the second blue for key 5. Glyphs F040 (14 x 16), F041 (9 x 9), F042 (F040's pixels),
  // composites F448 (two F041 side by side) and F900 (F041 in key 5, not a fixed symbol).
  static discbuilder::Dpat2Spec section() {
    discbuilder::Dpat2Spec d = sampleSection();
    std::array<discbuilder::Rgb, 16> first{}, second{};
    first.fill({255, 255, 255});
    second.fill({255, 255, 255});
    first[15] = {255, 0, 0};
    first[3] = {0, 0, 255};
    first[7] = {0, 255, 0};
    second[5] = {0, 0, 255};
    d.colourSets.push_back(first);
    d.colourSets.push_back(second);
    discbuilder::Dpat2Style symbolic;
    symbolic.level = 0;
    symbolic.viewSet = 10;
    symbolic.mode = 1;
    symbolic.colourSets = {2, 2, 2, 2};
    discbuilder::Dpat2Style plain = symbolic;
    plain.mode = 2;
    plain.colourSets = {3, 3, 3, 3};
    d.styles.insert(d.styles.begin(), {symbolic, plain});

    discbuilder::Dpat2GlyphSet& set = d.glyphSets[0];
    set.glyphs = {writtenGlyph(0xF040, 1, 14, 0, 15), writtenGlyph(0xF041, 3, 11, 2, 10),
                  writtenGlyph(0xF042, 1, 14, 0, 15)};
    set.composites = {{0xF448, 3, 0xF041, {{7, 0, 10, 0xF041}}}, {0xF900, 5, 0xF041, {}}};
    d.layers.push_back({9, 3, "GAS"});
    d.layers.push_back({12, 3, "\x89\x77"});
    d.layers.push_back({13, 1, "ROAD"});
    return d;
  }

  static const IconSet::Icon& icon(const CardFileSet& card, const char* set, std::size_t position) {
    return card.iconSets.at(set).Icons().at(position);
  }
};

TEST_F(IconBuilderTest, SymbolsBecomeIconsInTheNearestSizeWithTheirKeysColours) {
  const DiscContext& disc = open(mapSpec(section()));
  CardFileSet card;
  SymbolIconTable table;
  BuildIconSets(disc.management(), card, table, false);

  ASSERT_EQ(card.iconSets.size(), 8u);
  for (const IconSize& size : kIconSizes) {
    const IconSet& set = card.iconSets.at(size.name);
    EXPECT_EQ(set.PaletteName(), "QUENPALS");
    EXPECT_EQ(set.Width(), size.width);
    EXPECT_EQ(set.BaseIndex(), size.baseIndex);
  }
  EXPECT_EQ(table.Lookup(code(0xF040), 15), 400);
  EXPECT_EQ(table.Lookup(code(0xF042), 15), 400);  // the same pixels share one icon
  EXPECT_EQ(table.Lookup(code(0xF041), 15), 0);
  EXPECT_EQ(table.Lookup(code(0xF041), 3), SymbolIconTable::kNoIcon);
  EXPECT_EQ(table.Lookup(code(0xF448), 4), 600);  // composites answer every key
  EXPECT_EQ(table.Lookup(code(0xF900), 15), 1);
  EXPECT_EQ(table.Lookup(code(0xF043), 15), SymbolIconTable::kNoIcon);  // not on the disc

  const auto& big = icon(card, "QUEN1616", 0);
  EXPECT_EQ(big[0], 255);
  EXPECT_EQ(big[1], kRed);
  EXPECT_EQ(std::count(big.begin(), big.end(), kRed), 14 * 16);
  EXPECT_EQ(std::count(icon(card, "QUEN1010", 0).begin(), icon(card, "QUEN1010", 0).end(), kRed), 81);
  // The disc's own composites are drawn with the second colour table.
  EXPECT_EQ(std::count(icon(card, "QUEN1010", 1).begin(), icon(card, "QUEN1010", 1).end(), kBlue), 81);
  const auto& pair = icon(card, "QUEN2422", 0);
  EXPECT_EQ(std::count(pair.begin(), pair.end(), kBlue), 81);
  EXPECT_EQ(std::count(pair.begin(), pair.end(), kGreen), 81);
  // Drawn again in the second table's colours (white), the composite adds an icon but keeps
  // its first code.
  EXPECT_EQ(card.iconSets.at("QUEN2422").Icons().size(), 2u);

  const ColorPalette& palette = card.palettes.at("QUENPALS");
  ASSERT_EQ(palette.Ranges().size(), 1u);
  EXPECT_EQ(palette.Ranges()[0].colours.size(), 256u);
  EXPECT_EQ(palette.Ranges()[0].colours[kRed], 0x0000FFu);
}

TEST_F(IconBuilderTest, BlankDrawingsAndGlyphsOfCompositeKeysGetNoIcon) {
  discbuilder::Dpat2Spec d = section();
  // F043 is blank; F453 is a composite's code in the fixed list (key 99) but only a glyph here.
  d.glyphSets[0].glyphs.push_back(discbuilder::Dpat2Glyph{0xF043, {}});
  d.glyphSets[0].glyphs.push_back(writtenGlyph(0xF453, 0, 15, 0, 15));
  const DiscContext& disc = open(mapSpec(d));
  CardFileSet card;
  SymbolIconTable table;
  BuildIconSets(disc.management(), card, table, false);
  EXPECT_EQ(table.Lookup(code(0xF043), 15), SymbolIconTable::kNoIcon);
  EXPECT_EQ(table.Lookup(code(0xF453), 15), SymbolIconTable::kNoIcon);
  EXPECT_EQ(card.iconSets.at("QUEN1616").Icons().size(), 1u);  // F040's only
}

TEST_F(IconBuilderTest, IconAndPaletteFilesOnTheCard) {
  const DiscContext& disc = open(mapSpec(section()));
  CardFileSet card;
  select(card);
  SymbolIconTable table;
  BuildIconSets(disc.management(), card, table, false);
  card.WriteIconFiles();
  card.WritePalettes();

  const auto& icons = card.iconSets.at("QUEN1010").Icons();
  Bytes ico;
  ico.s("MKQ2").u16(256).u16(52).u16(0).u16(0).name("QUENPALS", 8).u8(10).u8(10).u8(8).u8(0);
  ico.u32(0).u32(2).u32(52).u32(2 * 101).z(12);
  for (const auto& pixels : icons) ico.u8(1).append(pixels);
  EXPECT_EQ(cardFile("POSITION/VCTMAP/QRVKDF2/DATA/ICON/QUEN1010.ICO"), ico.v);

  Bytes cpt;
  cpt.s("CPQ2").u16(256).u16(14).u16(0).u16(0).u16(1).u16(0).u16(256);
  for (std::uint32_t c : card.palettes.at("QUENPALS").Ranges()[0].colours)
    cpt.u8(255).u8(c >> 16).u8(c >> 8).u8(c);
  const auto written = cardFile("POSITION/VCTMAP/QRVKDF2/DATA/QUENPALS.CPT");
  EXPECT_EQ(written, cpt.v);
  ASSERT_EQ(written.size(), 18u + 4 * 256);
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 18 + 4 * 18, written.begin() + 18 + 4 * 19),
            (std::vector<std::uint8_t>{255, 255, 255, 204}));  // index 18: red 204, green and blue 255
}

TEST_F(IconBuilderTest, ASecondRunAgainstTheSameCardKeepsTheFirstRunsCodes) {
  {
    const DiscContext& disc = open(mapSpec(section()));
    CardFileSet card;
    select(card);
    SymbolIconTable table;
    BuildIconSets(disc.management(), card, table, true);
    card.WriteIconFiles();
  }
  // The second disc has no F041 but a new 9 x 7 symbol F043.
  discbuilder::Dpat2Spec d = section();
  d.glyphSets[0].glyphs[1] = writtenGlyph(0xF043, 0, 8, 0, 6);
  d.glyphSets[0].composites.clear();
  const DiscContext& disc = open(mapSpec(d));
  for (bool readExisting : {true, false}) {
    CardFileSet card;
    select(card);
    SymbolIconTable table;
    BuildIconSets(disc.management(), card, table, readExisting);
    EXPECT_EQ(table.Lookup(code(0xF040), 15), 400);
    EXPECT_EQ(table.Lookup(code(0xF043), 15), readExisting ? 2 : 0) << readExisting;
  }
}

template <typename Call>
int tkCodeOf(Call&& call) {
  try {
    call();
  } catch (const TKException& e) {
    return e.code;
  }
  return 0;
}

TEST_F(IconBuilderTest, RefusalsForExistingSetsMissingColourTablesAndAnExistingPalette) {
  const DiscContext& disc = open(mapSpec(section()));
  SymbolIconTable table;
  {
    CardFileSet card;
    card.iconSets["QUEN1808"];
    EXPECT_EQ(tkCodeOf([&] { BuildIconSets(disc.management(), card, table, false); }), 2);
  }
  {
    CardFileSet card;
    card.palettes["QUENPALS"];
    EXPECT_EQ(tkCodeOf([&] { BuildIconSets(disc.management(), card, table, false); }), 1);
  }
  discbuilder::Dpat2Spec d = section();
  d.styles.erase(d.styles.begin());  // no symbolic style of level 0, view set 10
  const DiscContext& other = open(mapSpec(d));
  CardFileSet card;
  EXPECT_EQ(tkCodeOf([&] { BuildIconSets(other.management(), card, table, false); }), 3);
}

TEST_F(IconBuilderTest, CategoryCodesAreIconDefinitionIndexesOfTheSymbolLayers) {
  const DiscContext& disc = open(mapSpec(section()));
  CardFileSet card;
  card.iconDefs.Add("GAS");  // already on the card: keeps its index
  CategoryCodeMap map;
  map.Build(disc.management(), card);
  EXPECT_EQ(map.Size(), 13u);
  EXPECT_EQ(map.Lookup(9), 2);
  EXPECT_EQ(map.Lookup(7), 3);  // the sample's unnamed symbol layer
  EXPECT_EQ(map.Lookup(12), 4);
  EXPECT_EQ(card.iconDefs.names.at(4), "\x89\x77");
  for (int layer : {-1, 1, 2, 8, 13, 14, 300}) EXPECT_EQ(map.Lookup(layer), 0) << layer;
  map.Clear();
  EXPECT_EQ(map.Lookup(9), 0);
}

}  // namespace
}  // namespace tilewright::testing
