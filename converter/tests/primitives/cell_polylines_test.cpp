/*
 * Checks how MakeCellPolylines cuts a line to one cell and turns the parts inside it into polyline
 * primitives. Each test but the last goes through the polylines helper, which checks the fields
 * the primitives share and hands back only their points; the last one looks at the serialised
 * record. The expected values rest on cells that lie 255 units apart and share their borders, with
 * positions counted from the cell's low corner.
 */
#include <gtest/gtest.h>

#include "primitive_fixture.h"

namespace tilewright::testing {
namespace {

using Cell = std::vector<CellPoint>;

// The checks in here are EXPECTs, so a mismatch is reported and the pieces still reach the caller.
std::vector<Cell> polylines(tul::rect<int> const& cell, Points const& points) {
  std::vector<PrimitivePtr> out;
  bool made = MakeCellPolylines(cell, 7, 0xE3, points.data(), points.size(), out);
  EXPECT_EQ(made, !out.empty());
  std::vector<Cell> result;
  for (PrimitivePtr const& p : out) {
    EXPECT_EQ(p->typeCode(), kTypePolyline);
    EXPECT_EQ(p->layer, 7);
    EXPECT_EQ(p->displayMask, 0xE3);
    result.push_back(pointsOf(*p));
  }
  return result;
}

// The segment from (400, 10) to (400, 100) lies wholly outside and gives nothing; the crossings at
// x = 255 close the first piece and open the second.
TEST(CellPolylines, ALineThatLeavesTheCellAndComesBackGivesTwoPieces) {
  Points line = {{10, 10}, {100, 10}, {400, 10}, {400, 100}, {100, 100}, {50, 120}};
  std::vector<Cell> pieces = polylines(cellRect(0, 0), line);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (Cell{{10, 10}, {100, 10}, {255, 10}}));
  EXPECT_EQ(pieces[1], (Cell{{255, 100}, {100, 100}, {50, 120}}));
}

TEST(CellPolylines, PositionsAreRelativeToTheCell) {
  Points line = {{300, 600}, {400, 700}};
  EXPECT_EQ(polylines(cellRect(1, 2), line), (std::vector<Cell>{{{45, 90}, {145, 190}}}));
}

TEST(CellPolylines, NothingForLinesOutsideOrOnlyTouchingACorner) {
  EXPECT_TRUE(polylines(cellRect(0, 0), {{300, 10}, {400, 10}, {400, 300}}).empty());
  // Passes through the corner (255, 255) and nowhere else inside.
  EXPECT_TRUE(polylines(cellRect(0, 0), {{200, 310}, {310, 200}}).empty());
  EXPECT_TRUE(polylines(cellRect(0, 0), {{10, 10}}).empty());
  EXPECT_TRUE(polylines(cellRect(0, 0), {}).empty());
}

TEST(CellPolylines, ALineOnTheSharedBorderBelongsToBothCells) {
  Points line = {{255, 20}, {255, 80}};
  EXPECT_EQ(polylines(cellRect(0, 0), line), (std::vector<Cell>{{{255, 20}, {255, 80}}}));
  EXPECT_EQ(polylines(cellRect(1, 0), line), (std::vector<Cell>{{{0, 20}, {0, 80}}}));
}

TEST(CellPolylines, ALineEndingOnTheBorderStaysOnePiece) {
  Points line = {{10, 10}, {255, 10}, {255, 50}, {10, 50}};
  EXPECT_EQ(polylines(cellRect(0, 0), line), (std::vector<Cell>{{{10, 10}, {255, 10}, {255, 50}, {10, 50}}}));
}

TEST(CellPolylines, ARepeatedPointNeitherBreaksNorRepeatsInTheLine) {
  EXPECT_EQ(polylines(cellRect(0, 0), {{10, 10}, {20, 10}, {20, 10}, {20, 30}}),
            (std::vector<Cell>{{{10, 10}, {20, 10}, {20, 30}}}));
}

// A y of 0.5 has to become 1, where rounding half to even would give 0; an x of 127.5 becomes 128
// either way.
TEST(CellPolylines, ClippedEndsRoundHalfAwayFromZero) {
  // Crosses x = 255 at y = 0.5 and x = 510 at y = 1.
  EXPECT_EQ(polylines(cellRect(0, 0), {{0, 0}, {510, 1}}), (std::vector<Cell>{{{0, 0}, {255, 1}}}));
  // Crosses y = 255 at x = 127.5 coming from below the cell's low y border of row 1.
  EXPECT_EQ(polylines(cellRect(0, 1), {{0, 0}, {255, 510}}), (std::vector<Cell>{{{128, 0}, {255, 255}}}));
}

// A segment with no change in x has no single crossing with x = 0 to calculate, since that would
// divide by 0, so its position alone must reject it. The second line is the same case in y.
TEST(CellPolylines, SegmentsParallelToABorderOutsideAreRejected) {
  EXPECT_TRUE(polylines(cellRect(0, 0), {{-10, 10}, {-10, 200}}).empty());
  EXPECT_TRUE(polylines(cellRect(0, 0), {{10, 300}, {200, 300}}).empty());
}

TEST(CellPolylines, LongPiecesAreSplitSharingTheirSplitPointsAndPlacedLast) {
  // 599 points inside one cell and the point where the line leaves it make a piece of 600
  // points; a short piece after it shows where the split-off heads go.
  Points line;
  // Neighbouring points differ, since repeated ones would be merged and the count would fall short
  // of 599.
  for (int i = 0; i < 599; ++i) line.push_back({i % 200, i / 200 * 60 + (i % 2)});
  line.push_back({300, 250});
  line.push_back({250, 250});
  line.push_back({240, 240});
  std::vector<Cell> pieces = polylines(cellRect(0, 0), line);
  ASSERT_EQ(pieces.size(), 4u);
  // Each head takes 255 points and the next part starts again at its last one, so a cut uses up
  // 254: 600 - 2 * 254 = 92 points stay in the first place.
  EXPECT_EQ(pieces[0].size(), 92u);
  EXPECT_EQ(pieces[1], (Cell{{255, 250}, {250, 250}, {240, 240}}));
  EXPECT_EQ(pieces[2].size(), 255u);
  EXPECT_EQ(pieces[3].size(), 255u);
  auto at = [&](int i) { return CellPoint{std::uint8_t(i % 200), std::uint8_t(i / 200 * 60 + (i % 2))}; };
  EXPECT_EQ(pieces[2].front(), at(0));
  EXPECT_EQ(pieces[2].back(), at(254));
  EXPECT_EQ(pieces[3].front(), at(254));
  EXPECT_EQ(pieces[3].back(), at(508));
  EXPECT_EQ(pieces[0].front(), at(508));
  // The line leaves the cell between (198, 120) and (300, 250), at y = 192.6.
  EXPECT_EQ(pieces[0][90], at(598));
  EXPECT_EQ(pieces[0][91], (CellPoint{255, 193}));
}

// 255 is the largest count the record's single count byte can hold, so splitting must start only
// above it.
TEST(CellPolylines, APieceOfExactly255PointsIsNotSplit) {
  Points line;
  for (int i = 0; i < 255; ++i) line.push_back({i, i % 2});
  std::vector<Cell> pieces = polylines(cellRect(0, 0), line);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].size(), 255u);
}

TEST(CellPolylines, SerialisesCountAndPoints) {
  std::vector<PrimitivePtr> out;
  Points line = {{1, 2}, {3, 4}, {255, 0}};
  ASSERT_TRUE(MakeCellPolylines(cellRect(0, 0), 1, 0xE1, line.data(), line.size(), out));
  EXPECT_EQ(recordOf(*out[0]), (ByteVector{3, 1, 2, 3, 4, 255, 0}));
}

}  // namespace
}  // namespace tilewright::testing
