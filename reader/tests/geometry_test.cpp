/*
 * Pins the integer geometry of map rectangles, of the 0 to 32768 coordinates inside a unit and of
 * the four-digit codes for its quarters. Most cases sit on an edge or one step beside it, because
 * that is where closed, half-open and wrapped comparisons differ. The conversions are checked in
 * both directions: codes to rectangles, points to codes, and map rectangles to unit coordinates
 * and back.
 */
#include <gtest/gtest.h>

#include <climits>

#include "terrava/geometry.h"
#include "terrava/unit_code.h"

namespace {

// Fixes the argument order as west, south, east, north for the cases below.
TerravaRect rect(std::int32_t west, std::int32_t south, std::int32_t east, std::int32_t north) {
  TerravaRect r;
  r.west = west;
  r.south = south;
  r.east = east;
  r.north = north;
  return r;
}

// West is the larger signed number here. As an unsigned distance from west the rectangle is 512
// wide: INT32_MAX lies at 255 and INT32_MIN at 256, both inside, while 0 lies more than 2^31 away.
TEST(TerravaRect, RangesAcrossTheWrapCompareUnsigned) {
  const TerravaRect wrap = rect(INT32_MAX - 255, 0, INT32_MIN + 256, 100);
  EXPECT_TRUE(wrap.contains({INT32_MIN, 50}));
  EXPECT_TRUE(wrap.contains({INT32_MAX, 50}));
  EXPECT_FALSE(wrap.contains({0, 50}));
  EXPECT_EQ(wrap.intersect(rect(INT32_MIN + 80, 0, INT32_MIN + 512, 100)), 1);
  EXPECT_EQ(rect(INT32_MIN + 80, 0, INT32_MIN + 512, 100).intersect(wrap), 1);
  EXPECT_EQ(wrap.intersect(rect(INT32_MIN + 256, 0, INT32_MIN + 512, 100)), 0);  // touching only
  EXPECT_EQ(wrap.intersect(rect(-10, -10, 10, 10)), 0);
}

// contains takes all four edges; containsHalfOpen leaves out east and north, so a point on the
// border of two neighbours belongs to one of them. intersect needs a shared area, not just a
// shared edge.
TEST(TerravaRect, EdgesAndTouching) {
  const TerravaRect r = rect(-100, -100, 100, 100);
  EXPECT_TRUE(r.contains({100, 100}));
  EXPECT_TRUE(r.contains({-100, -100}));
  EXPECT_FALSE(r.containsHalfOpen({100, 0}));
  EXPECT_FALSE(r.containsHalfOpen({0, 100}));
  EXPECT_TRUE(r.containsHalfOpen({-100, -100}));
  EXPECT_EQ(r.intersect(rect(100, -100, 200, 100)), 0);   // shares the east edge
  EXPECT_EQ(r.intersect(rect(99, -100, 200, 100)), 1);
  EXPECT_EQ(r.intersect(rect(-50, 100, 50, 200)), 0);      // shares the north edge
  EXPECT_EQ(r.crossedOn({0, 0}), 0);
  // West and north crossed together give bits 1 and 8, and east and south give 2 and 4 below.
  EXPECT_EQ(r.crossedOn({-101, 101}), 1 | 8);
  EXPECT_EQ(r.crossedOn({101, -101}), 2 | 4);
}

TEST(TerravaRect, FromMapRectangleAndNormalRect) {
  TerravaRect r;
  // The values are centre x, centre y, width and height. Halves are whole numbers: 301 / 2 = 150
  // gives 850 to 1150, and 201 / 2 = 100 gives -1100 to -900.
  r.setFrom(MapRectangle{1000, -1000, 301, 201});
  EXPECT_EQ(r.east, 1150);
  EXPECT_EQ(r.west, 850);
  EXPECT_EQ(r.north, -900);
  EXPECT_EQ(r.south, -1100);

  const TerravaRect unit = rect(0, 0, 65536, 32768);
  TerravaRect sub;
  // 0x1000 is the north-west quarter. Each axis is scaled by its own length: x 16384 * 65536 /
  // 32768 = 32768, y 16384 * 32768 / 32768 = 16384.
  sub.setFromNormalRect(unit, NormalRect(UnitCode(0x1000)));
  EXPECT_EQ(sub.west, 0);
  EXPECT_EQ(sub.east, 32768);
  EXPECT_EQ(sub.south, 16384);
  EXPECT_EQ(sub.north, 32768);
}

// A step lands 24 beyond the nearest edge, or 24 inside it for unAdjacentPoint. It is measured
// from the edge and not from the point: y = 999 becomes 1000 + 24 = 1024.
TEST(TerravaRect, SteppingAcrossEdges) {
  const TerravaRect r = rect(0, 0, 1000, 1000);
  const MapCoord out = r.adjacentPoint({0, 500});
  EXPECT_EQ(out.x, -24);
  EXPECT_EQ(out.y, 500);
  const MapCoord corner = r.adjacentPoint({0, 0});  // equally near west and south: west wins
  EXPECT_EQ(corner.x, -24);
  EXPECT_EQ(corner.y, 0);
  const MapCoord in = r.unAdjacentPoint({1000, 400});
  EXPECT_EQ(in.x, 976);
  EXPECT_EQ(r.adjacentPoint({500, 999}).y, 1024);

  MapCoord onEdge{1000, 500};
  r.unAdjacentIfOnBoundary(onEdge);
  EXPECT_EQ(onEdge.x, 976);
  // Three units from the edge still counts as on the boundary; four, as in the next case, leaves
  // the point alone.
  MapCoord near{997, 500};
  r.unAdjacentIfOnBoundary(near);
  EXPECT_EQ(near.x, 976);
  MapCoord inside{996, 500};
  r.unAdjacentIfOnBoundary(inside);
  EXPECT_EQ(inside.x, 996);
}

TEST(NormalRect, IntersectAndSetClampToTheUnit) {
  const TerravaRect unit = rect(1000, 2000, 1000 + 65536, 2000 + 65536);
  NormalRect n;
  // The unit is 65536 long, so two map units make one step: south is 16384 / 2 = 8192 and east
  // 32768 / 2 = 16384. West and north reach past the unit and stop at 0 and 32768.
  n.intersect(unit, rect(0, 2000 + 16384, 1000 + 32768, 1'000'000));
  EXPECT_EQ(n.west, 0);
  EXPECT_EQ(n.south, 8192);
  EXPECT_EQ(n.east, 16384);
  EXPECT_EQ(n.north, 32768);
  n.set(unit, rect(1001, 1000, 1000 + 3, 2000 + 65536 * 2));
  EXPECT_EQ(n.west, 1);   // 0.5 + 0.5 rounds up
  EXPECT_EQ(n.east, 2);   // 1.5 + 0.5
  EXPECT_EQ(n.south, 0);  // outside: clamped
  EXPECT_EQ(n.north, 32768);
}

// Digits run from the largest quarter to the smallest: 1 north-west, 2 north-east, 3 south-east, 4
// south-west, and 0 ends the code.
TEST(UnitCode, CodesOfPointsAndTheirRectangles) {
  EXPECT_EQ(UnitCode(NormalCoord{0, 0}).code, 0x4444);
  EXPECT_EQ(UnitCode(NormalCoord{32768, 32768}).code, 0x2222);
  EXPECT_EQ(UnitCode(NormalCoord{0, 32767}).code, 0x1111);
  // x = 16384 already belongs to the east half and y = 16383 still to the south half, hence 3;
  // inside that quarter the point hugs the north-west corner, hence 111.
  EXPECT_EQ(UnitCode(NormalCoord{16384, 16383}).code, 0x3111);
  const NormalRect nw(UnitCode(0x1000));
  EXPECT_EQ(nw.east, 16384);
  EXPECT_EQ(nw.north, 32768);
  EXPECT_EQ(nw.west, 0);
  EXPECT_EQ(nw.south, 16384);
  // 2 leaves x and y from 16384 to 32768, 3 then x from 24576 and y up to 24576, and 4 the
  // south-west 4096 of that.
  const NormalRect deep(UnitCode(0x2340));
  EXPECT_EQ(deep.west, 24576);
  EXPECT_EQ(deep.east, 28672);
  EXPECT_EQ(deep.south, 16384);
  EXPECT_EQ(deep.north, 20480);
}

TEST(UnitCode, EdgeComparisons) {
  const UnitCode whole(0);
  const UnitCode westEdge2048(0x4442);  // west edge at 2048
  EXPECT_EQ(NormalRect(westEdge2048).west, 2048);
  // At 0 the answer is no even for the whole unit, whose west edge is 0, although 0x2000 below
  // says yes at its own west edge, 16384.
  for (const UnitCode& u : {whole, westEdge2048, UnitCode(0x2222)}) EXPECT_FALSE(u.lessX(0));
  EXPECT_TRUE(westEdge2048.lessX(1));
  EXPECT_FALSE(UnitCode(0x2000).lessX(1));
  EXPECT_TRUE(UnitCode(0x2000).lessX(16384));
  EXPECT_FALSE(UnitCode(0x2000).lessX(16383));
  EXPECT_TRUE(UnitCode(0x2000).lessX(40000));
  // The east edge must lie strictly beyond the value; greaterY treats the north edge the same way.
  EXPECT_FALSE(whole.greaterX(32768));
  EXPECT_TRUE(whole.greaterX(32767));
  EXPECT_TRUE(UnitCode(0x1000).greaterY(32767));
  EXPECT_FALSE(UnitCode(0x4000).greaterY(16384));
  // The rectangle is the south-east quarter, exactly the area of 0x3000, so equal edges count as
  // contained.
  EXPECT_TRUE(UnitCode(0x3000).containedBy(NormalRect(32768, 16384, 16384, 0)));
  EXPECT_FALSE(UnitCode(0x1000).containedBy(NormalRect(32768, 16384, 16384, 0)));
  // The point lies inside the quarter, and both comparisons hold: they are not opposites.
  EXPECT_TRUE(UnitCode(0x1000).greater(NormalCoord{100, 20000}));
  EXPECT_TRUE(UnitCode(0x1000).less(NormalCoord{100, 20000}));
}

}  // namespace
