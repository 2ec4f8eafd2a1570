// Route points matched to road links: the score of a road's links at a node, the match within a
// rectangle with and without link ids, within a required link id and without the links marked to
// be skipped, and the walk of up to 450 m on to a road whose link ids can be used.

#include "terrava/route_points.h"

#include "road_fixture.h"
#include "roads/road_finder.h"
#include "roads/road_search.h"
#include "roads/route_point_match.h"

using namespace discbuilder;
using namespace terrava::detail;

namespace {

// A row of nodes about 170 m apart, west to east: road 0 (no link ids) from junction 0 to 3,
// road 1 (link ids 0x40000100..0x40000300, rank 2, boundaries at every node) from junction 3 to 6, one-way;
// road 2 (link id 0x10000500, bit 28 set) from junction 6 to 8.
class RoutePoints : public RoadFixture {
 protected:
  static constexpr std::uint16_t kStep = 245, kOrigin = 15000;

  static RoadLayerPlan line() {
    RoadLayerPlan l;
    auto road = [&](int from, int to) {
      RoadSpec r;
      for (int n = from; n <= to; ++n) r.nodes.push_back({static_cast<std::uint16_t>(n), 0, std::nullopt});
      return r;
    };
    l.roads.push_back(road(0, 3));
    RoadSpec linked = road(3, 6);
    linked.linkIDs = {{0x40001010, 0x40003010}};
    linked.attrB = 2;
    for (std::size_t k = 1; k + 1 < linked.nodes.size(); ++k) linked.nodes[k].linkLevel = 4;
    l.roads.push_back(linked);
    RoadSpec skipped = road(6, 8);
    skipped.linkIDs = {{0x10000500, 0x10000500}};
    l.roads.push_back(skipped);
    // Junctions 3 and 6 join two roads; the others are simple nodes.
    l.infos.push_back({});
    l.infos[0].roads = {{0, {}}, {1, {}}};
    l.infos.push_back({});
    l.infos[1].roads = {{1, {}}, {2, {}}};
    for (int n = 0; n <= 8; ++n) {
      RoadNodeSpec node{static_cast<std::uint16_t>(kOrigin + kStep * n), kOrigin, -1,
                        n < 3   ? 0
                        : n < 6 ? 1
                                : 2};
      if (n == 3) node = {node.x, node.y, 0, -1};
      if (n == 6) node = {node.x, node.y, 1, -1};
      l.nodes.push_back(node);
    }
    return l;
  }

  void SetUp() override {
    map = roadMap({{{0, 0}, line()}});
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheetAt(map, 0, 0), kOrigin, kOrigin));
  }
  MapCoord node(int n) { return u->nodes[n].position; }
  RoadRec* road(int k) { return u->nodes[k == 0 ? 0 : k == 1 ? 4 : 7].road(h); }
  MapCoord between(int a, int b, double f, std::int32_t dy = 0) {
    return {node(a).x + static_cast<std::int32_t>((node(b).x - node(a).x) * f), node(a).y + dy};
  }

  struct Found {
    RoutePointMatchStatus status = RoutePointUnmatched;
    MapCoord point{-1, -1};
    RoadRec* road = nullptr;
    std::uint8_t link = 99;
    NodeRec* node = nullptr;
  };

  MapDisc map;
  std::int16_t h = -1, r = -1;
  RoadUnitRec* u = nullptr;
  const MapCoord size{60000, 60000};
};

TEST_F(RoutePoints, ProjectionAndLinkScores) {
  MapCoord nearest;
  int code = -1;
  EXPECT_DOUBLE_EQ(projectOntoSegmentPlain({0, 0}, {100, 0}, {50, 10}, nearest, code), 100.0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(nearest.x, 50);
  projectOntoSegmentPlain({0, 0}, {100, 0}, {-5, 0}, nearest, code);
  EXPECT_EQ(code, 2);
  projectOntoSegmentPlain({0, 0}, {100, 0}, {100, 3}, nearest, code);
  EXPECT_EQ(code, 3);
  // Equal scores at a middle node: the arriving link, link index i - 1.
  RoadRec& r0 = *road(0);
  RoutePointMatch m;
  const MapCoord above{node(1).x, node(1).y + 100};
  const double s = scoreRoutePointLink(r0, *r0.nodes[1].node, above, 1e6, RoutePointQuery{}, m);
  EXPECT_DOUBLE_EQ(s, 1 - 1e4 / 1e6);
  EXPECT_EQ(m.linkIndex, 0);
  EXPECT_EQ(m.status, RoutePointAtNode);
  EXPECT_EQ(m.node, r0.nodes[1].node);
  // Link ids required on a road without them: no score.
  RoutePointQuery required;
  required.linkIdsRequired = true;
  EXPECT_EQ(scoreRoutePointLink(r0, *r0.nodes[1].node, above, 1e6, required, m), -1e300);
  EXPECT_EQ(m.status, RoutePointUnmatched);
}

TEST_F(RoutePoints, MatchesWithinTheRectangleOnRoadsWithLinkIds) {
  Found f;
  // Over road 0, but road 0 has no link ids: the nearest road with them is road 1.
  f.status = terrava_findRoutePoint(r, between(2, 3, 0.5, 50), 0, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointAtNode);
  EXPECT_EQ(f.road, road(1));
  EXPECT_EQ(f.link, 0);
  EXPECT_EQ(f.node, &u->nodes[3]);
  // Inside link 1 of road 1.
  f.status = terrava_findRoutePoint(r, between(4, 5, 0.5, 50), 0, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointOnLink);
  EXPECT_EQ(f.road, road(1));
  EXPECT_EQ(f.link, 1);
  EXPECT_EQ(f.point.y, node(4).y);
  // The skip flag leaves road 2 out (its id has bit 28 set); without it road 2 matches.
  f.status = terrava_findRoutePoint(r, between(6, 7, 0.5, 50), 0, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.road, road(2));
  f.status = terrava_findRoutePoint(r, between(6, 7, 0.5, 50), 1, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointAtNode);
  EXPECT_EQ(f.road, road(1));
  // The short form returns the same without the node, whatever its extra argument.
  Found g;
  EXPECT_EQ(terrava_findRoadHavingLinkID(r, between(4, 5, 0.5, 50), 0, size, g.point, g.road, g.link), 1);
  EXPECT_EQ(g.road, road(1));
  Found g2;
  EXPECT_EQ(
      terrava_findRoadHavingLinkID(r, between(4, 5, 0.5, 50), 0, size, 12345, g2.point, g2.road, g2.link), 1);
  EXPECT_EQ(g2.point.x, g.point.x);
  EXPECT_EQ(g2.link, g.link);
}

TEST_F(RoutePoints, RequiredLinkIdAndItsPrecision) {
  Found f;
  const MapCoord size{200000, 200000};
  // Near link 0 of road 1 (id 0x40001010) but only link 2 (0x40003010) is wanted.
  f.status =
      terrava_findRoutePoint(r, between(3, 4, 0.5, 50), 0x40003010, 0, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointAtNode);
  EXPECT_EQ(f.link, 2);
  EXPECT_EQ(f.node, &u->nodes[5]);
  // A rank-2 id whose digits are 0 matches every link of that link number: link 0 itself.
  f.status =
      terrava_findRoutePoint(r, between(3, 4, 0.5, 50), 0x40001000, 0, size, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointOnLink);
  EXPECT_EQ(f.link, 0);
}

TEST_F(RoutePoints, FarFromEveryLinkNothingMatches) {
  Found f;
  // Farther than the rectangle's half diagonal from every link: every score is clamped at 0.
  f.status = terrava_findRoutePoint(r, between(4, 5, 0.5, 15000), 0, {20000, 20000}, f.point, f.road, f.link,
                                    f.node);
  EXPECT_EQ(f.status, RoutePointUnmatched);
  EXPECT_EQ(f.road, nullptr);
  EXPECT_EQ(f.point.x, -1);
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_findRoutePoint(7, {}, 0, size, f.point, f.road, f.link, f.node); }, &detail),
            1062u);
  EXPECT_EQ(detail, "terrava_findRoutePoint");
  EXPECT_EQ(codeOf([&] { terrava_findRoadHavingLinkID(7, {}, 0, size, f.point, f.road, f.link); }, &detail),
            1062u);
  EXPECT_EQ(detail, "terrava_findRoadHavingLinkID");
}

TEST_F(RoutePoints, WalkingOnToARoadWithLinkIds) {
  Found f;
  // On road 1 itself: at once, on the link, without writing the node.
  f.status = terrava_findRoutePoint(r, between(4, 5, 0.5, 30), 1, size, 0, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointOnLink);
  EXPECT_EQ(f.road, road(1));
  EXPECT_EQ(f.link, 1);
  EXPECT_EQ(f.node, nullptr);
  // On road 0 (no link ids), about 135 m before junction 3, without skipping: along node order
  // the walk reaches road 1 at junction 3.
  f = {};
  f.status = terrava_findRoutePoint(r, between(2, 3, 0.2, 30), 0, size, 0, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointAtNode);
  EXPECT_EQ(f.road, road(1));
  EXPECT_EQ(f.link, 0);
  EXPECT_EQ(f.node, &u->nodes[3]);
  EXPECT_EQ(f.point.x, node(3).x);
  // From the start of road 0 junction 3 lies more than 450 m along the roads: nothing.
  ASSERT_GT(metresBetween(node(0), node(3), cosOfLatitude(node(0).y)), 460);
  f = {};
  f.status = terrava_findRoutePoint(r, between(0, 1, 0.01, 30), 0, size, 0, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointUnmatched);
  // On road 2, skipping its links (bit 28): the match takes road 1 at junction 6. Upstream the
  // walk may go against one-way road 1 and takes it at once; downstream it may not, and road 2
  // beyond is skipped.
  f = {};
  f.status = terrava_findRoutePoint(r, between(6, 7, 0.3, 30), 1, size, 1, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointOnLink);
  EXPECT_EQ(f.road, road(1));
  EXPECT_EQ(f.link, 2);
  f = {};
  f.status = terrava_findRoutePoint(r, between(6, 7, 0.3, 30), 1, size, 0, f.point, f.road, f.link, f.node);
  EXPECT_EQ(f.status, RoutePointUnmatched);
}

}  // namespace
