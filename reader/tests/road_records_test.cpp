// Road records: what the disc builder wrote decodes field by field, records are read once per
// unit, and damaged road data is refused as inconsistent.

#include "road_fixture.h"

using namespace discbuilder;
using terrava::detail::RoadUnitRec;

namespace {

class RoadRecords : public RoadFixture {
 protected:
  void SetUp() override {
    map = roadMap({{{0, 0}, gridNetwork()}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    road = terrava_newRoadHandle(h);
  }
  RoadUnitRec& unit() { return unitAt(h, at(h, sheet, 16384, 16384)); }

  MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t h = -1, road = -1;
};

TEST_F(RoadRecords, NodeTableDecodesPositionsAndKinds) {
  RoadUnitRec& u = unit();
  const RoadLayerPlan plan = gridNetwork();
  ASSERT_EQ(u.nodes.size(), plan.nodes.size());
  for (std::size_t n = 0; n < plan.nodes.size(); ++n) {
    const MapCoord want = at(h, sheet, plan.nodes[n].x, plan.nodes[n].y);
    EXPECT_EQ(u.nodes[n].position.x, want.x) << n;
    EXPECT_EQ(u.nodes[n].position.y, want.y) << n;
    EXPECT_EQ(u.nodes[n].Type(), n < 9 ? NodeRec::InfoNode : NodeRec::SimpleNode) << n;
  }
  EXPECT_EQ(u.size, 16u * plan.nodes.size());
  EXPECT_TRUE(u.rect.contains(u.nodes[0].position));
}

TEST_F(RoadRecords, InformationNodeResolvesRoadsNamesAndLandmarks) {
  RoadUnitRec& u = unit();
  NodeInfoRec* info = u.nodes[4].nodeInfo(h);
  ASSERT_EQ(info->roadCount(), 2);
  EXPECT_EQ(info->info & 0x1F, 2);
  ASSERT_NE(info->dirName, nullptr);
  EXPECT_EQ(info->dirName->name1, "N");
  EXPECT_EQ(info->dirName->name2, "S");
  EXPECT_EQ(info->dirName->size, 20);
  ASSERT_EQ(info->roads[0].dirNames.size(), 1u);
  EXPECT_EQ(info->roads[0].dirNames[0].name1, "E");
  ASSERT_EQ(info->roads[1].dirNames.size(), 2u);
  EXPECT_EQ(info->roads[1].dirNames[0].name2, "x");
  EXPECT_EQ(info->roads[1].dirNames[1].name1, "SS");
  ASSERT_EQ(info->landmarkCount, 2u);
  EXPECT_EQ(info->landmarks[0].value, 0x0809);
  EXPECT_EQ(info->landmarks[0].attr1, 0xE1);
  EXPECT_EQ(info->landmarks[1].code, 10);
  EXPECT_EQ(info->extra, 0x55);

  // Row 1 runs through nodes 3, 4, 5; column 1 through 1, 4, 7.
  RoadRec* row = info->roads[0].road;
  ASSERT_EQ(row->nodeCount, 3);
  EXPECT_EQ(row->nodes[0].node, &u.nodes[3]);
  EXPECT_EQ(row->nodes[2].node, &u.nodes[5]);
  ASSERT_NE(row->name, nullptr);
  EXPECT_EQ(row->name->name1, "AB");
  EXPECT_EQ(row->name->name2, "CDE");
  EXPECT_EQ(row->name->codeCount, 2);
  EXPECT_EQ(row->name->value1, 7);
  EXPECT_EQ(row->name->size, 31);
  EXPECT_EQ(info->roads[1].road->nodes[0].node, &u.nodes[1]);

  // The same road and the same name are one record per unit, whoever asks for them.
  NodeInfoRec* west = u.nodes[3].nodeInfo(h);
  EXPECT_EQ(west->roads[0].road, row);
  EXPECT_EQ(u.nodes[4].nodeInfo(h), info);
  EXPECT_EQ(u.nodes[0].nodeInfo(h)->roads[0].road->name, row->name);
  EXPECT_EQ(u.names.entries.size(), 1u);
}

TEST_F(RoadRecords, RoadFieldsAndAccounting) {
  RoadUnitRec& u = unit();
  RoadRec* row0 = u.nodes[0].nodeInfo(h)->roads[0].road;
  EXPECT_EQ(row0->attrB(), 3);
  EXPECT_EQ(row0->attrWord, 0x1234);
  EXPECT_TRUE(row0->hasLinkIDs());
  EXPECT_EQ(row0->firstLinkID, 0x10u);
  EXPECT_EQ(row0->lastLinkID, 0x30u);
  EXPECT_EQ(row0->nodes[1].linkLevel, 4);
  EXPECT_EQ(row0->nodes[1].hasAux, 1);
  EXPECT_EQ(row0->nodes[1].auxFlag, 1);
  EXPECT_EQ(row0->nodes[1].auxLevel, 7);
  EXPECT_EQ(row0->nodes[1].auxBit, 1);
  EXPECT_EQ(row0->nodes[1].auxCode, 3);
  EXPECT_EQ(row0->nodes[0].hasAux, 0);
  EXPECT_EQ(row0->byteSize(), 32u + 8 * 3 + 31);
  RoadRec* column0 = u.nodes[0].nodeInfo(h)->roads[1].road;
  EXPECT_TRUE(column0->isOneWay());
  EXPECT_FALSE(column0->hasLinkIDs());

  // The simple node's road: the spur, whose name has no strings and no pad byte.
  RoadRec* spur = u.nodes[9].road(h);
  ASSERT_EQ(spur->nodeCount, 2);
  EXPECT_EQ(spur->nodes[1].node, &u.nodes[9]);
  ASSERT_NE(spur->name, nullptr);
  EXPECT_EQ(spur->name->size, 26);
  EXPECT_TRUE(spur->name->name1.empty());
  EXPECT_EQ(u.nodes[8].nodeInfo(h)->roads[2].road, spur);

  // What is read into the lists is counted in the unit, its cached unit and the cache.
  const unsigned long before = inUse(h);
  const std::uint32_t unitBefore = u.owner->byteCount;
  NodeInfoRec* info = u.nodes[7].nodeInfo(h);
  EXPECT_EQ(inUse(h) - before, u.owner->byteCount - unitBefore);
  EXPECT_GE(u.owner->byteCount - unitBefore, info->byteSize());
}

TEST_F(RoadRecords, WrongNodeKindIsRefused) {
  RoadUnitRec& u = unit();
  EXPECT_EQ(codeOf([&] { u.nodes[9].nodeInfo(h); }), 1057u);
  EXPECT_EQ(codeOf([&] { u.nodes[0].road(h); }), 1058u);
  NodeRec zero;  // a simple node whose info word is 0, lying in the unit
  zero.position = u.nodes[0].position;
  EXPECT_NE(codeOf([&] { zero.nodeInfo(h); }), 0u);
}

TEST_F(RoadRecords, ANodeOnTheEastOrNorthEdgeLiesJustInside) {
  RoadLayerPlan l;
  l.roads.push_back(
      {0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}, {2, 0, std::nullopt}}});
  l.nodes = {{32768, 16384, -1, 0}, {16384, 32768, -1, 0}, {0, 16384, -1, 0}};
  MapDisc edge = roadMap({{{0, 0}, l}});
  const std::int16_t m = open(edge);
  terrava_newRoadHandle(m);
  const std::uint16_t s = sheetAt(edge, 0, 0);
  RoadUnitRec& u = unitAt(m, at(m, s, 32768, 16384));
  const TerravaRect r = u.rect;
  EXPECT_LT(u.nodes[0].position.x, r.east);
  EXPECT_TRUE(r.contains(u.nodes[0].position));
  EXPECT_LT(u.nodes[1].position.y, r.north);
  // The west edge is the unit's own: that node stays where it was written.
  EXPECT_EQ(u.nodes[2].position.x, r.west);
}

}  // namespace
