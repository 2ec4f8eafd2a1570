#pragma once
// The nearest-road search behind terrava_findRoad and the scoring of links it uses.

#include <cstdint>
#include <vector>

#include "roads/road_handle_table.h"
#include "terrava/link_id.h"
#include "terrava/road_records.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// Map units to metres: 2 pi 6,377,397.155 / 2^32.
constexpr double kMetresPerUnit = 2 * 3.14159265358979323846 * 6377397.155 / 4294967296.0;

struct LinkScore {
  double score = 0;
  double d2 = 0;
  RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
  MapCoord roadPoint;
  NodeDataRec* nodeData = nullptr;
};

struct Heading {
  bool use = false;
  double sin = 0, cos = 1;
};

// The square of the distance from p to the segment in a plane whose x differences are scaled
// by cosLatitude, and the nearest point of the segment.
double projectOntoSegment(const MapCoord& from, const MapCoord& to, const MapCoord& p, double cosLatitude,
                          MapCoord& nearest);
LinkScore scoreLink(const MapCoord& from, const MapCoord& to, const MapCoord& p, double D, bool oneWay,
                    const Heading& heading, double cosLatitude);
LinkScore evaluateRoadAtNode(RoadRec& road, NodeRec& node, const MapCoord& p, double D,
                             const Heading& heading, double cosLatitude,
                             const std::vector<RankedLinkID>* route);

// A binary angle (2^32 units to the turn) in radians.
double radiansOf(std::int32_t angle);
// The cosine of a latitude and the sine and cosine of a heading, both as binary angles.
double cosOfLatitude(std::int32_t y);
Heading headingOf(bool use, long heading);

// The nodes of the handle's rectangle units that lie in the square (borders included); 1056
// "MaxNodes" beyond 1024.
std::vector<NodeRec*> candidateNodes(TerravaRoadHandleTable& table, const TerravaRect& square,
                                     std::size_t limit);

// Calls evaluate(road, node, candidate) for the roads at each candidate node, as the finders meet
// them: at a border node the counterpart road with its node across the border, then the own road.
// Returns the kind of the last candidate (1 simple, 2 with node information, 3 at a border).
template <class Evaluate>
std::int16_t forEachCandidate(TerravaRoadHandleTable& table, const std::vector<NodeRec*>& nodes,
                              Evaluate&& evaluate) {
  std::int16_t kind = 0;
  for (NodeRec* n : nodes) {
    if (n->Type() == NodeRec::SimpleNode) {
      evaluate(*n->road(table), *n, *n);
      kind = 1;
      continue;
    }
    NodeInfoRec* info = n->nodeInfo(table);
    if (info->isAdjacent()) {
      RoadRec *counterRoad = nullptr, *ownRoad = nullptr;
      NodeRec* counterNode = nullptr;
      try {
        counterRoad = n->getCounterAdjacentRoad(table);
        counterNode = n->getCounterAdjacentNode(table);
        ownRoad = counterNode->getCounterAdjacentRoad(table);
      } catch (const TerravaException& e) {
        if (e.code != TerravaError::NoRoadLayer) throw;
        continue;
      }
      evaluate(*counterRoad, *counterNode, *n);
      evaluate(*ownRoad, *n, *n);
      kind = 3;
      continue;
    }
    // Copied: evaluating may read further records into the unit's lists.
    std::vector<RoadRec*> roads;
    for (RoadPtrRec& r : info->roads) roads.push_back(r.road);
    for (RoadRec* r : roads) {
      if (r) evaluate(*r, *n, *n);
    }
    kind = 2;
  }
  return kind;
}

// The route's links in a window of side d around p (none without a route or a window).
std::vector<RankedLinkID> routeEntries(TerravaRoadHandleTable& table, const MapCoord& p);

struct FoundRoad {
  std::int16_t kind = 0;  // 0 none found
  LinkScore best;
  RoadRec* road = nullptr;
  bool matched = false;  // the Ex search: the accepted link was one of the given ids
};

// The nearest-road search; the position offset is added to p and drifts with the result.
FoundRoad findNearestRoad(TerravaRoadHandleTable& table, const MapCoord& position, float headingWeight,
                          const Heading& heading, double cosLatitude, bool useRoute);
FoundRoad findNearestRoadEx(TerravaRoadHandleTable& table, const MapCoord& position, const Heading& heading,
                            double cosLatitude, std::uint32_t firstLinkId, std::uint32_t secondLinkId);

}  // namespace terrava::detail
