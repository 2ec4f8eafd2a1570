/*
 * Checks the tables of a map disc: the sheet grid, its encoded records, the tables the label
 * points at, and the checks that refuse broken input. The sheets form one flat list, coarsest
 * level first, and refer to each other by index, so moving a record breaks the links to it.
 * Refusal tests damage a fresh copy or sample each time, so one fault cannot hide another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "testing/discbuilder/map_disc.h"

namespace discbuilder {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SheetGrid, TreeIsGroupedByLevelWithConsecutiveChildrenAndGridNeighbours) {
  SheetGridSpec recipe;
  recipe.topLevel = 2;
  recipe.detailSplit = 2;
  const auto sheets = makeSheetGrid(recipe);
  // Each sheet has four children down to the detail level -1: sheet 0, then 1 to 4, 5 to 20 and 21
  // to 84.
  ASSERT_EQ(sheets.size(), 1u + 4 + 16 + 64);
  EXPECT_NO_THROW(checkSheetTable(sheets, 2));
  EXPECT_THROW(checkSheetTable(sheets, 1), std::invalid_argument);  // detail sheets need 2.2

  EXPECT_EQ(sheets[0].firstChild, 1);
  EXPECT_EQ(sheets[0].childCount, 4);
  // Children row by row from the north-west: sheet 1 is the north-west quarter.
  EXPECT_EQ(sheets[1].west, sheets[0].west);
  EXPECT_EQ(sheets[1].north, sheets[0].north);
  // Sheets 1 and 2 are the northern pair and 3 and 4 the southern, so east is +1, south +2 and
  // south-east +3.
  EXPECT_EQ(sheets[1].neighbours[kEast], 2);
  EXPECT_EQ(sheets[1].neighbours[kSouth], 3);
  EXPECT_EQ(sheets[1].neighbours[kSouthEast], 4);
  EXPECT_EQ(sheets[1].neighbours[kNorth], kNoSheet);
  EXPECT_EQ(sheets[4].next, kNoSheet);  // the level-1 chain ends at its last sheet

  // Both coordinates grow towards the north-east. In the 4 by 4 grid of level 0, (1, 1) and (2, 2)
  // have different parents, so this link has to cross a parent's border.
  const std::uint16_t a = gridSheetIndex(sheets, recipe, 1, 1);
  const std::uint16_t b = gridSheetIndex(sheets, recipe, 2, 2);
  EXPECT_EQ(sheets[a].neighbours[kNorthEast], b);
  EXPECT_EQ(sheets[b].neighbours[kSouthWest], a);
  EXPECT_EQ(sheets[a].childCount, 4);
  EXPECT_EQ(sheets[sheets[a].firstChild].level, -1);
}

TEST(SheetGrid, ChecksRefuseBrokenTables) {
  auto sheets = makeSheetGrid({});
  auto broken = sheets;
  // The table's size is one past its last valid index.
  broken[1].next = static_cast<std::uint16_t>(sheets.size());
  EXPECT_THROW(checkSheetTable(broken, 2), std::invalid_argument);
  broken = sheets;
  broken[0].dataSize = 0;  // an upper sheet with children needs data
  EXPECT_THROW(checkSheetTable(broken, 2), std::invalid_argument);
  broken = sheets;
  std::swap(broken[2], broken[6]);  // a level-0 record among the level-1 ones
  EXPECT_THROW(checkSheetTable(broken, 2), std::invalid_argument);
}

// The first child's index moves from byte 22 to byte 44 in the newer form. Its two bytes differ,
// 01 and 23, so a swapped byte order would fail.
TEST(SheetRecord, BothFormsPlaceChildrenWhereTheirReadersLook) {
  SheetSpec s;
  s.level = 0;
  s.childCount = 4;
  s.firstChild = 0x0123;
  s.west = -1;
  const auto old = encodeSheetRecord(s, 7, 1, AddressForm::Bcd);
  EXPECT_EQ(old[1], 4);
  EXPECT_EQ(old[22], 0x01);
  EXPECT_EQ(old[23], 0x23);
  // -1 as a signed 24-bit value.
  EXPECT_EQ((Bytes{old[31], old[32], old[33]}), (Bytes{0xFF, 0xFF, 0xFF}));
  const auto v22 = encodeSheetRecord(s, 7, 2, AddressForm::Bcd);
  EXPECT_EQ(v22[3], 7);  // its own index
  EXPECT_EQ(v22[44], 0x01);
  EXPECT_EQ(v22[45], 0x23);
  EXPECT_EQ(v22[46], 3);  // child count - 1
}

TEST(MapDisc, LabelPointsAtTheTablesOfItsFormat) {
  for (std::uint8_t minor : {0, 2}) {
    MapDiscSpec recipe;
    recipe.label.minorVersion = minor;
    MapDisc map = buildMapDisc(recipe);
    const DiscLayout layout = map.disc.layout();
    const LabelSpec& label = map.disc.label();
    EXPECT_EQ(label.sheetTableSector, layout.section("sheets").firstSector);
    // A sheet record takes 48 bytes.
    EXPECT_EQ(label.sheetTableBytes, 48u * map.sheets.size());
    if (minor == 2) {
      EXPECT_EQ(label.dpat2Sector, layout.section("dpat2").firstSector);
      const Bytes dir = map.disc.imageBytes(layout.section("dpat2").byteAddress(), 42);
      EXPECT_EQ(dir[40] << 8 | dir[41], 104);  // the trailer size
      EXPECT_TRUE(layout.has("glyphs"));
    } else {
      EXPECT_EQ(label.dpatSector, layout.section("dpat").firstSector);
      EXPECT_FALSE(layout.has("dpat2"));
    }
    // buildMapDisc fills in the sectors of the sheets it returns; a 0 left here would mean a sheet
    // whose data was never placed.
    for (const SheetSpec& s : map.sheets) EXPECT_NE(s.dataSector, 0u);
  }
}

TEST(Dpat2Writer, RefusesStylesNamingMissingSets) {
  Dpat2Spec d = sampleDpat2(2);
  d.styles[0].lineSet = 9;
  EXPECT_THROW(checkDpat2(d), std::invalid_argument);
  // Starts again from an intact sample, or the bad line set above would cause this refusal too.
  d = sampleDpat2(2);
  d.glyphSets[0].composites[1].parts[0].code = 0x1234;
  EXPECT_THROW(checkDpat2(d), std::invalid_argument);
}

}  // namespace
}  // namespace discbuilder
