#pragma once
// Finding the road nearest to a position: the road link, the point on it, the direction of
// travel and the node that the travel leads to, optionally weighing a heading and preferring
// the links of a route. Distances are in map units with x differences scaled by the cosine of
// the latitude; a heading is an angle in units of 2^-32 of a full turn, clockwise from north.

#include <cstdint>
#include <vector>

#include "terrava/geometry.h"
#include "terrava/link_id.h"
#include "terrava/road_records.h"
#include "terrava/terrava_export.h"

namespace basalis {
class UsersDataWindow;
}

// The records that a route hands out for a window: the link id of a link record stands at byte
// 12, that of a span record at byte 20; 0 means none.
struct RouteLinkRecord {
  std::uint8_t fields[12] = {};
  std::uint32_t linkID = 0;
};
struct RouteSpanRecord {
  std::uint8_t fields[20] = {};
  std::uint32_t linkID = 0;
  std::uint8_t more[4] = {};
};
using RouteLinkArray = std::vector<RouteLinkRecord>;
using RouteSpanArray = std::vector<RouteSpanRecord>;

// A route of the outside route library, as far as the road finder asks it: the route's records
// that lie in a window are appended to the two arrays.
class TERRAVA_EXPORT Route {
 public:
  virtual ~Route();
  virtual void getLinksInWindow(basalis::UsersDataWindow* window, RouteLinkArray& links,
                                RouteSpanArray& spans) = 0;
};

// 0 when no road was found (the outputs are left as they are); else 1, 2 or 3: the kind of the
// last candidate node examined (simple, information or boundary node).
TERRAVA_EXPORT std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, int useHeading,
                                             long heading, MapCoord& roadPoint, NodeDataRec*& nodeData,
                                             RoadRec::RoadLinkDirection& direction, RoadRec*& road);
// The same preferring two link ids (at their own ranks) and without the route.
TERRAVA_EXPORT std::int16_t terrava_findRoadEx(std::int16_t roadHandle, MapCoord position, int useHeading,
                                               long heading, MapCoord& roadPoint, NodeDataRec*& nodeData,
                                               RoadRec::RoadLinkDirection& direction, RoadRec*& road,
                                               unsigned long firstLinkId, unsigned long secondLinkId);
// Forms that do nothing and answer 0.
TERRAVA_EXPORT std::int16_t terrava_findRoad(std::int16_t, MapCoord, long, float, unsigned long,
                                             TerravaUniqueLinkID3&, TerravaUniqueLinkID3&, MapCoord&,
                                             NodeDataRec*&, RoadRec::RoadLinkDirection&, RoadRec*&);
TERRAVA_EXPORT std::int16_t terrava_findRoadEx(std::int16_t, MapCoord, int, long, MapCoord&, NodeDataRec*&,
                                               RoadRec::RoadLinkDirection&, RoadRec*&, TerravaUniqueLinkID3&,
                                               TerravaUniqueLinkID3&);

// The road tracker: a stream of position reports (heading as above, speed in metres per hour,
// below 500 standing; time in seconds) matched to the road travelled. 1 with the match, 0 when
// no road was found (the outputs are left as they are and the tracker stops).
TERRAVA_EXPORT std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, long heading,
                                             float speed, unsigned long time, MapCoord& roadPoint,
                                             NodeDataRec*& nodeData, RoadRec::RoadLinkDirection& direction,
                                             RoadRec*& road);
// The same preferring two links (at their own ranks) and the route; a first id of 0 prefers
// nothing.
TERRAVA_EXPORT std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, long heading,
                                             float speed, unsigned long time, unsigned long firstLinkId,
                                             unsigned long secondLinkId, MapCoord& roadPoint,
                                             NodeDataRec*& nodeData, RoadRec::RoadLinkDirection& direction,
                                             RoadRec*& road);

// The position offset becomes second - first; the road tracker stops.
TERRAVA_EXPORT void terrava_syncPosition(std::int16_t roadHandle, MapCoord first, MapCoord second);
// The route is not owned; the finder asks it only while it is set.
TERRAVA_EXPORT void terrava_setRouteForFindRoad(std::int16_t roadHandle, Route* route);
TERRAVA_EXPORT void terrava_clearRouteForFindRoad(std::int16_t roadHandle);
