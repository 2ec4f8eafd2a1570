#pragma once
// Matching route points to road links: the scoring of a road's links at a node, the match over a
// rectangle and the walk on to a road with usable link ids.

#include <cstdint>

#include "roads/road_handle_table.h"
#include "terrava/link_id.h"
#include "terrava/route_points.h"

namespace terrava::detail {

struct RoutePointQuery {
  bool linkIdsRequired = false;
  bool skip = false;            // leave out links whose id has bit 28 set
  RankedLinkID required{0, 0};  // id 0: any link
};

struct RoutePointMatch {
  RoutePointMatchStatus status = RoutePointUnmatched;
  MapCoord roadPoint;
  RoadRec* road = nullptr;
  std::uint8_t linkIndex = 0;  // the matched link's lower node
  NodeRec* node = nullptr;
  bool nodeWritten = true;
};

// The squared plain distance from p to the segment, its nearest point, and where that lies:
// 1 inside, 2 at or before from, 3 at or beyond to.
double projectOntoSegmentPlain(const MapCoord& from, const MapCoord& to, const MapCoord& p, MapCoord& nearest,
                               int& code);
// The better usable link of the road at the node, scored max(0, 1 - d2 / D); -1e300 for none.
double scoreRoutePointLink(RoadRec& road, NodeRec& node, const MapCoord& p, double D,
                           const RoutePointQuery& q, RoutePointMatch& out);
// The best link within the rectangle of the given size around p; unmatched when no score is
// above 0.
RoutePointMatch matchRoutePoint(TerravaRoadHandleTable& table, const MapCoord& p, const RoutePointQuery& q,
                                const MapCoord& size);
RoutePointMatch findRoutePointOnLinkedRoad(TerravaRoadHandleTable& table, const MapCoord& p, bool skip,
                                           const MapCoord& size, bool upstream);

}  // namespace terrava::detail
