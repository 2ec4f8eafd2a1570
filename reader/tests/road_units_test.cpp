// Road units: point lookups and the nearest node, units across sheet borders and their
// counterpart nodes, damaged road data, and road handles holding units under a small cache,
// also from several threads.

#include <atomic>
#include <functional>
#include <thread>

#include "road_fixture.h"
#include "terrava/road_finding.h"
#include "terrava/route_points.h"
#include "terrava/service_images.h"

using namespace discbuilder;
using terrava::detail::RoadUnitRec;

namespace {

// Builds small map discs from road layer plans, opens them and checks which units, nodes and error
// codes the road calls give back. A map handle comes first, then a road handle made on it. Results
// are compared by address with the nodes of a unit fetched separately, so a lookup must return the
// cached object and not a copy. Road handles on one map share its unit cache and the current unit,
// and the tests follow that sharing through pin counts and reference lists. Direct calls on a
// handle's table are made with the road lock held.
class RoadUnits : public RoadFixture {};

TEST_F(RoadUnits, NearestNodeWithinRange) {
  MapDisc map = roadMap({{{0, 0}, gridNetwork()}});
  const std::int16_t h = open(map);
  terrava_newRoadHandle(h);
  const std::uint16_t s = sheetAt(map, 0, 0);
  RoadUnitRec& u = unitAt(h, at(h, s, 8192, 8192));
  const MapCoord n0 = u.nodes[0].position;
  NodeRec* found[4] = {};
  // Offsets from node 0 on both sides of the limit, which is a straight-line distance strictly
  // below 160. On the diagonal, 113 and 113 give 25538, less than 160 squared (25600), while 114
  // and 114 give 25992, which is too far.
  struct Case {
    std::int32_t dx, dy;
    bool found;
  } cases[] = {{159, 0, true}, {160, 0, false}, {0, -159, true}, {113, 113, true}, {114, 114, false}};
  for (const Case& c : cases) {
    const MapCoord p{n0.x + c.dx, n0.y + c.dy};
    EXPECT_EQ(terrava_getRoads(h, 0, 1, &p, nullptr, nullptr, found), c.found ? 1 : 0) << c.dx << "," << c.dy;
    // The first miss follows a hit, so the null here shows that a call finding nothing clears the
    // slot instead of leaving the previous node in it.
    EXPECT_EQ(found[0], c.found ? &u.nodes[0] : nullptr);
  }
  EXPECT_EQ(terrava_getRoads(h, 0, 4, MapCoord{n0.x + 3, n0.y}, found), 1);
  EXPECT_EQ(found[0], &u.nodes[0]);
  // No map was opened under handle 7. An unknown map handle gives 1025, whereas an unknown road
  // handle gives 1062 in the tests further down.
  EXPECT_EQ(codeOf([&] { terrava_getRoads(7, 0, 4, n0, found); }), 1025u);
}

TEST_F(RoadUnits, NodesAtOnePositionComeNearestFirstAndAMaximumOfZeroStoresNothing) {
  RoadLayerPlan l;
  l.roads.push_back(
      {0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}, {2, 0, std::nullopt}}});
  // Nodes 1 and 2 share one position, so both are at distance 0 from the query. Node 0 is far out
  // of range and serves below as a recognisable filler value.
  l.nodes = {{100, 100, -1, 0}, {20000, 20000, -1, 0}, {20000, 20000, -1, 0}};
  MapDisc map = roadMap({{{0, 0}, l}});
  const std::int16_t h = open(map);
  terrava_newRoadHandle(h);
  RoadUnitRec& u = unitAt(h, at(h, sheetAt(map, 0, 0), 20000, 20000));
  NodeRec* out[3] = {nullptr, nullptr, &u.nodes[0]};
  EXPECT_EQ(terrava_getRoads(h, 0, 3, u.nodes[2].position, out), 2);
  // With equal distances the order of the node table decides: index 1 comes before index 2.
  EXPECT_EQ(out[0], &u.nodes[1]);
  EXPECT_EQ(out[1], &u.nodes[2]);
  // A null output array turns the call into a count: both nodes are reported although the maximum
  // is 0. With a real array, as below, the maximum also limits the result, so 0 gives 0.
  EXPECT_EQ(terrava_getRoads(h, 0, 0, u.nodes[2].position, nullptr), 2);
  NodeRec* guard[2] = {&u.nodes[0], &u.nodes[0]};
  EXPECT_EQ(terrava_getRoads(h, 0, 0, u.nodes[2].position, guard), 0);
  EXPECT_EQ(guard[0], &u.nodes[0]);  // nothing was stored
  EXPECT_EQ(terrava_getRoads(h, 0, 1, u.nodes[2].position, guard), 1);
  // One node was allowed, so only slot 0 may be written and the filler in slot 1 has to survive.
  EXPECT_EQ(guard[1], &u.nodes[0]);
}

TEST_F(RoadUnits, CounterpartAcrossTheSheetBorder) {
  auto [west, east] = borderNetwork();
  MapDisc map = roadMap({{{0, 0}, west}, {{1, 0}, east}});
  const std::int16_t h = open(map);
  const std::int16_t r = terrava_newRoadHandle(h);
  const std::uint16_t sw = sheetAt(map, 0, 0), se = sheetAt(map, 1, 0);
  RoadUnitRec& wu = unitAt(h, at(h, sw, 16384, 16384));
  NodeRec& edge = wu.nodes[1];
  EXPECT_EQ(edge.nodeInfo(h)->roads[0].counterRoadWord, 1);
  // Followed through the road handle here and through the map handle further down. Both ways must
  // lead to the same node object.
  NodeRec* counter = edge.getCounterAdjacentNodeRef(r);
  RoadRec* road = edge.getCounterAdjacentRoadRef(r);
  // The east unit is fetched only after the counterpart calls. Equal addresses therefore mean that
  // those calls had already loaded it and that this lookup found the same object in the cache.
  RoadUnitRec& eu = unitAt(h, at(h, se, 16384, 16384));
  EXPECT_EQ(counter, &eu.nodes[0]);
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(road->nodes[1].node, &eu.nodes[1]);
  EXPECT_EQ(edge.getCounterAdjacentNode(h), counter);
  // And back from the east side.
  EXPECT_EQ(counter->getCounterAdjacentNode(h), &wu.nodes[1]);
  EXPECT_EQ(counter->getCounterAdjacentRoad(h)->nodes[0].node, &wu.nodes[0]);
  EXPECT_EQ(terrava::detail::ownsNode(&eu, counter), true);
  std::string detail;
  // Road handle 5 was never made. The detail text carries the name of the method that refused it.
  EXPECT_EQ(codeOf([&] { edge.getCounterAdjacentNodeRef(5); }, &detail), 1062u);
  EXPECT_EQ(detail, "getCounterAdjacentNodeRef");
}

TEST_F(RoadUnits, CounterpartOfARegularNodeOrBeyondTheTable) {
  auto [west, east] = borderNetwork();
  // Valid indexes are 0 and 1, so 2 is the first one past the end and catches a bound check that
  // is off by one.
  west.infos[0].counterNode = 2;  // the east unit has two nodes
  MapDisc map = roadMap({{{0, 0}, west}, {{1, 0}, east}});
  const std::int16_t h = open(map);
  terrava_newRoadHandle(h);
  RoadUnitRec& wu = unitAt(h, at(h, sheetAt(map, 0, 0), 16384, 16384));
  std::string detail;
  EXPECT_EQ(codeOf([&] { wu.nodes[1].getCounterAdjacentNode(h); }, &detail), 1049u);
  EXPECT_EQ(detail, "adj node number over the node table");

  MapDisc grid = roadMap({{{0, 0}, gridNetwork()}});
  const std::int16_t g = open(grid);
  RoadUnitRec& gu = unitAt(g, at(g, sheetAt(grid, 0, 0), 8192, 8192));
  // Node 0 of the grid has no counterpart in another sheet. That is a wrong request and not
  // damaged data, hence 1047 and not 1049.
  EXPECT_EQ(codeOf([&] { gu.nodes[0].getCounterAdjacentNode(g); }), 1047u);
}

TEST_F(RoadUnits, DamagedRoadDataIsInconsistent) {
  struct Case {
    const char* name;
    // Changes the plan before it is encoded, for damage the encoder can write out itself.
    std::function<void(RoadLayerPlan&)> damageSpec;
    // Changes the encoded bytes afterwards, for sizes and offsets that contradict the rest of the
    // block.
    std::function<void(std::vector<std::uint8_t>&)> damageBytes;
  };
  const Case cases[] = {
      {"node index beyond the table", [](RoadLayerPlan& l) { l.roads[0].nodes[0].node = 40; }, [](auto&) {}},
      {"section beyond the block", [](RoadLayerPlan&) {}, [](auto& b) { b[4 * 2 + 2] = 0x7F; }},
      {"record offset beyond its section", [](RoadLayerPlan&) {}, [](auto& b) { b[28 + 4] = 0x7F; }},
      {"node table beyond the block", [](RoadLayerPlan&) {}, [](auto& b) { b[2] = 0x7F; }},
      {"road name beyond its section", [](RoadLayerPlan& l) { l.names[0].name2 = std::string(200, 'n'); },
       [](auto& b) {
         // The name was made 200 characters long before encoding. Setting bytes 26 and 27 of the
         // block to 0 and 8 then leaves its section too short to hold it.
         b[4 * 6 + 2] = 0;
         b[4 * 6 + 3] = 8;
       }},
  };
  for (const Case& c : cases) {
    // A fresh plan for each case, so that one kind of damage can't carry over into the next.
    RoadLayerPlan l = gridNetwork();
    c.damageSpec(l);
    std::vector<std::uint8_t> bytes = encodeRoadLayer(l).bytes;
    c.damageBytes(bytes);
    UnitEntrySpec e;
    e.unit.extensionLayers.push_back({0, kRoadLayerBlock, bytes});
    MapDiscSpec s = recipe(2);
    const auto g = makeSheetGrid(s.grid);
    s.sheetBlocks[gridSheetIndex(g, s.grid, 0, 0)] = roadSheetBlock({e});
    MapDisc map = buildMapDisc(std::move(s));
    const std::int16_t h = open(map);
    terrava_newRoadHandle(h);
    // Loading the unit and visiting its nodes are both inside the call, because the test accepts
    // the error at either stage: while the unit is read or when a node is followed to its road
    // data.
    const std::uint32_t code = codeOf([&] {
      RoadUnitRec& u = unitAt(h, at(h, sheetAt(map, 0, 0), 8192, 8192));
      for (NodeRec& n : u.nodes) n.Type() == NodeRec::InfoNode ? (void)n.nodeInfo(h) : (void)n.road(h);
    });
    EXPECT_EQ(code, 1049u) << c.name;
  }
}

TEST_F(RoadUnits, ADirectoryRunningPastTheUnitIsInconsistentForEveryLookup) {
  // The unit's directory says 200 entries; its bytes hold two.
  MapDisc map = roadMap({{{0, 0}, gridNetwork()}});
  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const auto& layout = map.sheetBlocks.at(sheet);
  const std::uint8_t count = 200;
  // Pins down the layout that the patch below relies on: a 6-byte header and two 6-byte entries,
  // 18 bytes in all. With a count of 200 the directory would need 1206 bytes, far past the unit's
  // end.
  ASSERT_EQ(layout.units[2][0].size, std::size_t{6} + 6 * 2);
  ASSERT_LT(layout.units[2][0].size, std::size_t{6} + 6 * count);
  // Overwrites only the last byte of the unit's 6-byte header, which holds the entry count. The
  // rest of the unit stays as built.
  map.disc.writeBytesAt(layout.groups[2].byteAddress() + layout.units[2][0].offset + 5, std::span(&count, 1));
  // A sound map of the same layout lends a road to ask the service images about.
  MapDisc sound = roadMap({{{0, 0}, gridNetwork()}});
  const std::int16_t good = open(sound);
  terrava_newRoadHandle(good);
  RoadRec* soundRoad = unitAt(good, at(good, sheet, 8192, 8192)).nodes[0].nodeInfo(good)->roads[0].road;

  const std::int16_t h = open(map);
  const std::int16_t r = terrava_newRoadHandle(h);
  const MapCoord p = at(h, sheet, 8192, 8192);
  MapCoord point;
  NodeDataRec* nodeData = nullptr;
  RoadRec::RoadLinkDirection direction;
  RoadRec* road = nullptr;
  std::uint8_t linkIndex = 0;
  NodeRec* node = nullptr;
  TerravaServiceCLUT images;
  // The lookups run one after another on the same handles and the same point. A failed load must
  // therefore leave nothing behind that a later lookup would accept as a usable unit.
  const std::pair<const char*, std::function<void()>> lookups[] = {
      {"unit reference", [&] { terrava_useRoadUnitRef(r, p); }},
      {"nearest node", [&] { terrava_getRoads(h, 0, 1, p, &node); }},
      {"map-handle unit", [&] { unitAt(h, p); }},
      {"nearest road", [&] { terrava_findRoad(r, p, 0, 0, point, nodeData, direction, road); }},
      {"route point", [&] { terrava_findRoutePoint(r, p, 0, {5000, 5000}, point, road, linkIndex, node); }},
      {"tracker", [&] { terrava_findRoad(r, p, 0, 0.0f, 1, point, nodeData, direction, road); }},
      {"service images",
       [&] { terrava_readServiceCLUTImage(r, soundRoad, 0x10, nullptr, 0, 0, images); }},
  };
  for (const auto& [name, lookup] : lookups) {
    std::string detail;
    // An exception that codeOf lets through is reported under the lookup's name, and the remaining
    // lookups still run.
    try {
      EXPECT_EQ(codeOf(lookup, &detail), 1049u) << name;
      EXPECT_FALSE(detail.empty()) << name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
}

TEST_F(RoadUnits, AUnitWithoutRoadDataOrOutsideEverySheet) {
  UnitEntrySpec plain;
  // The unit exists and has a layer, but none with roads. This separates "unit found, no road
  // data" from "no unit at this point": both give 1059, and only the detail text tells them apart.
  plain.unit.layers.push_back({0, kSymbolLayer, std::vector<SymbolSpec>{}});
  MapDiscSpec s = recipe(2);
  const auto g = makeSheetGrid(s.grid);
  s.sheetBlocks[gridSheetIndex(g, s.grid, 0, 0)] = roadSheetBlock({plain});
  MapDisc map = buildMapDisc(std::move(s));
  const std::int16_t h = open(map);
  terrava_newRoadHandle(h);
  std::string detail;
  EXPECT_EQ(codeOf([&] { unitAt(h, at(h, sheetAt(map, 0, 0), 100, 100)); }, &detail), 1059u);
  EXPECT_EQ(detail, "useUnit");
  EXPECT_EQ(codeOf([&] { unitAt(h, {0, 0}); }, &detail), 1059u);
  EXPECT_EQ(detail, "useRoadLayerUnitByPoint");
  // A sheet without data of its own has no unit header.
  EXPECT_EQ(codeOf([&] { unitAt(h, at(h, sheetAt(map, 1, 1), 100, 100)); }), 1059u);
}

TEST_F(RoadUnits, RectangleLookupReferencesEveryUnitItMeets) {
  auto [west, east] = borderNetwork();
  MapDisc map = roadMap({{{0, 0}, west}, {{1, 0}, east}});
  const std::int16_t h = open(map);
  const std::int16_t r = terrava_newRoadHandle(h);
  auto& t = table(r);
  // The middle of the border between the two sheets, so a rectangle reaching 1000 to each side
  // meets both units. The larger corner comes first in the rectangle.
  const MapCoord mid = at(h, sheetAt(map, 0, 0), 32768, 16384);
  TerravaRect rect{mid.x + 1000, mid.y + 1000, mid.x - 1000, mid.y - 1000};
  {
    std::lock_guard lock(terrava::detail::roadLock());
    t.useUnitByRect(rect);
  }
  ASSERT_EQ(t.rectUnits.size(), 2u);
  // Two entries could also be one unit listed twice, so the addresses must differ.
  EXPECT_NE(t.rectUnits[0], t.rectUnits[1]);
  for (RoadUnitRec* u : t.rectUnits) EXPECT_GE(u->owner->pinCount, 1u);
  // Nothing stays marked in the sheet records.
  for (const auto& z : entryOf(h).sheets) EXPECT_EQ(z.state, 0);
  {
    std::lock_guard lock(terrava::detail::roadLock());
    t.useUnitByRect(rect);  // the handle's references are taken again, not added to
  }
  int refs = 0;
  for (auto* n = t.unitRefs.head; n; n = n->next) ++refs;
  EXPECT_EQ(refs, 2);
  ASSERT_EQ(t.rectUnits.size(), 2u);
  TerravaRect far{mapCoordOf(100), mapCoordOf(100), mapCoordOf(0), mapCoordOf(0)};
  std::string detail;
  // The lock is taken inside the lambda, so it is released while the exception unwinds and before
  // codeOf returns.
  EXPECT_EQ(codeOf(
                [&] {
                  std::lock_guard lock(terrava::detail::roadLock());
                  t.useUnitByRect(far);
                },
                &detail),
            1059u);
  EXPECT_EQ(detail, "TerravaRoadHandleTable::useUnitByRect");
}

TEST_F(RoadUnits, RepeatedLookupsKeepOneReferencePerUnit) {
  MapDisc map = roadMap({{{0, 0}, gridNetwork()}});
  const std::int16_t h = open(map);
  const std::int16_t r = terrava_newRoadHandle(h);
  const MapCoord p = at(h, sheetAt(map, 0, 0), 8192, 8192);
  auto& t = table(r);
  auto references = [&] {
    int n = 0;
    for (auto* ref = t.unitRefs.head; ref; ref = ref->next) ++n;
    return n;
  };
  const TerravaRect rect{p.x + 10, p.y + 10, p.x - 10, p.y - 10};
  {
    std::lock_guard lock(terrava::detail::roadLock());
    t.useUnitByRect(rect);
  }
  CachedUnit* unit = t.rectUnits.at(0)->owner;
  // The count after the first lookup is the baseline. It may include holds other than this
  // handle's reference, so the test checks that it stays the same and not that it has a certain
  // value.
  const std::uint32_t holds = unit->pinCount;
  for (int i = 0; i < 300; ++i) {
    std::lock_guard lock(terrava::detail::roadLock());
    t.useUnitByRect(rect);
  }
  EXPECT_EQ(unit->pinCount, holds);
  EXPECT_EQ(references(), 1);
  // The road finder and the route points look up by rectangle on every call.
  MapCoord point;
  NodeDataRec* nodeData = nullptr;
  RoadRec::RoadLinkDirection direction;
  RoadRec* road = nullptr;
  std::uint8_t linkIndex = 0;
  NodeRec* node = nullptr;
  for (int i = 0; i < 100; ++i) {
    // The finder has to succeed each time, since a call that found no road would prove little
    // about references.
    ASSERT_NE(terrava_findRoad(r, p, 0, 0, point, nodeData, direction, road), 0);
    terrava_findRoutePoint(r, p, 0, {5000, 5000}, point, road, linkIndex, node);
    terrava_useRoadUnitRef(r, p);
  }
  EXPECT_EQ(references(), 1);
  EXPECT_EQ(unit->pinCount, holds);
  terrava_freeRoadHandle(r);
  // Every hold went back: the unit waits unreferenced in the cache, whole.
  EXPECT_EQ(unit->pinCount, 0u);
  EXPECT_EQ(entryOf(h).lru.head->unit, unit);
}

TEST_F(RoadUnits, ReferencesSurviveTheCacheAndOnlyTheLastOneDestroys) {
  auto [west, east] = borderNetwork();
  MapDisc map = roadMap({{{0, 0}, west}, {{1, 0}, east}});
  const std::int16_t h = open(map);
  const std::int16_t a = terrava_newRoadHandle(h);
  const std::int16_t b = terrava_newRoadHandle(h);
  const MapCoord pw = at(h, sheetAt(map, 0, 0), 16384, 16384);
  const MapCoord pe = at(h, sheetAt(map, 1, 0), 16384, 16384);
  terrava_useRoadUnitRef(a, pw);
  terrava_useRoadUnitRef(b, pw);
  terrava_useRoadUnitRef(a, pe);
  terrava_freeRoadHandle(terrava_newRoadHandle(h));  // lets go of the current unit
  auto& e = entryOf(h);
  // New references go in at the head of the list, so the tail is the first one taken, the west
  // unit. Its two pins are those of handles a and b.
  CachedUnit* westUnit = table(a).unitRefs.tail->unit;
  EXPECT_EQ(westUnit->pinCount, 2u);
  // The cache cannot drop referenced units.
  terrava::detail::trimUnitCache(e, 0);
  // Trimming to 0 asks the cache to give up everything it can, yet the directory entry still
  // points to the pinned unit.
  EXPECT_EQ(e.unitIndexes[sheetAt(map, 0, 0)]->groups[2].entries[0]->unit, westUnit);
  {
    std::lock_guard lock(terrava::detail::roadLock());
    table(a).makeMemoryByFreeUnitRefList(0);
  }
  // a gave up both: the west unit lives on under b's reference, the east unit is gone.
  EXPECT_TRUE(table(a).unitRefs.empty());
  EXPECT_EQ(westUnit->pinCount, 1u);
  // Handle a held the only reference to the east unit, so giving it up destroys the unit and
  // clears its directory entry.
  EXPECT_EQ(e.unitIndexes[sheetAt(map, 1, 0)]->groups[2].entries[0]->unit, nullptr);
  const unsigned long before = inUse(h);
  {
    std::lock_guard lock(terrava::detail::roadLock());
    table(b).makeMemoryByFreeUnitRefList(0);
  }
  EXPECT_EQ(e.unitIndexes[sheetAt(map, 0, 0)]->groups[2].entries[0]->unit, nullptr);
  EXPECT_LT(inUse(h), before);
  EXPECT_EQ(codeOf([&] { terrava_useRoadUnitRef(6, pw); }), 1062u);
  // Handle a is still valid although its reference list is empty, so this call must pass without
  // an error. Only the unknown handle 6 is refused.
  terrava_showRoadUnitRefPosition(a, pw);
  EXPECT_EQ(codeOf([&] { terrava_showRoadUnitRefPosition(6, pw); }), 1062u);
}

TEST_F(RoadUnits, HandlesHoldAndReleaseUnitsUnderASmallCacheFromSeveralThreads) {
  std::vector<std::pair<std::pair<int, int>, RoadLayerPlan>> cells;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) cells.push_back({{c, row}, gridNetwork()});
  }
  MapDisc map = roadMap(cells);
  const std::int16_t h = open(map);
  terrava_setCacheState(h, 2000, 1000, 0);  // far below a few units
  std::vector<MapCoord> points;
  // Worked out before the threads start, which then only read the points.
  for (auto& [cell, _] : cells) points.push_back(at(h, sheetAt(map, cell.first, cell.second), 8192, 8192));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own road handle, while the map handle and its cache are shared by all
      // four.
      const std::int16_t r = terrava_newRoadHandle(h);
      for (int i = 0; i < 200; ++i) {
        // There are 16 points and 5 shares no factor with 16, so each thread visits every point
        // once in 16 steps. The starts are shifted: thread 0 goes 0, 5, 10, 15, 4 and thread 1
        // goes 3, 8, 13, 2, 7.
        const MapCoord p = points[(i * 5 + t * 3) % points.size()];
        try {
          // One lock over the lookup and the check: freeing a handle resets the current unit.
          std::lock_guard lock(terrava::detail::roadLock());
          terrava_useRoadUnitRef(r, p);
          RoadUnitRec* u = terrava::detail::currentRoadUnit();
          // A grid unit has 10 nodes, and node 4 is a junction with road data. A unit dropped or
          // only half loaded under cache pressure would fail one of these checks.
          if (!u || u->nodes.size() != 10 || !u->nodes[4].nodeInfo(table(r))->roads[0].road) ++failures;
        } catch (const TerravaException& e) {
          // An exception leaving a thread's function would end the whole program, so it is
          // recorded here and the loop goes on.
          ADD_FAILURE() << e.strerr();
          ++failures;
        }
      }
      terrava_freeRoadHandle(r);
    });
  }
  // The threads use the points, the counter and the map handle of this function, so all must have
  // finished before the result is read and those go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
