// The generator of the sample station maps, where its faults would not show as a plain failure of
// the whole map: shapes encoded as background records, the quad-tree codes of units, and the road
// network cut at unit edges.
#include <gtest/gtest.h>

#include <map>

#include "terrava/unit_code.h"
#include "testing/discbuilder/stations/road_units.h"
#include "testing/discbuilder/stations/sheet_units.h"

namespace {

using namespace discbuilder;
using namespace discbuilder::stations;

TEST(StationShapes, EveryPointStaysInTheSheetAndTheLastReachesItsTarget) {
  struct Case {
    const char* what;
    std::vector<Pt> points;
    bool area;
    int shift;
  } cases[] = {
      {"a line ending on the sheet's west edge", {{207, 11714}, {0, 11697}}, false, 1},
      {"a line ending on the east edge", {{32561, 100}, {32768, 117}}, false, 1},
      {"a long diagonal in many steps", {{0, 0}, {32768, 32768}}, false, 1},
      {"a wide level's line to the north-east corner", {{30001, 29999}, {32768, 32768}}, false, 3},
      {"an area along the south edge", {{100, 0}, {9000, 0}, {9000, 3000}, {100, 2900}}, true, 2},
  };
  for (const Case& c : cases) {
    const auto record = shapeRecord(c.points, c.area, c.shift, 0, 0, 0);
    ASSERT_TRUE(record) << c.what;
    const auto points = record->points();
    const int unit = 1 << c.shift;
    EXPECT_EQ(points.front(),
              std::make_pair(std::uint16_t(c.points.front().x), std::uint16_t(c.points.front().y)))
        << c.what;
    EXPECT_LE(std::abs(points.back().first - c.points.back().x), unit) << c.what;
    EXPECT_LE(std::abs(points.back().second - c.points.back().y), unit) << c.what;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // A point outside the sheet would wrap round as an unsigned 16-bit value.
      EXPECT_LE(points[i].first, 32768) << c.what;
      EXPECT_LE(points[i].second, 32768) << c.what;
      if (i > 0) {
        EXPECT_NE(points[i], points[i - 1]) << c.what << ": a repeated point cuts the line";
      }
    }
  }
}

TEST(StationUnits, CodesNameTheUnitsAsTheReaderPlacesThem) {
  for (int depth = 1; depth <= 3; ++depth) {
    const int n = 1 << depth, span = 32768 / n;
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) {
        const UnitCodeRect rect = unitCodeRect(unitCodeOf(c, r, depth));
        EXPECT_EQ(rect.west, c * span) << depth << " " << c << " " << r;
        EXPECT_EQ(rect.east, (c + 1) * span) << depth << " " << c << " " << r;
        EXPECT_EQ(rect.south, r * span) << depth << " " << c << " " << r;
        EXPECT_EQ(rect.north, (r + 1) * span) << depth << " " << c << " " << r;
      }
  }
}

// Disc units of a point at a fraction of the level-0 unit grid (column, row).
Pt onGrid(double column, double row) {
  return {column * kSheetWidth0 / kUnitsPerSheet0, row * kSheetHeight0 / kUnitsPerSheet0};
}

TEST(StationRoads, BoundaryNodesNameTheNodeAndRoadThatContinueThemInTheNeighbouringUnit) {
  // A road across a sheet's east edge (unit column 7 to 8) and on across a unit edge, with a
  // street that meets it in the middle unit and runs north across a unit edge.
  RoadGraph g;
  g.vertices = {onGrid(7.5, 2.5), onGrid(8.5, 2.4), onGrid(9.5, 2.45), onGrid(8.5, 3.5)};
  g.ways = {{RoadClass::National, "A", {0, 1, 2}}, {RoadClass::Street, "", {1, 3}}};
  const auto units = buildRoadUnits(g);
  ASSERT_EQ(units.size(), 4u);

  int boundaries = 0;
  for (const auto& [key, unit] : units) {
    const RoadLayerPlan& plan = unit.layer;
    for (const RoadNodeSpec& node : plan.nodes) {
      if (node.info < 0 || !plan.infos[std::size_t(node.info)].adjacent) continue;
      ++boundaries;
      const NodeInfoSpec& info = plan.infos[std::size_t(node.info)];
      // The node lies on the unit's edge; the neighbour is the unit across that edge.
      const int column = key.first % kUnitsPerSheet0, row = key.second % kUnitsPerSheet0;
      UnitKey other = key;
      if (node.x == column * kUnitSpan0)
        other.first -= 1;
      else if (node.x == (column + 1) * kUnitSpan0)
        other.first += 1;
      else if (node.y == row * kUnitSpan0)
        other.second -= 1;
      else if (node.y == (row + 1) * kUnitSpan0)
        other.second += 1;
      else
        ADD_FAILURE() << "a boundary node off the unit's edges";
      ASSERT_TRUE(units.count(other));
      const RoadLayerPlan& there = units.at(other).layer;
      ASSERT_LT(info.counterNode, there.nodes.size());
      const RoadNodeSpec& counterpart = there.nodes[info.counterNode];
      // The same place, counted in the other unit's sheet when the edge is a sheet's.
      const int dx = (other.first / kUnitsPerSheet0 - key.first / kUnitsPerSheet0) * 32768;
      const int dy = (other.second / kUnitsPerSheet0 - key.second / kUnitsPerSheet0) * 32768;
      EXPECT_EQ(counterpart.x + dx, node.x);
      EXPECT_EQ(counterpart.y + dy, node.y);
      // The road word names a road there that ends at the counterpart.
      const auto layout = encodeRoadLayer(there).layout;
      const auto road =
          std::find(layout.roadOffsets.begin(), layout.roadOffsets.end(), info.counterRoadWord & ~1);
      ASSERT_NE(road, layout.roadOffsets.end());
      const RoadSpec& r = there.roads[std::size_t(road - layout.roadOffsets.begin())];
      EXPECT_TRUE(r.nodes.front().node == info.counterNode || r.nodes.back().node == info.counterNode);
    }
  }
  EXPECT_EQ(boundaries, 6);  // both sides of the three edges crossed
}

}  // namespace
