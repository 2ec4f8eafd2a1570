// The road tracker and the road search behind it: the bounded list of hypotheses, the walks of
// the near and far searches, and simulated drives through turns, along a parallel road with a
// learnt offset, standing still and jumping away.

#include "roads/road_tracker.h"

#include <cmath>

#include "road_fixture.h"
#include "roads/road_finder.h"
#include "roads/road_search.h"
#include "terrava/road_finding.h"

using namespace discbuilder;
using namespace terrava::detail;

namespace {

constexpr long kNorth = 0, kEast = 1L << 30, kSouth = 1L << 31, kWest = 3L << 30;

std::unique_ptr<RoadHypothesis> hypothesis(double score, int tag = 0) {
  auto h = std::make_unique<RoadHypothesis>();
  h->sortScore = score;
  h->match.score = score;
  h->match.nodeIndex = static_cast<std::uint8_t>(tag);
  return h;
}

std::vector<int> tagsOf(const RoadHypothesisList& l) {
  std::vector<int> tags;
  for (RoadHypothesis* h = l.list.head; h; h = h->next) tags.push_back(h->match.nodeIndex);
  return tags;
}

TEST(RoadHypothesisList, KeepsTheTenBestInOrder) {
  RoadHypothesisList l;
  for (int k = 0; k < 10; ++k) l.insert(hypothesis(0.1 * (k + 1), k));
  EXPECT_EQ(l.count, 10);
  EXPECT_EQ(tagsOf(l), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(l.threshold, 0.0);
  // One that beats nobody is refused, and its score becomes the threshold.
  l.insert(hypothesis(0.05, 20));
  EXPECT_EQ(l.count, 10);
  EXPECT_DOUBLE_EQ(l.threshold, 0.05);
  // An eleventh that beats the tail drops it; the new tail's score is the threshold.
  l.insert(hypothesis(0.55, 21));
  EXPECT_EQ(l.count, 10);
  EXPECT_EQ(tagsOf(l), (std::vector<int>{9, 8, 7, 6, 5, 21, 4, 3, 2, 1}));
  EXPECT_DOUBLE_EQ(l.threshold, 0.2);
  // Equal scores keep their order: a new one goes behind its equals.
  RoadHypothesisList e;
  e.insert(hypothesis(0.5, 1));
  e.insert(hypothesis(0.5, 2));
  e.insert(hypothesis(0.7, 3));
  e.insert(hypothesis(0.5, 4));
  EXPECT_EQ(tagsOf(e), (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(e.list.tail->match.nodeIndex, 4);
}

// A grid of junctions about 300 m apart (rows west to east, columns south to north) near the
// middle of the sheet, and a one-way road eastward parallel to row 0, about 40 m south of it.
class RoadTracker : public RoadFixture {
 protected:
  static constexpr int kSide = 4;
  static constexpr std::uint16_t kStep = 350, kOrigin = 15000, kParallelGap = 5;

  static RoadLayerPlan driveNetwork() {
    RoadLayerPlan l = junctionGrid(kSide, kStep, kOrigin, 0x100u);
    // The parallel road: two simple nodes, south of row 0 and as long.
    const int parallel = static_cast<int>(l.roads.size());
    const auto first = static_cast<std::uint16_t>(l.nodes.size());
    RoadSpec parallelSpec;
    parallelSpec.attrB = 2;  // one-way eastward
    parallelSpec.nodes = {{first, 0, std::nullopt}, {static_cast<std::uint16_t>(first + 1), 0, std::nullopt}};
    l.roads.push_back(parallelSpec);
    l.nodes.push_back({kOrigin, static_cast<std::uint16_t>(kOrigin - kParallelGap * 10), -1, parallel});
    l.nodes.push_back({static_cast<std::uint16_t>(kOrigin + kStep * (kSide - 1)),
                       static_cast<std::uint16_t>(kOrigin - kParallelGap * 10), -1, parallel});
    return l;
  }

  void SetUp() override {
    map = roadMap({{{0, 0}, driveNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheet, kOrigin, kOrigin));
  }

  MapCoord junction(int i, int j) { return u->nodes[j * kSide + i].position; }
  RoadRec* row(int j) { return u->nodes[j * kSide].nodeInfo(h)->roads[0].road; }
  RoadRec* column(int i) { return u->nodes[i].nodeInfo(h)->roads[1].road; }
  RoadRec* parallelRoad() { return u->nodes[kSide * kSide].road(h); }

  struct Report {
    MapCoord position;
    long heading = 0;
    float speed = 0;  // metres per hour
    unsigned long time = 0;
  };
  struct Match {
    std::int16_t result = 0;
    MapCoord point{-1, -1};
    NodeDataRec* nodeData = nullptr;
    RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
    RoadRec* road = nullptr;
  };
  Match report(const Report& k) {
    Match m;
    m.result =
        terrava_findRoad(r, k.position, k.heading, k.speed, k.time, m.point, m.nodeData, m.direction, m.road);
    return m;
  }

  // Reports every second along the legs at the speed (metres per hour), shifted by (dx, dy).
  std::vector<Report> drive(const std::vector<MapCoord>& legs, float speed, std::int32_t dx = 0,
                            std::int32_t dy = 0, unsigned long startTime = 1000) {
    std::vector<Report> out;
    const double c = cosOfLatitude(legs[0].y);
    const double perSecond = speed / 3600.0;
    unsigned long t = startTime;
    for (std::size_t k = 0; k + 1 < legs.size(); ++k) {
      const MapCoord a = legs[k], b = legs[k + 1];
      const double metres = metresBetween(a, b, c);
      const double ex = (b.x - a.x) * c, ey = b.y - a.y;
      const long heading = static_cast<long>(static_cast<std::uint32_t>(
          static_cast<std::int64_t>(std::llround(std::atan2(ex, ey) / (2 * M_PI) * 4294967296.0))));
      const int steps = std::max(1, static_cast<int>(metres / perSecond));
      for (int s = 0; s < steps; ++s) {
        const double f = static_cast<double>(s) / steps;
        out.push_back({{static_cast<std::int32_t>(a.x + f * (b.x - a.x)) + dx,
                        static_cast<std::int32_t>(a.y + f * (b.y - a.y)) + dy},
                       heading,
                       speed,
                       t++});
      }
    }
    return out;
  }

  MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t h = -1, r = -1;
  RoadUnitRec* u = nullptr;
};

TEST_F(RoadTracker, FollowsADriveThroughTurns) {
  // East along row 1 to junction (2, 1), north along column 2 to row 3, then west along row 3.
  const auto reports = drive({junction(0, 1), junction(2, 1), junction(2, 3), junction(0, 3)}, 36000);
  ASSERT_GT(reports.size(), 100u);
  int onRow1 = 0, onColumn2 = 0, onRow3 = 0, wrong = 0;
  for (const Report& k : reports) {
    const Match m = report(k);
    ASSERT_EQ(m.result, 1);
    const MapCoord& p = k.position;
    // Away from the corners the road is plain from the leg.
    const bool nearCorner = metresBetween(p, junction(2, 1), 1) < 40 ||
                            metresBetween(p, junction(2, 3), 1) < 40 ||
                            metresBetween(p, junction(0, 1), 1) < 40;
    if (nearCorner) continue;
    if (k.heading == kEast && m.road == row(1) && m.direction == RoadRec::LinkForward) {
      ++onRow1;
    } else if (k.heading == kNorth && m.road == column(2) && m.direction == RoadRec::LinkForward) {
      ++onColumn2;
    } else if (k.heading == kWest && m.road == row(3) && m.direction == RoadRec::LinkBackward) {
      ++onRow3;
    } else {
      ++wrong;
    }
    EXPECT_LT(metresBetween(m.point, p, cosOfLatitude(p.y)), 5) << k.time;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(onRow1, 20);
  EXPECT_GT(onColumn2, 20);
  EXPECT_GT(onRow3, 20);
  EXPECT_NE(table(r).trackerState, nullptr);
}

TEST_F(RoadTracker, AParallelRoadLosesToTheOffsetLearntOnTheRoadTravelled) {
  // Row 0 is driven while the reports drift south, within 40 s, to two thirds of the way to the
  // parallel road and stay there: the learnt offset keeps the match on row 0, where the raw
  // reports alone would take the parallel road.
  const std::int32_t gap = junction(0, 0).y - parallelRoad()->nodes[0].node->position.y;
  auto reports = drive({junction(0, 0), junction(3, 0)}, 18000);
  ASSERT_GT(reports.size(), 100u);
  for (std::size_t k = 0; k < reports.size(); ++k) {
    reports[k].position.y -= static_cast<std::int32_t>(gap * 2 / 3 * std::min(1.0, k / 40.0));
  }
  for (std::size_t k = 0; k < reports.size() - 5; ++k) {
    const Match m = report(reports[k]);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(m.road, row(0)) << k;
  }
  // The offset has learnt most of the shift, pointing back north.
  EXPECT_GT(table(r).offsetY, gap / 2);
  // Without it the same report matches the parallel road.
  const Report last = reports[reports.size() - 5];
  terrava_syncPosition(r, {0, 0}, {0, 0});
  EXPECT_EQ(report(last).road, parallelRoad());
}

TEST_F(RoadTracker, AnOffsetBeyond150MetresIsDroppedBeforeTheFarSearch) {
  // An offset of 200 m north puts the start on row 2, which lies less than that north of the
  // report's row 1. The next report, two links east on row 1, finds the offset too long: it is
  // dropped, and the far search from row 2 matches the raw report on row 1. Kept, the offset
  // would take the match to row 2 again.
  const double c = cosOfLatitude(junction(0, 1).y);
  const std::int32_t north = static_cast<std::int32_t>(200 / kMetresPerUnit);
  const MapCoord a = junction(0, 1), b = junction(1, 1);
  const MapCoord first{a.x + (b.x - a.x) / 2, a.y};
  terrava_syncPosition(r, {0, 0}, {0, north});
  const Match start = report({first, kEast, 72000, 100});
  ASSERT_EQ(start.result, 1);
  ASSERT_EQ(start.road, row(2));
  const MapCoord next{first.x + 2 * (b.x - a.x), a.y};
  ASSERT_GT(metresBetween(first, next, c), 250);
  const Match m = report({next, kEast, 72000, 130});
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.road, row(1));
  EXPECT_LT(metresBetween(m.point, next, c), 2);
  EXPECT_LT(std::abs(table(r).offsetY), 10);
  // The far search's best more than 150 m from the raw report is not taken: the tracker starts
  // again from the nearest road there, with the offset gone (then drifted by 1/64 of the
  // residual, not learnt by 4/5 of it).
  terrava_syncPosition(r, {0, 0}, {0, north});
  ASSERT_EQ(report({first, kEast, 72000, 200}).road, row(2));
  const MapCoord beyond{next.x, junction(0, 3).y + north};
  const Match restarted = report({beyond, kEast, 72000, 230});
  ASSERT_EQ(restarted.result, 1);
  EXPECT_EQ(restarted.road, row(3));
  EXPECT_EQ(table(r).offsetY, (junction(0, 3).y - beyond.y) / 64);
  EXPECT_EQ(table(r).trackerHistory->count, 1);
  EXPECT_EQ(table(r).trackerState->score, 1.0);
}

TEST_F(RoadTracker, OffsetLearnsFourFifthsOfTheResidualAndHalfOfTheBackwardPart) {
  const MapCoord a = junction(1, 2), b = junction(2, 2);
  const MapCoord start{a.x + (b.x - a.x) / 4, a.y};
  ASSERT_EQ(report({start, kEast, 36000, 100}).result, 1);
  terrava_syncPosition(r, {0, 0}, {0, 0});
  ASSERT_EQ(report({start, kEast, 36000, 100}).result, 1);
  EXPECT_EQ(table(r).offsetX, 0);
  // Ten metres on and 1000 units north of the row: the residual is straight south.
  const double c = cosOfLatitude(a.y);
  const MapCoord next{start.x + static_cast<std::int32_t>(10 / kMetresPerUnit / c), a.y + 1000};
  const Match m = report({next, kEast, 36000, 101});
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.road, row(2));
  EXPECT_EQ(m.point.y, a.y);
  EXPECT_EQ(table(r).offsetY, -800);
  EXPECT_NEAR(table(r).offsetX, 0, 1);
  // Beyond the east end of row 2, heading east: the road point is the end junction, behind the
  // report. 80 % of the residual is learnt, and as it points against the heading half of that
  // goes again.
  terrava_syncPosition(r, {0, 0}, {0, 0});
  ASSERT_EQ(report({start, kEast, 36000, 300}).result, 1);
  const MapCoord beyond{junction(3, 2).x + 2000, junction(3, 2).y};
  const Match ahead = report({beyond, kEast, 36000, 340});
  ASSERT_EQ(ahead.result, 1);
  EXPECT_EQ(ahead.point.x, junction(3, 2).x);
  EXPECT_NEAR(table(r).offsetX, -1600 + 800, 1);
  EXPECT_EQ(table(r).offsetY, 0);
}

TEST_F(RoadTracker, StandingCopiesRestartsFarAwayAndStops) {
  const MapCoord a = junction(1, 1), b = junction(2, 1);
  const MapCoord p{a.x + (b.x - a.x) / 3, a.y + 300};
  // A speed of 499 metres per hour is standing: the heading does not count at the start.
  const Match first = report({p, kNorth, 499, 10});
  ASSERT_EQ(first.result, 1);
  EXPECT_EQ(first.road, row(1));
  auto* history = table(r).trackerHistory;
  ASSERT_NE(history, nullptr);
  const RoadMatch before = *table(r).trackerState;
  // Standing again: the hypothesis is copied with the new time and position.
  const MapCoord q{p.x + 50, p.y};
  const std::int32_t offsetBefore = table(r).offsetX;
  const Match second = report({q, kSouth, 0, 20});
  ASSERT_EQ(second.result, 1);
  EXPECT_EQ(second.road, before.road);
  EXPECT_EQ(second.point.x, before.roadPoint.x);
  EXPECT_EQ(table(r).trackerState->time, 20u);
  EXPECT_EQ(table(r).trackerState->position.x, q.x + offsetBefore);
  EXPECT_EQ(table(r).trackerState->sinHeading, before.sinHeading);
  EXPECT_EQ(table(r).trackerHistory->count, 1);
  // 5 km away (beyond the give-up distance) the tracker starts again from the nearest road.
  const MapCoord far{junction(3, 3).x, junction(3, 3).y + static_cast<std::int32_t>(5000 / kMetresPerUnit)};
  EXPECT_EQ(report({far, kNorth, 36000, 30}).result, 0);
  EXPECT_EQ(table(r).trackerState, nullptr);
  EXPECT_EQ(table(r).offsetX, 0);
  const Match again = report({junction(3, 3), kNorth, 36000, 40});
  EXPECT_EQ(again.result, 1);
  EXPECT_NE(table(r).trackerState, nullptr);
  // Synchronising stops the tracker and sets the offset.
  terrava_syncPosition(r, {1, 2}, {4, 8});
  EXPECT_EQ(table(r).trackerState, nullptr);
  EXPECT_EQ(table(r).trackerHistory, nullptr);
  EXPECT_EQ(table(r).offsetX, 3);
  EXPECT_EQ(table(r).offsetY, 6);
  std::string detail;
  MapCoord point;
  NodeDataRec* nd;
  RoadRec::RoadLinkDirection d;
  RoadRec* road;
  EXPECT_EQ(codeOf([&] { terrava_findRoad(6, p, 0, 0.0f, 0, point, nd, d, road); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_findRoad");
  EXPECT_EQ(codeOf([&] { terrava_findRoad(6, p, 0, 0.0f, 0, 0, 0, point, nd, d, road); }, &detail), 1062u);
  EXPECT_EQ(detail, "terrava_findRoad");
}

TEST_F(RoadTracker, APreferredLinkWinsAtAJunction) {
  // From row 1 heading east through junction (1, 1), the next report lies north-east of it, nearer
  // column 1 (no link ids) than row 1 (link 0x200): preferring 0x200 takes row 1.
  const MapCoord j = junction(1, 1);
  const double c = cosOfLatitude(j.y);
  auto east = [&](double m) { return static_cast<std::int32_t>(m / kMetresPerUnit / c); };
  auto north = [&](double m) { return static_cast<std::int32_t>(m / kMetresPerUnit); };
  auto drive2 = [&](std::uint32_t first) {
    terrava_syncPosition(r, {0, 0}, {0, 0});
    MapCoord point;
    NodeDataRec* nd;
    RoadRec::RoadLinkDirection d;
    RoadRec* road = nullptr;
    terrava_findRoad(r, {j.x - east(30), j.y}, kEast, 36000, 1, first, 0, point, nd, d, road);
    EXPECT_EQ(road, row(1));
    terrava_findRoad(r, {j.x + east(10), j.y + north(40)}, 1L << 29, 36000, 5, first, 0, point, nd, d, road);
    return road;
  };
  EXPECT_EQ(drive2(0), column(1));
  EXPECT_EQ(drive2(0x200), row(1));
}

// The searches on their own, from a hand-made hypothesis.
class RoadSearch : public RoadTracker {
 protected:
  RoadHypothesis start(RoadRec* road, int index, RoadRec::RoadLinkDirection direction, MapCoord roadPoint,
                       float speed, std::uint32_t time) {
    RoadHypothesis hy;
    hy.match.road = road;
    hy.match.nodeIndex = static_cast<std::uint8_t>(index);
    hy.match.nodeData = &road->nodes[index];
    hy.match.direction = direction;
    hy.match.roadPoint = roadPoint;
    hy.match.position = roadPoint;
    hy.match.speed = speed;
    hy.match.time = time;
    hy.sortScore = hy.match.score = 1;
    return hy;
  }
  SearchContext context(MapCoord p, float speed, long heading, std::uint32_t time) {
    SearchContext c;
    c.position = p;
    c.speed = speed;
    const Heading hd = headingOf(true, heading);
    c.sinHeading = hd.sin;
    c.cosHeading = hd.cos;
    c.cosLatitude = cosOfLatitude(p.y);
    c.time = time;
    return c;
  }
};

TEST_F(RoadSearch, NearSearchFindsTheRoadAheadAndADeadEndFindsNothing) {
  // From the middle of row 1's first link, heading east at 10 m/s, 20 s later.
  const MapCoord a = junction(0, 1), b = junction(1, 1), c2 = junction(2, 1);
  const MapCoord from{a.x + (b.x - a.x) / 2, a.y};
  RoadHypothesis old = start(row(1), 1, RoadRec::LinkForward, from, 10, 100);
  const MapCoord p{b.x + (c2.x - b.x) / 3, b.y};
  RoadHypothesisList out;
  searchNear(old, context(p, 10, kEast, 120), out, table(r));
  ASSERT_FALSE(out.empty());
  const RoadMatch& m = out.best()->match;
  EXPECT_EQ(m.road, row(1));
  EXPECT_EQ(m.direction, RoadRec::LinkForward);
  EXPECT_EQ(m.nodeIndex, 2);
  EXPECT_EQ(m.nodeData->node, &u->nodes[kSide + 2]);
  EXPECT_NEAR(m.roadPoint.x, p.x, 2);
  EXPECT_EQ(m.time, 120u);
  EXPECT_NEAR(out.best()->travelled, metresBetween(from, p, cosOfLatitude(p.y)), 2);

  // The parallel road ends after one link: a short walk along it reaches its end before the
  // limit, and a path that ends there is never scored.
  RoadRec* par = parallelRoad();
  const MapCoord pa = par->nodes[0].node->position, pb = par->nodes[1].node->position;
  RoadHypothesis onParallel = start(par, 1, RoadRec::LinkForward, {pb.x - (pb.x - pa.x) / 100, pa.y}, 1, 100);
  RoadHypothesisList none;
  searchNear(onParallel, context({pb.x, pb.y}, 1, kEast, 101), none, table(r));
  EXPECT_TRUE(none.empty());
}

TEST_F(RoadSearch, FarSearchCrossesJunctionsWithoutWalkingALinkTwice) {
  const MapCoord a = junction(0, 0), b = junction(1, 0);
  RoadHypothesis old = start(row(0), 1, RoadRec::LinkForward, {a.x + (b.x - a.x) / 2, a.y}, 20, 0);
  // 60 s at 20 m/s: about 1.3 km through the grid to the top row.
  const MapCoord p{junction(2, 3).x + (junction(3, 3).x - junction(2, 3).x) / 2, junction(2, 3).y};
  RoadHypothesisList out;
  searchFar(old, context(p, 20, kEast, 60), out, table(r));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.best()->match.road, row(3));
  EXPECT_NEAR(out.best()->match.roadPoint.x, p.x, 2);
  EXPECT_LE(out.count, 10);
}

TEST_F(RoadSearch, AJunctionNamingOnlyAnotherRoadIsInconsistent) {
  // A node whose single road is another road than the one walked is inconsistent data.
  RoadLayerPlan l = driveNetwork();
  l.infos[5].roads = {{0, {}}};  // junction (1, 1) names only row 0
  MapDisc bad = roadMap({{{0, 0}, l}});
  const std::int16_t m = open(bad);
  const std::int16_t rr = terrava_newRoadHandle(m);
  RoadUnitRec& bu = unitAt(m, at(m, sheetAt(bad, 0, 0), kOrigin, kOrigin));
  RoadRec* row1 = bu.nodes[kSide].nodeInfo(m)->roads[0].road;
  const MapCoord a = bu.nodes[kSide].position, b = bu.nodes[kSide + 1].position;
  RoadHypothesis old = start(row1, 1, RoadRec::LinkForward, {a.x + (b.x - a.x) / 2, a.y}, 10, 0);
  RoadHypothesisList out;
  std::string detail;
  EXPECT_EQ(codeOf([&] { searchNear(old, context(b, 10, kEast, 10), out, table(rr)); }, &detail), 1049u);
  EXPECT_EQ(detail, "Only one another road connected");
}

TEST_F(RoadSearch, AWalkTurningBackIsScoredThereAndGoesNoFurther) {
  // A road that leaves the start eastward, turns north and comes back west past it:
  // nodes 0 (start) -> 1 (120 east) -> 2 (70 north) -> 3 (back above the start) -> 4 -> 5 (far west).
  RoadLayerPlan l;
  const std::uint16_t xs[] = {15000, 15120, 15120, 15000, 14880, 14000};
  const std::uint16_t ys[] = {15000, 15000, 15070, 15070, 15070, 15070};
  RoadSpec hook;
  for (std::uint16_t n = 0; n < 6; ++n) {
    hook.nodes.push_back({n, 0, std::nullopt});
    l.nodes.push_back({xs[n], ys[n], -1, 0});
  }
  l.roads.push_back(hook);
  MapDisc m = roadMap({{{0, 0}, l}});
  const std::int16_t mh = open(m);
  const std::int16_t mr = terrava_newRoadHandle(mh);
  RoadUnitRec& mu = unitAt(mh, at(mh, sheetAt(m, 0, 0), 15000, 15000));
  RoadRec* road = mu.nodes[0].road(mh);
  const MapCoord n0 = mu.nodes[0].position, n3 = mu.nodes[3].position, n4 = mu.nodes[4].position;
  RoadHypothesis old = start(road, 1, RoadRec::LinkForward, {n0.x + (mu.nodes[1].position.x - n0.x) / 12, n0.y},
                             10, 100);
  // The new report lies on the link beyond the turn, within reach (limit 450 m): at node 3 the
  // walk is nearer its start than 0.78 of its farthest, so it is scored there and ends.
  const MapCoord p{n3.x + (n4.x - n3.x) / 2, n3.y};
  RoadHypothesisList out;
  searchNear(old, context(p, 10, kWest, 130), out, table(mr));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.best()->match.nodeIndex, 3);
  EXPECT_EQ(out.best()->match.roadPoint.x, n3.x);
  for (RoadHypothesis* hy = out.list.head; hy; hy = hy->next) EXPECT_LE(hy->match.nodeIndex, 3);
}

// A knot: 2100 nodes at one place, two roads through all of them (each cut into roads of 255
// nodes), so every node is a junction. It hangs on a branch 620 m north of a junction J of a
// road W running east, outside the nearest-road square of J.
class RoadKnot : public RoadSearch {
 protected:
  static constexpr int kKnotNodes = 2100;
  static constexpr std::uint16_t kWestX = 10000, kJx = 10350, kEastX = 10700, kY = 10000, kKnotY = 10900;

  static RoadLayerPlan knotNetwork() {
    RoadLayerPlan l;
    // Nodes: 0 W's west end, 1 J, 2 W's east end, 3.. the knot.
    l.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}, {2, 0, std::nullopt}}});
    l.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{1, 0, std::nullopt}, {3, 0, std::nullopt}}});  // the branch
    std::vector<std::vector<int>> roadsAt(kKnotNodes);
    for (int first = 0; first + 1 < kKnotNodes; first += 254) {
      for (int copy = 0; copy < 2; ++copy) {
        RoadSpec part;
        for (int k = first; k < std::min(first + 255, kKnotNodes); ++k) {
          part.nodes.push_back({static_cast<std::uint16_t>(3 + k), 0, std::nullopt});
          roadsAt[k].push_back(static_cast<int>(l.roads.size()));
        }
        l.roads.push_back(part);
      }
    }
    l.nodes.push_back({kWestX, kY, -1, 0});
    NodeInfoSpec j;
    j.roads = {{0, {}}, {1, {}}};
    l.infos.push_back(j);
    l.nodes.push_back({kJx, kY, 0, -1});
    l.nodes.push_back({kEastX, kY, -1, 0});
    for (int k = 0; k < kKnotNodes; ++k) {
      NodeInfoSpec info;
      if (k == 0) info.roads.push_back({1, {}});
      for (int road : roadsAt[k]) info.roads.push_back({road, {}});
      l.nodes.push_back({kJx, kKnotY, static_cast<int>(l.infos.size()), -1});
      l.infos.push_back(info);
    }
    return l;
  }

  void SetUp() override {
    map = roadMap({{{0, 0}, knotNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheet, kJx, kY));
  }

  RoadRec* knotRoad() { return u->nodes[3].nodeInfo(h)->roads[1].road; }
  MapCoord knot() { return u->nodes[3].position; }
};

TEST_F(RoadKnot, AFullAgendaOrEvaluatorThrows1056) {
  // The near search pushes a junction at every node of the knot: its agenda of 2048 runs full.
  RoadHypothesis old = start(knotRoad(), 1, RoadRec::LinkForward, knot(), 10, 100);
  RoadHypothesisList out;
  std::string detail;
  EXPECT_EQ(codeOf([&] { searchNear(old, context(knot(), 10, kEast, 110), out, table(r)); }, &detail), 1056u);
  EXPECT_EQ(detail, "RoadSearchAgenda maxSp");
  // The far search's agenda holds 8192: there the path, out along one road and back along the
  // other, passes the evaluator's 4096 steps first.
  EXPECT_EQ(codeOf([&] { searchFar(old, context(knot(), 10, kEast, 110), out, table(r)); }, &detail), 1056u);
  EXPECT_EQ(detail, "PathEvaluator maxSp");
}

TEST_F(RoadKnot, TheTrackerStartsAgainWhenASearchRunsOutOfRoom) {
  // On W 10 m east of its west end, then 40 s later south-east of J: the far search from W
  // reaches the knot through the branch and fills its evaluator. The tracker starts again from
  // the nearest road of the report, W (the knot lies outside that search's square), and its
  // offset is that start's drift of 1/64 of the residual, not a step's learnt 4/5.
  const MapCoord west = u->nodes[0].position, j = u->nodes[1].position;
  const double c = cosOfLatitude(j.y);
  const MapCoord first{west.x + static_cast<std::int32_t>(10 / kMetresPerUnit / c), west.y};
  ASSERT_EQ(report({first, kEast, 72000, 100}).result, 1);
  const MapCoord next{j.x + 5000, j.y - 640};
  const Match m = report({next, kEast, 72000, 140});
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.road, u->nodes[0].road(h));
  EXPECT_EQ(m.point.y, j.y);
  EXPECT_EQ(table(r).offsetY, 10);
  EXPECT_EQ(table(r).trackerHistory->count, 1);
  EXPECT_EQ(table(r).trackerState->score, 1.0);
}

// A ring of two roads between the junctions A (south-west) and B (north-east): road 0 from A east
// and north to B, road 1 from B west and south back to A; about 330 m round.
class RoadRing : public RoadSearch {
 protected:
  static constexpr std::uint16_t kLow = 15000, kHigh = 15120, kMid = 15060;

  static RoadLayerPlan ringNetwork() {
    RoadLayerPlan l;
    l.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}, {2, 0, std::nullopt}, {3, 0, std::nullopt}}});
    l.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{3, 0, std::nullopt}, {4, 0, std::nullopt}, {5, 0, std::nullopt}, {0, 0, std::nullopt}}});
    NodeInfoSpec junction;
    junction.roads = {{0, {}}, {1, {}}};
    l.infos = {junction, junction};
    l.nodes = {{kLow, kLow, 0, -1},  {kMid, kLow, -1, 0},  {kHigh, kLow, -1, 0},
               {kHigh, kHigh, 1, -1}, {kMid, kHigh, -1, 1}, {kLow, kHigh, -1, 1}};
    return l;
  }

  void SetUp() override {
    map = roadMap({{{0, 0}, ringNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheet, kLow, kLow));
  }

  MapCoord corner(int n) { return u->nodes[n].position; }
  RoadRec* eastward() { return u->nodes[1].road(h); }
  RoadRec* westward() { return u->nodes[4].road(h); }
};

TEST_F(RoadRing, TheFarSearchWalksNoLinkTwiceTheSameWay) {
  const MapCoord a = corner(0), m = corner(1);
  RoadHypothesis old = start(eastward(), 1, RoadRec::LinkForward, {a.x + (m.x - a.x) / 2, a.y}, 10, 0);
  // 60 s at 10 m/s reach 750 m, further than once round: every path comes back onto a link it
  // has walked that way before and ends there unscored, so nothing is found.
  RoadHypothesisList round;
  searchFar(old, context(corner(3), 10, kNorth, 60), round, table(r));
  EXPECT_TRUE(round.empty());
  // 10 s reach 250 m: the paths end at the limit, inside the ring, and are scored.
  RoadHypothesisList shorter;
  searchFar(old, context(corner(3), 10, kNorth, 10), shorter, table(r));
  ASSERT_FALSE(shorter.empty());
  EXPECT_EQ(shorter.best()->match.roadPoint.x, corner(3).x);
}

TEST_F(RoadRing, TheTrackerFollowsTheRingRoundTwice) {
  const std::vector<MapCoord> laps = {corner(0), corner(2), corner(3), corner(5), corner(0),
                                      corner(2), corner(3), corner(5), corner(0)};
  const auto reports = drive(laps, 18000);
  ASSERT_GT(reports.size(), 100u);
  int restarts = 0, wrong = 0;
  for (std::size_t k = 0; k < reports.size(); ++k) {
    const Match got = report(reports[k]);
    ASSERT_EQ(got.result, 1) << k;
    if (k > 0 && table(r).trackerState->score == 1.0 && table(r).trackerHistory->list.head->travelled == 0) ++restarts;
    const MapCoord& p = reports[k].position;
    bool nearCorner = false;
    for (int n : {0, 2, 3, 5}) nearCorner |= metresBetween(p, corner(n), 1) < 25;
    if (nearCorner) continue;
    const bool east = reports[k].heading == kEast || reports[k].heading == kNorth;
    if (got.road != (east ? eastward() : westward()) || got.direction != RoadRec::LinkForward) ++wrong;
    EXPECT_LT(metresBetween(got.point, p, cosOfLatitude(p.y)), 5) << k;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(restarts, 0);
}

}  // namespace
