// Nearest-road finding: the link nearest to a position with and without a heading, one-way
// roads, the preference for route links and for given link ids, the drift of the position
// offset, and the cases that find nothing.

#include "roads/road_finder.h"

#include <cmath>

#include "basalis/users_data_window.h"
#include "road_fixture.h"
#include "terrava/road_finding.h"
#include "terrava/users_data_binding.h"

using namespace discbuilder;
using terrava::detail::RoadUnitRec;

namespace {

// A window that only needs to be given back.
class TestWindow final : public basalis::UsersDataWindow {
 public:
  void undefine() override {
    ++undefined;
    delete this;
  }
  void redefine(MapRectangle&) override {}
  static inline int undefined = 0;
};

basalis::UsersDataWindow* defineTestWindow(MapRectangle&) { return new TestWindow; }

class TestRoute final : public Route {
 public:
  void getLinksInWindow(basalis::UsersDataWindow* window, RouteLinkArray& links,
                        RouteSpanArray& spans) override {
    ++asked;
    EXPECT_NE(window, nullptr);
    for (std::uint32_t id : linkIds) links.push_back({{}, id});
    spans.push_back({{}, 0, {}});  // no link
  }
  std::vector<std::uint32_t> linkIds;
  int asked = 0;
};

// Headings as binary angles clockwise from north.
constexpr long kNorth = 0, kEast = 1L << 30, kSouth = 1L << 31, kWest = 3L << 30;

class RoadFinder : public RoadFixture {
 protected:
  void SetUp() override {
    map = roadMap({{{0, 0}, gridNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheet, 16384, 16384));
    previousDefiner = terrava_setUsersDataWindowDefiner(defineTestWindow);
  }
  void TearDown() override {
    terrava_setUsersDataWindowDefiner(previousDefiner);
    RoadFixture::TearDown();
  }
  RoadRec* rowRoad(int j) { return u->nodes[3 * j].nodeInfo(h)->roads[0].road; }
  RoadRec* columnRoad(int i) { return u->nodes[i].nodeInfo(h)->roads[1].road; }

  struct Found {
    std::int16_t result = 0;
    MapCoord point{-1, -1};
    NodeDataRec* nodeData = nullptr;
    RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
    RoadRec* road = nullptr;
  };
  Found find(MapCoord p, bool useHeading = false, long heading = 0) {
    Found f;
    f.result = terrava_findRoad(r, p, useHeading, heading, f.point, f.nodeData, f.direction, f.road);
    return f;
  }

  MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t h = -1, r = -1;
  RoadUnitRec* u = nullptr;
  TerravaUsersDataWindowDefiner previousDefiner = nullptr;
};

TEST_F(RoadFinder, NearestLinkAndItsPoint) {
  // Just north of row 1, east of its first node.
  const MapCoord a = u->nodes[3].position;
  const MapCoord p{a.x + 2000, a.y + 500};
  const Found f = find(p);
  EXPECT_EQ(f.result, 2);  // the last candidate is a junction
  EXPECT_EQ(f.road, rowRoad(1));
  EXPECT_EQ(f.direction, RoadRec::LinkNone);
  EXPECT_NEAR(f.point.x, p.x, 2);
  EXPECT_EQ(f.point.y, a.y);
  // Without a direction the node data is the evaluated node's own.
  ASSERT_NE(f.nodeData, nullptr);
  EXPECT_EQ(f.nodeData->node, &u->nodes[3]);
}

TEST_F(RoadFinder, HeadingChoosesTheRoadAndTheDirection) {
  // Near junction 4, a little off both roads: the heading tells row from column.
  const MapCoord c = u->nodes[4].position;
  const MapCoord p{c.x + 300, c.y + 300};
  Found east = find(p, true, kEast);
  EXPECT_EQ(east.road, rowRoad(1));
  EXPECT_EQ(east.direction, RoadRec::LinkForward);
  EXPECT_EQ(east.nodeData->node, &u->nodes[5]);  // the node the travel leads to
  Found west = find(p, true, kWest);
  EXPECT_EQ(west.road, rowRoad(1));
  EXPECT_EQ(west.direction, RoadRec::LinkBackward);
  EXPECT_EQ(west.nodeData->node, &u->nodes[4]);
  Found north = find(p, true, kNorth);
  EXPECT_EQ(north.road, columnRoad(1));
  EXPECT_EQ(north.direction, RoadRec::LinkForward);
}

TEST_F(RoadFinder, OneWayRoadsCountTheHeadingWithItsSign) {
  // Just east of column 0 (one-way, northward) above node 0.
  const MapCoord n0 = u->nodes[0].position, n3 = u->nodes[3].position;
  const MapCoord p{n0.x + 200, n0.y + (n3.y - n0.y) / 16};
  const Found north = find(p, true, kNorth);
  EXPECT_EQ(north.road, columnRoad(0));
  EXPECT_EQ(north.direction, RoadRec::LinkForward);
  const Found south = find(p, true, kSouth);
  EXPECT_EQ(south.road, columnRoad(0));
  EXPECT_EQ(south.direction, RoadRec::LinkBackward);
  // Against a one-way road the heading costs what it earns along a two-way one.
  using namespace terrava::detail;
  const Heading h = headingOf(true, kSouth);
  const LinkScore oneWay = scoreLink(n0, n3, p, 1e12, true, h, 1.0);
  const LinkScore twoWay = scoreLink(n0, n3, p, 1e12, false, h, 1.0);
  EXPECT_NEAR(twoWay.score - oneWay.score, 0.05, 1e-9);
  // Column 1 is two-way: heading south keeps it, travelling backward.
  const MapCoord n1 = u->nodes[1].position, n4 = u->nodes[4].position;
  const Found two = find({n1.x + 200, n1.y + (n4.y - n1.y) / 16}, true, kSouth);
  EXPECT_EQ(two.road, columnRoad(1));
  EXPECT_EQ(two.direction, RoadRec::LinkBackward);
  EXPECT_EQ(two.nodeData->node, &u->nodes[1]);
}

TEST_F(RoadFinder, ScoringEdgeCases) {
  using namespace terrava::detail;
  const MapCoord a{0, 0}, b{1000, 0}, p{500, 100};
  const Heading north = headingOf(true, kNorth);
  // A heading perpendicular to the link: t = 0, direction backward.
  LinkScore s = scoreLink(a, b, p, 1e6, false, north, 1.0);
  EXPECT_EQ(s.direction, RoadRec::LinkBackward);
  EXPECT_NEAR(s.score, 0.975 * (1 - 1e4 / 1e6), 1e-9);
  // A zero-length link has the heading term -0.05.
  s = scoreLink(a, a, a, 1e6, false, north, 1.0);
  EXPECT_NEAR(s.score, 0.975 - 0.05, 1e-12);
  // Projection clamps to the ends.
  MapCoord nearest;
  EXPECT_DOUBLE_EQ(projectOntoSegment(a, b, {-30, 40}, 1.0, nearest), 2500.0);
  EXPECT_EQ(nearest.x, 0);
  projectOntoSegment(a, b, {2000, 0}, 1.0, nearest);
  EXPECT_EQ(nearest.x, 1000);
  // At a middle node equal scores go to the arriving link.
  NodeRec n[3];
  n[0].position = {0, 0};
  n[1].position = {1000, 0};
  n[2].position = {2000, 0};
  RoadRec road;
  road.nodeCount = 3;
  road.nodes.resize(3);
  for (int i = 0; i < 3; ++i) road.nodes[i].node = &n[i];
  const LinkScore mid = evaluateRoadAtNode(road, n[1], {1000, 50}, 1e6, headingOf(true, kEast), 1.0, nullptr);
  EXPECT_EQ(mid.nodeData, &road.nodes[1]);  // the leaving link would lead to node 2
  EXPECT_EQ(mid.roadPoint.x, 1000);
  NodeRec outside;
  std::string detail;
  EXPECT_EQ(codeOf(
                [&] {
                  evaluateRoadAtNode(road, outside, {0, 0}, 1e6, Heading{}, 1.0, nullptr);
                },
                &detail),
            1049u);
  EXPECT_EQ(detail, "Road does not contain the node");
  road.nodeCount = 1;
  road.nodes.resize(1);
  EXPECT_EQ(codeOf(
                [&] {
                  evaluateRoadAtNode(road, n[0], {0, 0}, 1e6, Heading{}, 1.0, nullptr);
                },
                &detail),
            1049u);
  EXPECT_EQ(detail, "Road does not have enough nodes to make a link");
}

TEST_F(RoadFinder, RouteLinksArePreferred) {
  // Near junction 4, a little nearer column 1 (0x500) than row 1 (0x700).
  const MapCoord c = u->nodes[4].position;
  const MapCoord p{c.x + 300, c.y + 250};
  auto& t = table(r);
  auto nearest = [&](bool useRoute) {
    t.offsetX = t.offsetY = 0;
    return terrava::detail::findNearestRoad(t, p, 0.0f, terrava::detail::Heading{},
                                            terrava::detail::cosOfLatitude(p.y), useRoute)
        .road;
  };
  EXPECT_EQ(nearest(false), columnRoad(1));
  TestRoute route;
  route.linkIds = {0x700};
  terrava_setRouteForFindRoad(r, &route);
  const int undefinedBefore = TestWindow::undefined;
  EXPECT_EQ(nearest(true), rowRoad(1));
  EXPECT_EQ(route.asked, 1);
  EXPECT_EQ(TestWindow::undefined, undefinedBefore + 1);
  // The export itself does not use the route.
  t.offsetX = t.offsetY = 0;
  EXPECT_EQ(find(p).road, columnRoad(1));
  EXPECT_EQ(route.asked, 1);
  terrava_clearRouteForFindRoad(r);
  EXPECT_EQ(nearest(true), columnRoad(1));
  EXPECT_EQ(route.asked, 1);
}

TEST_F(RoadFinder, GivenLinkIdsArePreferredAndDriftTheOffset) {
  const MapCoord c = u->nodes[4].position;
  const MapCoord p{c.x + 300, c.y + 250};
  Found f;
  // Heading east favours row 1; the preferred id takes column 1 instead and drifts by fiftieths.
  f.result = terrava_findRoadEx(r, p, 1, kEast, f.point, f.nodeData, f.direction, f.road, 0x500, 0);
  EXPECT_EQ(f.road, columnRoad(1));
  EXPECT_EQ(f.point.x, c.x);
  EXPECT_EQ(table(r).offsetX, -300 / 50);
  terrava_syncPosition(r, p, p);
  f.result = terrava_findRoadEx(r, p, 1, kEast, f.point, f.nodeData, f.direction, f.road, 0x999, 0x500);
  EXPECT_EQ(f.road, columnRoad(1));
  terrava_syncPosition(r, p, p);
  // Ids that neither road carries: the heading decides, and the offset does not drift.
  f.result = terrava_findRoadEx(r, p, 1, kEast, f.point, f.nodeData, f.direction, f.road, 0x999, 0x998);
  EXPECT_EQ(f.road, rowRoad(1));
  EXPECT_EQ(table(r).offsetY, 0);
  EXPECT_EQ(table(r).offsetX, 0);
  // Without a heading only a road of one link tells its id (row 1 is 0x700 throughout); row 0,
  // of two links, is not asked, so nothing throws.
  f.result = terrava_findRoadEx(r, p, 0, 0, f.point, f.nodeData, f.direction, f.road, 0x700, 0);
  EXPECT_EQ(f.road, rowRoad(1));
  f.result = terrava_findRoadEx(r, p, 0, 0, f.point, f.nodeData, f.direction, f.road, 0x500, 0);
  EXPECT_EQ(f.road, columnRoad(1));
  const MapCoord nearRow0{u->nodes[1].position.x + 300, u->nodes[1].position.y + 100};
  f.result = terrava_findRoadEx(r, nearRow0, 0, 0, f.point, f.nodeData, f.direction, f.road, 0x10, 0);
  EXPECT_EQ(f.road, rowRoad(0));
}

TEST_F(RoadFinder, OffsetDriftsBySixtyFourths) {
  // Beyond the end of the spur, whose last node is then the nearest point.
  const MapCoord end = u->nodes[9].position;
  struct Case {
    std::int32_t dx, dy;
    std::int32_t driftX, driftY;
  } cases[] = {{63, 0, 0, 0}, {64, 0, -1, 0}, {640, 0, -10, 0}, {1000, -63, -15, 0}, {1000, -64, -15, 1}};
  for (const Case& k : cases) {
    terrava_syncPosition(r, {0, 0}, {0, 0});
    const Found f = find({end.x + k.dx, end.y + k.dy});
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.point.x, end.x);
    EXPECT_EQ(f.point.y, end.y);
    EXPECT_EQ(table(r).offsetX, k.driftX) << k.dx;
    EXPECT_EQ(table(r).offsetY, k.driftY) << k.dy;
  }
  // The offset is added to the next position.
  terrava_syncPosition(r, {0, 0}, {100, -7});
  EXPECT_EQ(table(r).offsetX, 100);
  EXPECT_EQ(table(r).offsetY, -7);
  const Found shifted = find({end.x + 540, end.y + 7});
  EXPECT_EQ(shifted.point.x, end.x);
  EXPECT_EQ(table(r).offsetX, 100 - 10);
  terrava_syncPosition(r, {5, 5}, {5, 5});
  EXPECT_EQ(table(r).offsetX, 0);
}

TEST_F(RoadFinder, NothingFoundLeavesTheOutputs) {
  Found f = find({0, 0});
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.road, nullptr);
  EXPECT_EQ(f.point.x, -1);
  EXPECT_EQ(table(r).offsetX, 0);
  // Inside the sheet, farther than the search square from every node.
  Found far = find(at(h, sheet, 32000, 200));
  EXPECT_EQ(far.result, 0);
  std::string detail;
  MapCoord q;
  NodeDataRec* nd;
  RoadRec::RoadLinkDirection d;
  RoadRec* rr;
  EXPECT_EQ(codeOf([&] { terrava_findRoad(7, {0, 0}, 0, 0, q, nd, d, rr); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_findRoad");
  EXPECT_EQ(codeOf([&] { terrava_findRoadEx(7, {0, 0}, 0, 0, q, nd, d, rr, 0, 0); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_findRoad");
  EXPECT_EQ(codeOf([&] { terrava_syncPosition(7, {}, {}); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_syncPosition");
  EXPECT_EQ(codeOf([&] { terrava_setRouteForFindRoad(7, nullptr); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_setRouteForFindRoad");
  EXPECT_EQ(codeOf([&] { terrava_clearRouteForFindRoad(7); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_clearRouteForFindRoad");
  TerravaUniqueLinkID3 a, b;
  EXPECT_EQ(terrava_findRoad(7, {}, 0, 0.0f, 0, a, b, q, nd, d, rr), 0);
  EXPECT_EQ(terrava_findRoadEx(7, {}, 0, 0, q, nd, d, rr, a, b), 0);
}

TEST_F(RoadFinder, AcrossAUnitBorderBothSidesAreWeighed) {
  auto [west, east] = borderNetwork();
  MapDisc two = roadMap({{{0, 0}, west}, {{1, 0}, east}});
  const std::int16_t m = open(two);
  const std::int16_t rr = terrava_newRoadHandle(m);
  const MapCoord edge = at(m, sheetAt(two, 1, 0), 0, 16384);
  RoadUnitRec& eu = unitAt(m, at(m, sheetAt(two, 1, 0), 16384, 16384));
  RoadUnitRec& wu = unitAt(m, at(m, sheetAt(two, 0, 0), 16384, 16384));
  MapCoord q;
  NodeDataRec* nd = nullptr;
  RoadRec::RoadLinkDirection d;
  RoadRec* road = nullptr;
  // East of the border the east road is nearer, west of it the west road; both candidates are
  // boundary nodes.
  EXPECT_EQ(terrava_findRoad(rr, {edge.x + 3000, edge.y + 200}, 0, 0, q, nd, d, road), 3);
  EXPECT_EQ(road->nodes[1].node, &eu.nodes[1]);
  EXPECT_EQ(q.y, edge.y);
  EXPECT_EQ(terrava_findRoad(rr, {edge.x - 3000, edge.y - 200}, 0, 0, q, nd, d, road), 3);
  EXPECT_EQ(road->nodes[0].node, &wu.nodes[0]);
  // Heading east near the border: the travel leads away from it on the east road.
  EXPECT_EQ(terrava_findRoad(rr, {edge.x + 3000, edge.y + 200}, 1, kEast, q, nd, d, road), 3);
  EXPECT_EQ(d, RoadRec::LinkForward);
  EXPECT_EQ(nd->node, &eu.nodes[1]);
}

TEST_F(RoadFinder, MoreThan1024NodesInTheSquare) {
  RoadLayerPlan l;
  l.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}}});
  for (int i = 0; i < 1025; ++i)
    l.nodes.push_back({static_cast<std::uint16_t>(16000 + i % 40), 16000, -1, 0});
  MapDisc crowded = roadMap({{{0, 0}, l}});
  const std::int16_t m = open(crowded);
  const std::int16_t rr = terrava_newRoadHandle(m);
  MapCoord q;
  NodeDataRec* nd;
  RoadRec::RoadLinkDirection d;
  RoadRec* road;
  std::string detail;
  EXPECT_EQ(
      codeOf([&] { terrava_findRoad(rr, at(m, sheetAt(crowded, 0, 0), 16000, 16000), 0, 0, q, nd, d, road); },
             &detail),
      1056u);
  EXPECT_EQ(detail, "MaxNodes");
}

}  // namespace
