// Road units a tracker walks stay alive while the walk and the tracker's hypotheses use them:
// drives along a road that runs through a row of sheets, one unit each, under a unit cache far
// too small for them, from several threads at once. Run under the address sanitizer, a unit
// freed under a walk shows as a use after free; without it, as a wrong or missing match.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "road_fixture.h"
#include "roads/road_finder.h"
#include "roads/road_search.h"
#include "terrava/road_finding.h"
#include "terrava/route_points.h"
#include "terrava/units.h"

using namespace discbuilder;
using namespace terrava::detail;

namespace {

constexpr int kSheets = 4;
constexpr std::uint16_t kRoadY = 16384;

class RoadUnitHolds : public RoadFixture {
 protected:
  // In each sheet a road from its west edge to its east edge through simple nodes about 300 m
  // apart; the edge nodes continue the road in the neighbouring sheets, the outermost ones end it.
  static RoadLayerPlan chainPiece(bool westNeighbour, bool eastNeighbour) {
    constexpr std::uint16_t kInner = 7;
    RoadLayerPlan l;
    RoadSpec road;
    for (std::uint16_t n = 0; n < kInner + 2; ++n) road.nodes.push_back({n, 0, std::nullopt});
    l.roads.push_back(road);
    auto edge = [&](std::uint16_t x, bool neighbour, std::uint16_t counterNode,
                    std::uint16_t counterRoadWord) {
      if (!neighbour) {
        l.nodes.push_back({x, kRoadY, -1, 0});
        return;
      }
      NodeInfoSpec info;
      info.adjacent = true;
      info.counterNode = counterNode;
      info.counterRoadWord = counterRoadWord;
      l.nodes.push_back({x, kRoadY, static_cast<int>(l.infos.size()), -1});
      l.infos.push_back(info);
    };
    edge(0, westNeighbour, kInner + 1, 0);
    for (std::uint16_t n = 1; n <= kInner; ++n)
      l.nodes.push_back({static_cast<std::uint16_t>(4096 * n), kRoadY, -1, 0});
    edge(32768, eastNeighbour, 0, 1);
    return l;
  }

  void SetUp() override {
    std::vector<std::pair<std::pair<int, int>, RoadLayerPlan>> cells;
    for (int c = 0; c < kSheets; ++c) cells.push_back({{c, 0}, chainPiece(c > 0, c + 1 < kSheets)});
    // Sheets about 2.3 km wide, so that a drive crosses them in a few dozen reports.
    MapDiscSpec layout = recipe(2);
    layout.grid = grid_;
    const auto grid = makeSheetGrid(layout.grid);
    for (auto& [cell, layer] : cells) {
      layout.sheetBlocks[gridSheetIndex(grid, layout.grid, cell.first, cell.second)] =
          roadSheetBlock({roadUnitEntry(0, layer)});
    }
    map = buildMapDisc(std::move(layout));
    h = open(map);
    west = at(h, gridSheetIndex(map.sheets, grid_, 0, 0), 2000, kRoadY);
    east = at(h, gridSheetIndex(map.sheets, grid_, kSheets - 1, 0), 30768, kRoadY);
  }

  // Reports about every 100 m from one end of the road to the other and back again.
  std::vector<MapCoord> roundTrip() const {
    const double c = cosOfLatitude(west.y);
    const int steps = std::max(2, static_cast<int>(metresBetween(west, east, c) / 100));
    std::vector<MapCoord> out;
    for (int s = 0; s <= 2 * steps; ++s) {
      const double f =
          s <= steps ? static_cast<double>(s) / steps : static_cast<double>(2 * steps - s) / steps;
      out.push_back({static_cast<std::int32_t>(west.x + f * (east.x - west.x)), west.y + 20});
    }
    return out;
  }

  static SheetGridSpec smallSheets() {
    SheetGridSpec g;
    g.sheetWidth = 900;
    g.sheetHeight = 600;
    return g;
  }

  SheetGridSpec grid_ = smallSheets();
  MapDisc map;
  std::int16_t h = -1;
  MapCoord west, east;
};

TEST_F(RoadUnitHolds, TrackersCrossingUnitBordersUnderATinyCacheKeepTheirUnits) {
  terrava_setCacheState(h, 2000, 1000, 0);  // far below one unit: every load trims
  const std::vector<MapCoord> trip = roundTrip();
  ASSERT_GT(trip.size(), 4u * kSheets);
  const double metresPerStep = metresBetween(trip[0], trip[1], cosOfLatitude(west.y));
  const float speed = static_cast<float>(metresPerStep * 3600);  // metres per hour, one report a second
  std::atomic<int> misses{0}, errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const std::int16_t r = terrava_newRoadHandle(h);
      for (int round = 0; round < 3; ++round) {
        unsigned long time = 1000;
        for (std::size_t k = 0; k < trip.size(); ++k) {
          const bool outward = k < trip.size() / 2;
          const long heading = outward ? 1L << 30 : 3L << 30;
          MapCoord point{-1, -1};
          NodeDataRec* nodeData = nullptr;
          RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
          RoadRec* road = nullptr;
          try {
            const std::int16_t found =
                terrava_findRoad(r, trip[k], heading, speed, time++, point, nodeData, direction, road);
            if (found != 1 || !road || road->nodes.size() != 9 ||
                metresBetween(point, trip[k], cosOfLatitude(trip[k].y)) > 5) {
              ++misses;
            }
          } catch (const TerravaException& e) {
            ADD_FAILURE() << e.strerr();
            ++errors;
          }
        }
      }
      terrava_freeRoadHandle(r);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(misses.load(), 0);
}

TEST_F(RoadUnitHolds, OtherCallsOnTheHandleLeaveTheTrackersUnitsHeld) {
  terrava_setCacheState(h, 200, 100, 0);  // below one unit: every load makes room
  const std::int16_t r = terrava_newRoadHandle(h);
  Entry& e = entryOf(h);
  auto sheetCentre = [&](int column) {
    return at(h, gridSheetIndex(map.sheets, grid_, column, 0), 16384, kRoadY);
  };
  // The tracker drives in the west sheet: its unit, with the roads its hypotheses name, stays.
  const UnitIndexEntry* trackerEntry = nullptr;
  auto trackerUnitCached = [&] {
    const RoadHypothesisList* history = table(r).trackerHistory;
    const CachedUnit* unit = trackerEntry->unit;
    if (!history || history->empty() || !unit || !unit->roadUnit) return false;
    const auto& roads = unit->roadUnit->roads.entries;
    for (const RoadHypothesis* hy = history->list.head; hy; hy = hy->next) {
      if (std::none_of(roads.begin(), roads.end(), [&](const auto& r) { return r.second.get() == hy->match.road; }))
        return false;
    }
    return true;
  };
  const float speed = 36000;  // 10 m/s
  MapCoord point;
  NodeDataRec* nodeData = nullptr;
  RoadRec::RoadLinkDirection direction;
  RoadRec* road = nullptr;
  std::uint8_t linkIndex = 0;
  NodeRec* node = nullptr;
  unsigned long time = 100;
  MapCoord p = sheetCentre(0);
  ASSERT_EQ(terrava_findRoad(r, p, 1L << 30, speed, time, point, nodeData, direction, road), 1);
  trackerEntry = e.unitIndexes[gridSheetIndex(map.sheets, grid_, 0, 0)]->groups[2].entries.at(0).get();
  ASSERT_TRUE(trackerUnitCached());
  for (int round = 0; round < 3; ++round) {
    // Nearest roads and route points on the same handle in the other sheets, each loading a
    // unit and making room for it.
    for (int column = 1; column < kSheets; ++column) {
      terrava_findRoad(r, sheetCentre(column), 0, 0, point, nodeData, direction, road);
      terrava_findRoutePoint(r, sheetCentre(kSheets - column), 0, {5000, 5000}, point, road, linkIndex, node);
      terrava_findRoutePoint(r, sheetCentre(column), 0, {5000, 5000}, 0, point, road, linkIndex, node);
    }
    ASSERT_TRUE(trackerUnitCached()) << round;
    // The tracker goes on from its hypotheses, ten metres on.
    p.x += static_cast<std::int32_t>(10 / kMetresPerUnit / cosOfLatitude(p.y));
    ASSERT_EQ(terrava_findRoad(r, p, 1L << 30, speed, ++time, point, nodeData, direction, road), 1) << round;
    EXPECT_LT(metresBetween(point, p, cosOfLatitude(p.y)), 5) << round;
  }
  terrava_freeRoadHandle(r);
}

}  // namespace
