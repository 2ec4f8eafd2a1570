#pragma once
// Placing a point of a route on the roads: the link nearest to a position within a rectangle,
// preferring roads that carry link ids and, on request, only links within a given link id; one
// form walks on up to 450 m to the nearest road with usable link ids. No heading, position offset
// or route is used, and the tracker is left alone.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/road_records.h"
#include "terrava/terrava_export.h"

enum RoutePointMatchStatus : std::int16_t {
  RoutePointUnmatched = 0,
  RoutePointOnLink = 1,  // inside the link (walking: the matched road itself has usable ids)
  RoutePointAtNode = 2,  // at one of its end nodes (walking: a road with usable ids reached at a node)
};

// The size is the rectangle's width and height around the position. The skip flag leaves out
// every link whose id has bit 28 set.
TERRAVA_EXPORT RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position,
                                                            int skip, MapCoord size, MapCoord& roadPoint,
                                                            RoadRec*& road, std::uint8_t& linkIndex,
                                                            NodeRec*& node);
// Only links within the required link id (at its own rank; 0: any).
TERRAVA_EXPORT RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position,
                                                            unsigned long requiredLinkId, int skip,
                                                            MapCoord size, MapCoord& roadPoint,
                                                            RoadRec*& road, std::uint8_t& linkIndex,
                                                            NodeRec*& node);
// Walks on from the nearest link, downstream (along one-way roads) or upstream, to the nearest
// road with usable link ids within 450 m.
TERRAVA_EXPORT RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position,
                                                            int skip, MapCoord size, int upstream,
                                                            MapCoord& roadPoint, RoadRec*& road,
                                                            std::uint8_t& linkIndex, NodeRec*& node);
TERRAVA_EXPORT std::int16_t terrava_findRoadHavingLinkID(std::int16_t roadHandle, MapCoord position, int skip,
                                                         MapCoord size, MapCoord& roadPoint, RoadRec*& road,
                                                         std::uint8_t& linkIndex);
// The same; the extra argument changes nothing.
TERRAVA_EXPORT std::int16_t terrava_findRoadHavingLinkID(std::int16_t roadHandle, MapCoord position, int skip,
                                                         MapCoord size, int unused, MapCoord& roadPoint,
                                                         RoadRec*& road, std::uint8_t& linkIndex);
