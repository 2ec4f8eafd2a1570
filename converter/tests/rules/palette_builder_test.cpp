// The card palette QUENPAL from colour table files and from the system palette, its file on the
// card, and the colour maps of the disc's display attribute tables.

#include "rules/palette_builder.h"

#include <gtest/gtest.h>

#include "icons/handheld_palette.h"
#include "rules/tk_exception.h"
#include "tests/cardfiles/card_fixture.h"
#include "tests/rules/rules_fixture.h"

namespace tilewright::testing {
namespace {

class PaletteBuilderTest : public RulesFixture {
 protected:
  const std::vector<std::uint32_t>& table0() const {
    return card.palettes.at("QUENPAL").Ranges().at(0).colours;
  }

  CardFileSet card;
  PaletteBuilder builder;
};

TEST_F(PaletteBuilderTest, AColourTableFileOfMoreThan231RowsGivesItsFirst231Colours) {
  std::string text = "R,G,B\n";
  for (int i = 0; i < 240; ++i) text += std::to_string(i) + "," + std::to_string(256 + i % 7) + ",3\n";
  writeParam("PQ-MAP.csv", text);
  builder.Bind(card);
  EXPECT_EQ(card.mapSet.paletteName, "QUENPAL");
  builder.FillSystemColours();
  ASSERT_TRUE(builder.ReadColourTable("PQ-MAP.csv"));
  ASSERT_EQ(table0().size(), 231u);
  EXPECT_EQ(table0()[0], 0x030000u);
  EXPECT_EQ(table0()[230], 230u | (230 % 7) << 8 | 0x030000u);  // each value's low byte
  EXPECT_EQ(card.palettes.at("QUENPAL").Ranges().size(), 1u);
}

TEST_F(PaletteBuilderTest, AColourTableWithoutItsColumnsOrFileIsRefusedAndLeavesTheColours) {
  builder.Bind(card);
  builder.FillSystemColours();
  writeParam("rg.csv", "R,G\n1,2\n");
  EXPECT_FALSE(builder.ReadColourTable("rg.csv"));
  EXPECT_FALSE(builder.ReadColourTable("absent.csv"));
  EXPECT_EQ(table0().size(), 231u);
  EXPECT_EQ(table0()[0], 0xFFFFFFu);
  // An unbound builder has no palette to make a table in.
  PaletteBuilder unbound;
  EXPECT_THROW(unbound.FillSystemColours(), TKException);
}

TEST_F(PaletteBuilderTest, SystemColoursWrittenThroughTheCardFileSet) {
  select(card);
  builder.Bind(card);
  builder.FillSystemColours();
  builder.FillSystemColours();  // refilled, not appended
  card.WritePalettes();
  Bytes cpt;
  cpt.s("CPQ2").u16(256).u16(14).u16(0).u16(0).u16(1).u16(0).u16(231);
  for (std::size_t i = 0; i < 231; ++i) {
    const std::uint32_t c = HandheldSystemPalette()[i];
    cpt.u8(255).u8(c >> 16).u8(c >> 8).u8(c);
  }
  EXPECT_EQ(cardFile("POSITION/VCTMAP/QRVKDF2/DATA/QUENPAL.CPT"), cpt.v);
  // Index 225 is silver, 230 the first black of the table's tail.
  EXPECT_EQ(table0()[225], 0xC0C0C0u);
  EXPECT_EQ(table0()[230], 0u);
}

TEST_F(PaletteBuilderTest, ColourMapsTakeEqualColoursElseTheNearest) {
  discbuilder::Dpat2Spec d = sampleSection();
  std::array<discbuilder::Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t c = HandheldSystemPalette()[static_cast<std::size_t>(10 * i)];
    colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(c >> 16)};
  }
  colours[15] = {250, 2, 3};  // nearest: pure red
  d.colourSets.push_back(colours);
  d.styles[0].colourSets[0] = 2;
  d.styles[1].colourSets[0] = 7;  // a set the disc does not have
  const DiscContext& disc = open(mapSpec(d), true);
  builder.Bind(card);
  builder.FillSystemColours();
  builder.BuildColourMaps(disc.management());
  ASSERT_EQ(builder.MapCount(), disc.management().styles().size());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(builder.ColourIndex(0, i), 10 * i) << i;
  EXPECT_EQ(builder.ColourIndex(0, 15), 125);
  EXPECT_EQ(builder.ColourIndex(1, 3), -1);
  EXPECT_EQ(builder.ColourIndex(0, 16), -1);
  EXPECT_EQ(builder.ColourIndex(-1, 0), -1);
  EXPECT_EQ(builder.ColourIndex(static_cast<int>(builder.MapCount()), 0), -1);
}

}  // namespace
}  // namespace tilewright::testing
