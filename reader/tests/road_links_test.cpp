// Link ids along roads: the scanner's links, the id a traveller arrives by, the node range of an
// id at its significant precision, and the walk to the road that carries a link on.

#include "road_fixture.h"

using namespace discbuilder;
using terrava::detail::RoadUnitRec;

namespace {

// The rank sits in the top three bits of a link id, above the digits that tell the links apart, so
// kRank2 | 0x1011 is 0x40001011.
constexpr std::uint32_t kRank2 = 2u << 29;

// A rank-2 road of five nodes with boundaries of levels 1, 2 and 4 at nodes 1, 2 and 3: its
// links are [0,1] 0x1011, [1,2] 0x101F, [2,3] 0x10F0 and [3,4] the last id 0x2000.
struct TestRoad {
  // The records in road.nodes point into this vector, so it must keep its five elements in place
  // once the constructor has run.
  std::vector<NodeRec> nodes = std::vector<NodeRec>(5);
  RoadRec road;

  explicit TestRoad(std::vector<std::uint8_t> levels = {0, 1, 2, 4, 0}) {
    // This bit says that the road carries link ids. The tests that clear flags get id 0 from
    // getLinkID and error 1050 from getLinkPosition.
    road.flags = 0x80;
    road.nodeCount = 5;
    road.firstLinkID = kRank2 | 0x1011;
    road.lastLinkID = kRank2 | 0x2000;
    road.nodes.resize(5);
    for (int i = 0; i < 5; ++i) {
      road.nodes[i].node = &nodes[i];
      road.nodes[i].linkLevel = levels[i] & 7;
    }
  }
};

TEST(RoadLinks, ScannerWalksTheLinksOfARoad) {
  TestRoad t;
  RoadLinkIDScanner s(t.road);
  // A new scanner already stands on the first link, so that link goes into the list before next()
  // is called. next() returns 0 after the last link, which ends the loop.
  std::vector<std::tuple<std::uint32_t, int, int>> links{{s.current, s.fromIndex, s.toIndex}};
  while (std::uint32_t id = s.next()) links.emplace_back(id, s.fromIndex, s.toIndex);
  // Each boundary sets the id of the link that leaves it: level 1 at node 1 turns 0x1011 into
  // 0x101F, level 2 at node 2 gives 0x10F0 with the last digit back at 0, and level 4 at node 3
  // brings the last id, 0x2000.
  const std::vector<std::tuple<std::uint32_t, int, int>> want{
      {kRank2 | 0x1011, 0, 1}, {kRank2 | 0x101F, 1, 2}, {kRank2 | 0x10F0, 2, 3}, {kRank2 | 0x2000, 3, 4}};
  EXPECT_EQ(links, want);
}

TEST(RoadLinks, LinkIdATravellerArrivesBy) {
  for (const auto& levels :
       {std::vector<std::uint8_t>{0, 1, 2, 4, 0}, std::vector<std::uint8_t>{3, 1, 2, 4, 2}}) {
    TestRoad t(levels);  // a level on the first or the last node changes nothing
    RoadRec& r = t.road;
    struct Case {
      std::uint8_t node;
      RoadRec::RoadLinkDirection direction;
      std::uint32_t id;
    } cases[] = {
        {0, RoadRec::LinkForward, 0},
        {0, RoadRec::LinkBackward, kRank2 | 0x1011},
        {1, RoadRec::LinkForward, kRank2 | 0x1011},
        {1, RoadRec::LinkBackward, kRank2 | 0x101F},
        {2, RoadRec::LinkForward, kRank2 | 0x101F},
        {2, RoadRec::LinkBackward, kRank2 | 0x10F0},
        {4, RoadRec::LinkForward, kRank2 | 0x2000},
        {4, RoadRec::LinkBackward, 0},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(r.getLinkID(c.node, c.direction), c.id) << int(c.node) << " " << c.direction;
      EXPECT_EQ(r.getLinkID(&r.nodes[c.node], c.direction), c.id);
    }
    std::string detail;
    // The nodes run from 0 to 4, so 5 is the first index out of range. It throws, unlike an end of
    // the road, which gives 0.
    EXPECT_EQ(codeOf([&] { r.getLinkID(std::uint8_t{5}, RoadRec::LinkForward); }, &detail), 1063u);
    EXPECT_EQ(detail, "nextNodeIndex");
    // With several links the id depends on the side one comes from, so a missing direction is an
    // error here.
    EXPECT_EQ(codeOf([&] { r.getLinkID(std::uint8_t{1}, RoadRec::LinkNone); }), 1052u);
    NodeDataRec outside;
    EXPECT_EQ(codeOf([&] { r.getLinkID(&outside, RoadRec::LinkForward); }), 1063u);
  }
  // Equal first and last ids are what make a road of one link. The levels 1, 2 and 4 are still on
  // the nodes but do not count, and the ends now give the id where the longer road gave 0.
  TestRoad one;
  one.road.lastLinkID = one.road.firstLinkID;
  EXPECT_EQ(one.road.getLinkID(std::uint8_t{0}, RoadRec::LinkForward), one.road.firstLinkID);
  EXPECT_EQ(one.road.getLinkID(std::uint8_t{4}, RoadRec::LinkBackward), one.road.firstLinkID);
  // A road of one link answers without a direction too (the nearest road without a heading asks
  // so); so does a road without link ids.
  EXPECT_EQ(one.road.getLinkID(std::uint8_t{2}, RoadRec::LinkNone), one.road.firstLinkID);
  EXPECT_EQ(one.road.getLinkID(&one.road.nodes[2], RoadRec::LinkNone), one.road.firstLinkID);
  TestRoad none;
  none.road.flags = 0;
  EXPECT_EQ(none.road.getLinkID(std::uint8_t{2}, RoadRec::LinkForward), 0u);
  EXPECT_EQ(none.road.getLinkID(std::uint8_t{2}, RoadRec::LinkNone), 0u);
}

TEST(RoadLinks, LinkPositionAtTheIdsPrecision) {
  TestRoad t;
  struct Case {
    std::uint32_t id;
    std::int16_t found;
    int from, to;
  } cases[] = {
      {kRank2 | 0x1000, 1, 0, 3},  // all three digits 0: every link of link number 1
      {kRank2 | 0x101F, 1, 1, 2},     {kRank2 | 0x1010, 1, 0, 2},  // D1 = 1 covers 0x1011 and 0x101F
      {kRank2 | 0x2000, 1, 3, 4},     {kRank2 | 0x3000, 0, 0, 0},
      {(1u << 29) | 0x1000, 0, 0, 0},  // another rank than the road's
  };
  // Zero digits at the end of an id widen the match: 0x1010 leaves the last digit open, so it
  // takes in [0,1] and [1,2] and the range is 0 to 2.
  for (const Case& c : cases) {
    std::uint8_t from = 0, to = 0;
    EXPECT_EQ(t.road.getLinkPosition(c.id, from, to), c.found) << std::hex << c.id;
    // With no match the return value alone is checked, and the 0, 0 in those cases is filler.
    if (c.found) {
      EXPECT_EQ(std::make_pair(int(from), int(to)), std::make_pair(c.from, c.to)) << std::hex << c.id;
    }
  }
  TestRoad none;
  none.road.flags = 0;
  std::uint8_t f, to;
  std::string detail;
  // A road without link ids throws here, whereas an id that the road merely lacks returns 0.
  EXPECT_EQ(codeOf([&] { none.road.getLinkPosition(kRank2 | 0x1000, f, to); }, &detail), 1050u);
  EXPECT_EQ(detail, "getLinkPosition");
}

TEST(RoadLinks, ContainsNodeAndNodeIndex) {
  TestRoad t;
  RoadRec& r = t.road;
  // The direction is the one that leads from the given node into the range: forward from its lower
  // end, node 1, and backward from its upper end, node 3.
  EXPECT_EQ(r.containsNode(&t.nodes[1], 1, 3), RoadRec::LinkForward);
  EXPECT_EQ(r.containsNode(&t.nodes[3], 1, 3), RoadRec::LinkBackward);
  EXPECT_EQ(r.containsNode(&t.nodes[4], 1, 3), RoadRec::LinkNone);
  // The range must be given in ascending order. With the ends swapped, node 1 is not found
  // although it is one of them.
  EXPECT_EQ(r.containsNode(&t.nodes[1], 3, 1), RoadRec::LinkNone);
  std::string detail;
  // From a node inside the range the link leads both ways, so there is no single direction to
  // return.
  EXPECT_EQ(codeOf([&] { r.containsNode(&t.nodes[2], 1, 3); }, &detail), 1049u);
  EXPECT_EQ(detail, "contains as mid node");
  EXPECT_EQ(r.getNodeIndex(&t.nodes[3]), 3);
  NodeRec other;
  EXPECT_EQ(codeOf([&] { r.getNodeIndex(&other); }, &detail), 1063u);
  EXPECT_EQ(detail, "getNodeIndex");
}

class RoadLinkWalk : public RoadFixture {
 protected:
  void SetUp() override {
    map = roadMap({{{0, 0}, gridNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheet, 16384, 16384));
    // An information node of the grid lists its row first and its column second, so roads[0] of
    // nodes 0 and 3 are rows 0 and 1, and roads[1] of node 1 is column 1.
    row0 = u->nodes[0].nodeInfo(h)->roads[0].road;
    row1 = u->nodes[3].nodeInfo(h)->roads[0].road;
    column1 = u->nodes[1].nodeInfo(h)->roads[1].road;
  }

  MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t h = -1, r = -1;
  RoadUnitRec* u = nullptr;
  RoadRec *row0 = nullptr, *row1 = nullptr, *column1 = nullptr;
};

TEST_F(RoadLinkWalk, FindsTheRoadCarryingTheLinkOn) {
  RoadRec* found = nullptr;
  // The start value 9 is no node index of these roads, so the 0 and 2 expected below must come
  // from the call.
  std::uint8_t from = 9, to = 9;
  RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
  // Going forward from node 0 the walk reaches node 1, where column 1 starts. Its single link
  // 0x500 spans its nodes 0 to 2, and node 1 of the grid is the lower end, so the link goes on
  // forward.
  EXPECT_EQ(row0->getLinkedRoad(h, &row0->nodes[0], nullptr, RoadRec::LinkForward, 0x500, found, from, to,
                                direction),
            1);
  EXPECT_EQ(found, column1);
  EXPECT_EQ(std::make_pair(int(from), int(to)), std::make_pair(0, 2));
  EXPECT_EQ(direction, RoadRec::LinkForward);
  // Walking backward from node 0 meets no junction carrying it.
  EXPECT_EQ(row0->getLinkedRoad(h, &row0->nodes[0], nullptr, RoadRec::LinkBackward, 0x500, found, from, to,
                                direction),
            0);
  // A walk that finds nothing clears the road left by the call before.
  EXPECT_EQ(found, nullptr);
  // The road itself is never its own candidate.
  EXPECT_EQ(row0->getLinkedRoad(h, &row0->nodes[0], nullptr, RoadRec::LinkForward, 0x10, found, from, to,
                                direction),
            0);
  // Column 1 carries its link through node 4 in the middle of row 1.
  std::string detail;
  // Junction 4 is node 1 of column 1, inside the range 0 to 2, so the error of containsNode comes
  // out through the walk.
  EXPECT_EQ(codeOf(
                [&] {
                  row1->getLinkedRoad(h, &row1->nodes[0], nullptr, RoadRec::LinkForward, 0x500, found, from,
                                      to, direction);
                },
                &detail),
            1049u);
  EXPECT_EQ(detail, "contains as mid node");
  EXPECT_EQ(codeOf(
                [&] {
                  column1->getLinkedRoad(h, &column1->nodes[0], nullptr, RoadRec::LinkNone, 1, found, from,
                                         to, direction);
                },
                &detail),
            1052u);
  EXPECT_EQ(detail, "getLinkedRoad");
  // The second road of node 0 is column 0, which has no link ids, so the walk refuses to start
  // from it.
  RoadRec* plain = u->nodes[0].nodeInfo(h)->roads[1].road;
  EXPECT_EQ(codeOf([&] {
              plain->getLinkedRoad(h, &plain->nodes[0], nullptr, RoadRec::LinkForward, 1, found, from, to,
                                   direction);
            }),
            1050u);
}

TEST_F(RoadLinkWalk, UniqueIdsNameTheSheet) {
  // This form takes the road handle and adds the level and index of the sheet to the plain id.
  // Forward to node 1 one arrives by the first link of row 0, 0x10.
  const TerravaUniqueLinkID3 id = row0->getLinkID(r, std::uint8_t{1}, RoadRec::LinkForward);
  EXPECT_EQ(id.level, 0);
  EXPECT_EQ(id.sheetIndex, sheet);
  EXPECT_EQ(id.linkID, 0x10u);
  TerravaUniqueLinkID3 uid = id;
  uid.linkID = 0x500;
  RoadRec* found = nullptr;
  std::uint8_t from, to;
  RoadRec::RoadLinkDirection direction;
  EXPECT_EQ(row0->getLinkedRoadRef(r, &row0->nodes[0], RoadRec::LinkForward, uid, found, from, to, direction),
            1);
  EXPECT_EQ(found, column1);
  EXPECT_EQ(
      row0->getLinkedRoadRef(r, &row0->nodes[0], RoadRec::LinkForward, 0x500u, found, from, to, direction),
      1);
  // The link id still fits column 1, but the sheet does not, and that alone makes both calls
  // return 0 without an error.
  uid.sheetIndex = static_cast<std::uint16_t>(sheet + 1);
  EXPECT_EQ(row0->getLinkedRoadRef(r, &row0->nodes[0], RoadRec::LinkForward, uid, found, from, to, direction),
            0);
  EXPECT_EQ(column1->getLinkPosition(r, uid, from, to), 0);

  // An ancestor's level names the ancestor.
  const auto& parents = terrava::detail::sheetParents(entryOf(h));
  TerravaUniqueLinkID3 up;
  // Level and index must belong to the same ancestor, so both are taken from parents[sheet].
  up.level = entryOf(h).sheets[parents[sheet]].level;
  up.sheetIndex = parents[sheet];
  up.linkID = 0x500;
  EXPECT_EQ(column1->isZuyouMatched(table(r), up), 1);
  EXPECT_EQ(column1->getLinkPosition(r, up, from, to), 1);
  // Level 9 raises an error, where a sheet index that does not fit just gave 0.
  up.level = 9;
  EXPECT_EQ(codeOf([&] { column1->isZuyouMatched(table(r), up); }), 1089u);
  std::string detail;
  // Handle 5 was not opened. The detail names the function that was called, so each form checks
  // the handle under its own name.
  EXPECT_EQ(codeOf([&] { row0->getLinkID(5, std::uint8_t{1}, RoadRec::LinkForward); }, &detail), 1062u);
  EXPECT_EQ(detail, "getLinkID");
  EXPECT_EQ(codeOf([&] { column1->getLinkPosition(5, up, from, to); }, &detail), 1062u);
  EXPECT_EQ(detail, "getLinkPosition");
}

}  // namespace
