/*
 * Finds the road link that best fits a position and, if wanted, a heading. The handle's offset is
 * added to the position, the units of a square around the result are looked up, and the nodes
 * inside the square become candidates. Each road at a candidate is scored by the one or two links
 * that meet there, from distance, heading and optional link preferences, and the best score wins.
 * The result then nudges the handle's offset, so successive searches on one handle influence each
 * other. The exported functions wrap this search and set the offset or route it reads.
 */
#include "roads/road_finder.h"

#include <cmath>
#include <mutex>

#include "basalis/users_data_window.h"
#include "roads/road_tracker.h"
#include "roads/road_units.h"
#include "terrava/road_finding.h"
#include "terrava/users_data_binding.h"

Route::~Route() = default;

namespace terrava::detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTurn = 4294967296.0;
constexpr std::int32_t kSquareSide = static_cast<std::int32_t>(kTerravaAngleFactor * 300);  // 99,420
constexpr std::int32_t kHalfSide = kSquareSide / 2;
// The squared half diagonal of the square, 2 * 49,710^2. A link half a side away therefore has a
// distance score of 1 - 0.5 = 0.5. The leading 2.0 keeps the product in double, as it would not
// fit 32 bits.
constexpr double kNormaliser = 2.0 * kHalfSide * kHalfSide;
constexpr std::size_t kMaxNodes = 1024;
constexpr double kDistanceWeight = 0.975;
const double kHeadingWeight = 1.0 - kDistanceWeight;
// Lies below the real heading values, which run from -1 to 1, and so marks a link whose ends
// coincide.
constexpr double kZeroLengthHeading = -2.0;
constexpr double kRouteFactor = 1.26;

// Subtracts modulo 2^32, so positions on both sides of the half-turn meridian come out close
// together: -2147483648 minus 2147483647 gives 1. Plain signed subtraction would overflow.
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A range that starts at or above 0 may run past 2^31 and end negative, so it is compared
// unsigned: from 2147483000 to -2147483000 it holds -2147483500. A range that starts below 0 may
// cross 0 and needs the signed order.
bool inAxis(std::int32_t low, std::int32_t high, std::int32_t v) {
  if (low >= 0) {
    const auto u = static_cast<std::uint32_t>(v);
    return static_cast<std::uint32_t>(low) <= u && u <= static_cast<std::uint32_t>(high);
  }
  return low <= v && v <= high;
}

// Only the id is masked; the entry's linkID is compared as it stands, so one entry can match many
// ids that differ in the bits its mask drops.
bool matchesAny(std::uint32_t id, const std::vector<RankedLinkID>& entries) {
  for (const RankedLinkID& e : entries) {
    if ((id & static_cast<std::uint32_t>(e.significantMask())) == e.linkID) return true;
  }
  return false;
}

// The rank is read from bits 29 and 30 of the id: 0x40000000 gives 2. Bit 31 is masked away.
RankedLinkID ranked(std::uint32_t id) { return RankedLinkID(id, static_cast<std::uint8_t>((id >> 29) & 3)); }

// The node data a link's evaluation names: the node the travel leads to.
NodeDataRec* nodeDataOf(RoadRec& road, std::size_t lower, RoadRec::RoadLinkDirection d,
                        std::size_t evaluated) {
  if (d == RoadRec::LinkForward) return &road.nodes[lower + 1];
  if (d == RoadRec::LinkBackward) return &road.nodes[lower];
  // Without a direction there is no travel to follow, so the data of the candidate node itself is
  // given.
  return &road.nodes[evaluated];
}

}  // namespace

// Binary angles: 2^32 units to a full turn (computed in double: twice an angle overflows 32 bits).
double radiansOf(std::int32_t angle) { return static_cast<double>(angle) * (2 * kPi / kTurn); }

// Factor that shrinks x differences to the scale of y differences at this latitude: y = 2^29 is an
// eighth of a turn, 45 degrees, and gives about 0.707.
double cosOfLatitude(std::int32_t y) { return std::cos(radiansOf(y)); }

Heading headingOf(bool use, long heading) {
  Heading h;
  h.use = use;
  if (use) {
    // Going through 32 unsigned bits reduces the heading modulo a full turn: 3221225472 becomes
    // -1073741824, minus a quarter turn.
    const double a = radiansOf(static_cast<std::int32_t>(static_cast<std::uint32_t>(heading)));
    h.sin = std::sin(a);
    h.cos = std::cos(a);
  }
  return h;
}

double projectOntoSegment(const MapCoord& from, const MapCoord& to, const MapCoord& p, double c,
                          MapCoord& nearest) {
  const double bx = wrapSub(to.x, from.x) * c, by = wrapSub(to.y, from.y);
  const double qx = wrapSub(p.x, from.x) * c, qy = wrapSub(p.y, from.y);
  const double k = qx * bx + qy * by;
  const double b2 = bx * bx + by * by;
  // A segment of zero length has k = 0 and ends here, so the division by b2 below is not reached
  // with 0.
  if (k <= 0) {
    nearest = from;
  } else if (k >= b2) {
    nearest = to;
  } else {
    const double f = k / b2;
    // Dividing by c undoes the x scaling. From (0,0) to (100,0) with p (25,10) and c 0.5: bx = 50,
    // k = 625, b2 = 2500, f = 0.25, so x is 0.25 * 50 / 0.5 = 25 and the result is 100.
    nearest = {wrapAdd(from.x, static_cast<std::int32_t>(f * bx / c)),
               wrapAdd(from.y, static_cast<std::int32_t>(f * by))};
  }
  // Measured to the rounded nearest point, so the distance belongs to the point that is returned.
  const double dx = wrapSub(p.x, nearest.x) * c, dy = wrapSub(p.y, nearest.y);
  return dx * dx + dy * dy;
}

LinkScore scoreLink(const MapCoord& from, const MapCoord& to, const MapCoord& p, double D, bool oneWay,
                    const Heading& heading, double c) {
  LinkScore out;
  out.d2 = projectOntoSegment(from, to, p, c, out.roadPoint);
  // 1 on the link itself, 0 at a squared distance of D, negative beyond.
  const double s = 1 - out.d2 / D;
  if (!heading.use) {
    out.score = s;
    out.direction = RoadRec::LinkNone;
    return out;
  }
  const double vx = wrapSub(to.x, from.x) * c, vy = wrapSub(to.y, from.y);
  const double L = vx * vx + vy * vy;
  double t = kZeroLengthHeading;
  if (L != 0) {
    // Heading 0 points along +y and a quarter turn along +x. t becomes the squared cosine of the
    // angle between link and heading, with the sign of the cosine: 60 degrees off gives 0.25, the
    // opposite way gives -1.
    const double along = vx * heading.sin + vy * heading.cos;
    t = along * along / L;
    if (along < 0) t = -t;
  }
  // On a two-way road either direction of travel is equally good, so the sign is dropped; on a
  // one-way road driving against the link costs up to 0.025. The zero-length mark keeps its sign,
  // as its absolute value would turn the penalty of 0.05 into a bonus.
  const double term = oneWay || t == kZeroLengthHeading ? kHeadingWeight * t : kHeadingWeight * std::fabs(t);
  out.score = kDistanceWeight * s + term;
  out.direction = t > 0 ? RoadRec::LinkForward : RoadRec::LinkBackward;
  return out;
}

// Scores the road by the links that meet at the node: one at either end of the road, the better of
// two in between, with the arriving link winning a tie.
LinkScore evaluateRoadAtNode(RoadRec& road, NodeRec& node, const MapCoord& p, double D,
                             const Heading& heading, double c, const std::vector<RankedLinkID>* route) {
  if (road.nodeCount < 2 || road.nodes.size() < 2) {
    throw TerravaException(TerravaError::InconsistentData, "Road does not have enough nodes to make a link");
  }
  std::size_t i = road.nodes.size();
  for (std::size_t k = 0; k < road.nodes.size(); ++k) {
    // Compared by address, so the node must come from the same unit as the road; that is why
    // border candidates are passed with their counterpart node.
    if (road.nodes[k].node == &node) {
      i = k;
      break;
    }
  }
  if (i == road.nodes.size())
    throw TerravaException(TerravaError::InconsistentData, "Road does not contain the node");
  const std::size_t n = road.nodes.size();
  const bool oneWay = road.isOneWay();
  const bool preferRoute = route && !route->empty() && road.hasLinkIDs();
  auto score = [&](std::size_t lower, RoadRec::RoadLinkDirection idDirection, std::size_t idNode) {
    LinkScore s = scoreLink(road.nodes[lower].node->position, road.nodes[lower + 1].node->position, p, D,
                            oneWay, heading, c);
    // The id is asked for by the evaluated node and the direction that leads to it: forward for
    // the link before it, backward for the link after it. A match lifts 0.8 to 1.008, above an
    // unmatched link that scores a full 1.
    if (preferRoute && matchesAny(road.getLinkID(static_cast<std::uint8_t>(idNode), idDirection), *route)) {
      s.score *= kRouteFactor;
    }
    s.nodeData = nodeDataOf(road, lower, s.direction, i);
    return s;
  };
  if (i == 0) return score(0, RoadRec::LinkBackward, 0);
  if (i == n - 1) return score(n - 2, RoadRec::LinkForward, n - 1);
  LinkScore arriving = score(i - 1, RoadRec::LinkForward, i);
  LinkScore leaving = score(i, RoadRec::LinkBackward, i);
  return arriving.score >= leaving.score ? arriving : leaving;
}

// Reads the handle's rectUnits as they stand, so the finders call lookUpSquare first. The result
// points into the units' own node lists.
std::vector<NodeRec*> candidateNodes(TerravaRoadHandleTable& table, const TerravaRect& sq,
                                     std::size_t limit) {
  std::vector<NodeRec*> nodes;
  nodes.reserve(limit);
  for (RoadUnitRec* unit : table.rectUnits) {
    for (NodeRec& n : unit->nodes) {
      if (!inAxis(sq.west, sq.east, n.position.x) || !inAxis(sq.south, sq.north, n.position.y)) continue;
      if (nodes.size() >= limit) throw TerravaException(TerravaError::AssumptionFailed, "MaxNodes");
      nodes.push_back(&n);
    }
  }
  return nodes;
}

// Links and spans go into one list, since matchesAny treats both alike; an empty list means no
// preference.
std::vector<RankedLinkID> routeEntries(TerravaRoadHandleTable& table, const MapCoord& p) {
  std::vector<RankedLinkID> entries;
  auto* route = static_cast<Route*>(table.route);
  if (!route) return entries;
  MapRectangle r{p.x, p.y, kSquareSide, kSquareSide};
  basalis::UsersDataWindow* window = terrava_defineUsersDataWindow(r);
  if (!window) return entries;  // the common library is not loaded: no route to ask
  // Gives the window back on every way out, also when the route's call or the vector throws.
  struct Undefine {
    basalis::UsersDataWindow* w;
    ~Undefine() { w->undefine(); }
  } undefine{window};
  RouteLinkArray links;
  RouteSpanArray spans;
  route->getLinksInWindow(window, links, spans);
  entries.reserve(links.size() + spans.size());
  for (const auto& l : links) {
    if (l.linkID) entries.push_back(ranked(l.linkID));
  }
  for (const auto& s : spans) {
    if (s.linkID) entries.push_back(ranked(s.linkID));
  }
  return entries;
}

namespace {

// Looks up the units of the search square; false when there is no road layer there.
bool lookUpSquare(TerravaRoadHandleTable& table, const MapCoord& p) {
  table.searchSquare = {wrapAdd(p.x, kHalfSide), wrapAdd(p.y, kHalfSide), wrapSub(p.x, kHalfSide),
                        wrapSub(p.y, kHalfSide)};
  // Held until the current unit has been read, so that the answer belongs to this lookup.
  std::lock_guard lock(roadLock());
  try {
    table.useUnitByRect(table.searchSquare);
  } catch (const TerravaException& e) {
    // A missing road layer is an ordinary empty result; other errors go on to the caller.
    if (e.code == TerravaError::NoRoadLayer) return false;
    throw;
  }
  return currentRoadUnit() != nullptr;
}

// Moves the offset by a fraction of the gap between the searched position and the road, so it
// approaches the road over many calls. The division truncates towards 0: with divisor 64 a gap of
// 640 moves it by 10, a gap of 63 not at all.
void drift(TerravaRoadHandleTable& table, const MapCoord& roadPoint, const MapCoord& p, int divisor) {
  table.offsetX += wrapSub(roadPoint.x, p.x) / divisor;
  table.offsetY += wrapSub(roadPoint.y, p.y) / divisor;
}

}  // namespace

FoundRoad findNearestRoad(TerravaRoadHandleTable& table, const MapCoord& position, float headingWeight,
                          const Heading& heading, double c, bool useRoute) {
  const MapCoord p{wrapAdd(position.x, table.offsetX), wrapAdd(position.y, table.offsetY)};
  FoundRoad found;
  if (!lookUpSquare(table, p)) return found;
  const std::vector<NodeRec*> nodes = candidateNodes(table, table.searchSquare, kMaxNodes);
  const std::vector<RankedLinkID> route = useRoute ? routeEntries(table, p) : std::vector<RankedLinkID>{};
  Heading h = heading;
  // The weight only switches the heading on or off; its size does not change the score.
  h.use = headingWeight > 0;
  double bestScore = -1e300, bestNodeDistance = 1e308;
  bool accepted = false;
  const std::int16_t kind =
      forEachCandidate(table, nodes, [&](RoadRec& road, NodeRec& node, NodeRec& candidate) {
        const LinkScore s =
            evaluateRoadAtNode(road, node, p, kNormaliser, h, c, route.empty() ? nullptr : &route);
        // A higher score is not enough: the link must also lie no farther away than the candidate
        // node of the best so far. With that node 100 units away (10,000), a link at 150 units
        // (22,500) is refused whatever its heading or route bonus.
        if (s.score > bestScore && s.d2 <= bestNodeDistance) {
          const double dx = wrapSub(p.x, candidate.position.x), dy = wrapSub(p.y, candidate.position.y);
          bestScore = s.score;
          bestNodeDistance = dx * dx + dy * dy;
          found.best = s;
          found.road = &road;
          accepted = true;
        }
      });
  if (!accepted) return found;
  // The kind is that of the last candidate handled, which need not be the one that won.
  found.kind = kind;
  drift(table, found.best.roadPoint, p, 64);
  return found;
}

FoundRoad findNearestRoadEx(TerravaRoadHandleTable& table, const MapCoord& position, const Heading& heading,
                            double c, std::uint32_t firstLinkId, std::uint32_t secondLinkId) {
  const MapCoord p{wrapAdd(position.x, table.offsetX), wrapAdd(position.y, table.offsetY)};
  FoundRoad found;
  if (!lookUpSquare(table, p)) return found;
  const std::vector<NodeRec*> nodes = candidateNodes(table, table.searchSquare, kMaxNodes);
  const RankedLinkID first = ranked(firstLinkId), second = ranked(secondLinkId);
  auto agrees = [](std::uint32_t id, const RankedLinkID& want) {
    return (id & static_cast<std::uint32_t>(want.significantMask())) == want.linkID;
  };
  double bestScore = -1e300;
  bool accepted = false;
  const std::int16_t kind = forEachCandidate(table, nodes, [&](RoadRec& road, NodeRec& node, NodeRec&) {
    LinkScore s = evaluateRoadAtNode(road, node, p, kNormaliser, heading, c, nullptr);
    // A link that matches neither id keeps 0.89 of its score: 0.95 falls to 0.8455 and loses to a
    // match on the second id at 0.85. Between equal matches the second id wins by a hair, and an
    // id that agrees with both counts as the first.
    double factor = 0.89;
    bool matched = false;
    // Without a heading the evaluation has no direction, and only a road of one link can tell
    // its id then; asking any other road would fail the whole search as an illegal direction.
    const bool tellsId = s.direction != RoadRec::LinkNone || road.firstLinkID == road.lastLinkID;
    if (road.hasLinkIDs() && tellsId) {
      const std::uint32_t id =
          s.direction != RoadRec::LinkNone ? road.getLinkID(s.nodeData, s.direction) : road.firstLinkID;
      if (agrees(id, first)) {
        factor = 0.9998;
        matched = true;
      } else if (agrees(id, second)) {
        factor = 1.0;
        matched = true;
      }
    }
    s.score *= factor;
    if (s.score > bestScore) {
      bestScore = s.score;
      found.best = s;
      found.road = &road;
      found.matched = matched;
      accepted = true;
    }
  });
  if (!accepted) return found;
  found.kind = kind;
  // An unmatched road leaves the offset alone, so only a link with an expected id can pull the
  // position.
  if (found.matched) drift(table, found.best.roadPoint, p, 50);
  return found;
}

}  // namespace terrava::detail

using namespace terrava::detail;

namespace {

// With kind 0 the outputs stay untouched, so callers must test the result before reading them.
std::int16_t deliver(const FoundRoad& f, MapCoord& roadPoint, NodeDataRec*& nodeData,
                     RoadRec::RoadLinkDirection& direction, RoadRec*& road) {
  if (f.kind == 0) return 0;
  roadPoint = f.best.roadPoint;
  nodeData = f.best.nodeData;
  direction = f.best.direction;
  road = f.road;
  return f.kind;
}

}  // namespace

std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, int useHeading, long heading,
                              MapCoord& roadPoint, NodeDataRec*& nodeData,
                              RoadRec::RoadLinkDirection& direction, RoadRec*& road) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoad");
  const UnitWalkScope walk(table);
  const Heading h = headingOf(useHeading != 0, heading);
  const FoundRoad f =
      findNearestRoad(table, position, useHeading ? 1.0f : 0.0f, h, cosOfLatitude(position.y), false);
  return deliver(f, roadPoint, nodeData, direction, road);
}

std::int16_t terrava_findRoadEx(std::int16_t roadHandle, MapCoord position, int useHeading, long heading,
                                MapCoord& roadPoint, NodeDataRec*& nodeData,
                                RoadRec::RoadLinkDirection& direction, RoadRec*& road,
                                unsigned long firstLinkId, unsigned long secondLinkId) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoad");
  const UnitWalkScope walk(table);
  const FoundRoad f =
      findNearestRoadEx(table, position, headingOf(useHeading != 0, heading), cosOfLatitude(position.y),
                        static_cast<std::uint32_t>(firstLinkId), static_cast<std::uint32_t>(secondLinkId));
  return deliver(f, roadPoint, nodeData, direction, road);
}

namespace {

// The overloads that use it return the same 0 as a search without a result and leave their outputs
// untouched.
std::int16_t doNothing() { return 0; }

}  // namespace

std::int16_t terrava_findRoad(std::int16_t, MapCoord, long, float, unsigned long, TerravaUniqueLinkID3&,
                              TerravaUniqueLinkID3&, MapCoord&, NodeDataRec*&, RoadRec::RoadLinkDirection&,
                              RoadRec*&) {
  return doNothing();
}

std::int16_t terrava_findRoadEx(std::int16_t, MapCoord, int, long, MapCoord&, NodeDataRec*&,
                                RoadRec::RoadLinkDirection&, RoadRec*&, TerravaUniqueLinkID3&,
                                TerravaUniqueLinkID3&) {
  return doNothing();
}

// Replaces the offset, drift included, by second minus first, modulo 2^32: x of 1000 and 1250
// makes later searches add 250. The tracker is freed with it, so nothing it gathered under the old
// offset carries over.
void terrava_syncPosition(std::int16_t roadHandle, MapCoord first, MapCoord second) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_syncPosition");
  table.offsetX =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(second.x) - static_cast<std::uint32_t>(first.x));
  table.offsetY =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(second.y) - static_cast<std::uint32_t>(first.y));
  freeTracker(table);
}

// Only the pointer is stored and nothing here deletes it, so the route must stay alive until it is
// replaced or cleared.
void terrava_setRouteForFindRoad(std::int16_t roadHandle, Route* route) {
  RoadHandleTable::instance().checked(roadHandle, "terrava_setRouteForFindRoad").route = route;
}

void terrava_clearRouteForFindRoad(std::int16_t roadHandle) {
  RoadHandleTable::instance().checked(roadHandle, "terrava_clearRouteForFindRoad").route = nullptr;
}
