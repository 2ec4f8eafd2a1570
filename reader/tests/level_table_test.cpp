/*
 * Checks how a map's level table is built from display entries and map sheets, and how points are
 * looked up through those sheets. A test builds a map disc from a recipe, patches bytes if it
 * needs odd data, and opens it, so patches must come before the open. Asking for the map
 * information then builds the table, whose rows, coverage and errors are compared with values
 * worked out here.
 */
#include "maps/level_table.h"

#include <cmath>

#include "map_tables_fixture.h"

using namespace discbuilder;

namespace {

// Metres in one MapCoord unit: the circumference for a radius of 6377397.155 m divided into 2^32
// units, about 0.0093 m each.
constexpr double kMetres = 2 * 3.14159265358979323846 * 6377397.155 / 4294967296.0;

class LevelTable : public MapTablesFixture {};

// Height in MapCoord units of a sheet of the default grid at a level.
std::int32_t heightAt(int level) {
  const std::int32_t south = 35 * 36000;
  return mapCoordOf(south + (6000 << level)) - mapCoordOf(south);
}

struct Row {
  int level;
  std::uint32_t viewSet;
  std::uint8_t scale;
};

void expectRows(const TerravaMapInfo& info, const std::vector<Row>& rows) {
  // A wrong count returns from this helper before the loop can index past the table; the calling
  // test still goes on.
  ASSERT_EQ(info.levelCount, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::int8_t>(info.levelTable[i].level), rows[i].level);
    EXPECT_EQ(info.levelTable[i].viewSet, rows[i].viewSet);
    // A scale is the sheet height in metres divided by 240 times the scale byte. On one level,
    // doubling the byte halves the scale: bytes 25 and 50 on level 2 divide the same height by
    // 6000 and 12000.
    EXPECT_DOUBLE_EQ(info.levelTable[i].scale, heightAt(rows[i].level) * kMetres / (rows[i].scale * 240.0));
  }
}

TEST_F(LevelTable, RowsComeFromTheLevelEntriesOfEachFormat) {
  // The sample entries end in a repeat, a view set 15 entry and a level without sheets: no rows.
  const std::vector<Row> ordinary = {{2, 10, 25}, {2, 11, 50}, {2, 12, 100}, {1, 10, 15}, {1, 11, 30},
                                     {1, 12, 60}, {0, 10, 5},  {0, 11, 10},  {0, 12, 20}};
  for (std::uint8_t minor : {0, 1, 2}) {
    SCOPED_TRACE(int(minor));
    const std::int16_t h = open(buildMapDisc(recipe(minor)));
    const TerravaMapInfo& info = *terrava_getMapInfo(h);
    std::vector<Row> rows = ordinary;
    if (minor == 2) rows.insert(rows.end(), {{0, 1, 20}, {0, 2, 40}, {0, 3, 80}, {0, 4, 5}});
    expectRows(info, rows);
    EXPECT_DOUBLE_EQ(terrava_getDisplayableMaxScale(h), info.levelTable[0].scale);
    EXPECT_EQ(terrava_getMapInfo(h)->levelTable, info.levelTable);  // built once

    // Coverage: the root sheet's rectangle.
    const std::int32_t w = mapCoordOf(139 * 36000), s = mapCoordOf(35 * 36000);
    const std::int32_t e = mapCoordOf(139 * 36000 + 4 * 9000), n = mapCoordOf(35 * 36000 + 4 * 6000);
    EXPECT_EQ(info.coverage.width, e - w);
    EXPECT_EQ(info.coverage.height, n - s);
    // Half the width is added to the west edge because w + e could overflow 32 bits.
    EXPECT_EQ(info.coverage.centerX, w + (e - w) / 2);
    EXPECT_EQ(info.coverage.centerY, s + (n - s) / 2);
    terrava_close(h);
  }
}

TEST_F(LevelTable, ZeroScaleBytesAndLevelsWithoutDataGiveNoRow) {
  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  s.dpat2->styles.resize(4);     // (2,10) (2,11) (2,12) (1,10)
  s.dpat2->styles[1].scale = 0;  // an infinite scale
  MapDisc map = buildMapDisc(s);
  // No level-1 sheet has data any more: the level-1 entry gives no row either.
  for (int i = 1; i <= 4; ++i) patch(map, "sheets", 48 * i + 29, {0, 0});
  const std::int16_t h = open(map);
  // Of the four entries, the second drops out for its zero byte and the fourth, (1,10), for want
  // of a level-1 sheet with data, which leaves the first and third.
  expectRows(*terrava_getMapInfo(h), {{2, 10, 25}, {2, 12, 100}});
}

TEST_F(LevelTable, FirstSheetWithDataIsFoundDepthFirstThroughSheetsWithData) {
  MapDisc map = buildMapDisc(recipe(0));
  const std::int16_t h = open(map);
  const auto& sheets = entryOf(h).sheets;
  // Sheet 0 is the level-2 root, 1 to 4 are level 1 and 5 onwards level 0, four under each parent.
  // The search reaches sheet 5 through sheet 1; a level that no sheet has gives kNoZuyou.
  EXPECT_EQ(terrava::detail::firstSheetWithDataAt(sheets, 2), 0);
  EXPECT_EQ(terrava::detail::firstSheetWithDataAt(sheets, 1), 1);
  EXPECT_EQ(terrava::detail::firstSheetWithDataAt(sheets, 0), 5);
  EXPECT_EQ(terrava::detail::firstSheetWithDataAt(sheets, -1), kNoZuyou);
  auto copy = sheets;
  copy[1].dataSize = 0;  // skipped and not descended into
  // Sheets 5 to 8 hang under sheet 1, so the answer moves on to 9, the first child of sheet 2.
  EXPECT_EQ(terrava::detail::firstSheetWithDataAt(copy, 0), 9);
}

TEST_F(LevelTable, MapWithoutSheetsHasNoLevelsAndZeroCoverage) {
  MapDiscSpec s = recipe(1);
  s.writeSheets = false;
  const std::int16_t h = open(buildMapDisc(s));
  const TerravaMapInfo& info = *terrava_getMapInfo(h);
  EXPECT_EQ(info.levelCount, 0);
  EXPECT_EQ(info.coverage.width, 0);
  EXPECT_EQ(info.coverage.centerX, 0);
  EXPECT_EQ(terrava_getDisplayableMaxScale(h), 0.0);
  const MapCoord p{0, 0};
  char level = 42;
  EXPECT_EQ(terrava_coverPoints(h, 1, &p, 0, level), 0);
  EXPECT_EQ(level, 42);
  // With no points nothing is left to find, so the call succeeds even without sheets and reports
  // -1, while the failing call above leaves level as it was.
  EXPECT_EQ(terrava_coverPoints(h, 0, &p, 0, level), 1);
  EXPECT_EQ(level, -1);
}

TEST_F(LevelTable, FailedDisplayTableLeavesTheTableUnbuilt) {
  MapDisc map = buildMapDisc(recipe(2));
  patch(map, "dpat2", 8, {0x7F, 0xFF});  // style count beyond the section
  const std::int16_t h = open(map);
  EXPECT_EQ(codeOf([&] { terrava_getMapInfo(h); }), 1049u);
  // The table pointer stays null after the failure, so the second request tries to build it again
  // and throws again instead of returning a partial result.
  EXPECT_EQ(entryOf(h).mapInfo->levelTable, nullptr);
  EXPECT_EQ(codeOf([&] { terrava_getMapInfo(h); }), 1049u);
}

MapCoord pointIn(int column, int row, std::int32_t dx = 4500, std::int32_t dy = 3000) {
  return {mapCoordOf(139 * 36000 + column * 9000 + dx), mapCoordOf(35 * 36000 + row * 6000 + dy)};
}

TEST_F(LevelTable, CoverPointsGivesTheHighestLevelWherePointsWereFound) {
  MapDiscSpec s = recipe(1);
  s.grid.emptyCells = {{3, 3}};
  const std::int16_t h = open(buildMapDisc(s));
  char level = 42;

  const MapCoord inData[] = {pointIn(0, 0), pointIn(1, 0), pointIn(2, 1)};
  EXPECT_EQ(terrava_coverPoints(h, 3, inData, 0, level), 1);
  EXPECT_EQ(level, 0);
  // Asked from level 2, the same points are found in the root, so the fourth argument bounds the
  // answer from below.
  EXPECT_EQ(terrava_coverPoints(h, 3, inData, 2, level), 1);
  EXPECT_EQ(level, 2);

  // A point over a cell without data is only covered by its level-1 parent.
  const MapCoord withEmpty[] = {pointIn(3, 3), pointIn(2, 3)};
  EXPECT_EQ(terrava_coverPoints(h, 2, withEmpty, 0, level), 1);
  EXPECT_EQ(level, 1);

  // Outside the map the walk runs off the end of the chain.
  level = 42;
  const MapCoord outside[] = {pointIn(0, 0), {mapCoordOf(130 * 36000), mapCoordOf(35 * 36000)}};
  EXPECT_EQ(terrava_coverPoints(h, 2, outside, 0, level), 0);
  EXPECT_EQ(level, 42);

  // The walk goes on from where the last point was found, never back along the chain.
  const MapCoord backwards[] = {pointIn(3, 0), pointIn(0, 3)};
  EXPECT_EQ(terrava_coverPoints(h, 2, backwards, 0, level), 0);

  // The handle is checked before the count: zero points would succeed on an open map.
  EXPECT_EQ(codeOf([&] { terrava_coverPoints(7, 0, inData, 0, level); }), 1025u);
}

TEST_F(LevelTable, CoverPointsNeverFollowsAFirstChildOf0xFFFF) {
  MapDisc map = buildMapDisc(recipe(2));
  for (std::size_t i = 5; i < map.sheets.size(); ++i) patch(map, "sheets", 48 * i + 46, {5});
  const std::int16_t h = open(map);
  const MapCoord p[] = {pointIn(1, 1)};
  char level = 42;
  EXPECT_EQ(terrava_coverPoints(h, 1, p, -1, level), 1);
  EXPECT_EQ(level, 0);
}

}  // namespace

namespace {

TEST_F(LevelTable, ALoopingChainIsInconsistentDataNotAHang) {
  MapDisc map = buildMapDisc(recipe(1));
  patch(map, "sheets", 48 * 4 + 4, {0x00, 0x01});  // the last level-1 sheet chains back to the first
  const std::int16_t h = open(map);
  // The second point lies in no sheet, so without the loop check the walk would circle through
  // sheets 1 to 4 without end.
  const MapCoord points[] = {pointIn(0, 0), {mapCoordOf(130 * 36000), mapCoordOf(35 * 36000)}};
  char level = 42;
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_coverPoints(h, 2, points, 0, level); }, &detail), 1049u);
  EXPECT_EQ(detail, "map-sheet chain loops");
  EXPECT_EQ(level, 42);
}

}  // namespace
