/*
 * Finds the road link nearest to a position and, on request, follows the roads from there to the
 * nearest road with usable link ids. The terrava_ functions resolve the road handle, hold a
 * UnitWalkScope during the search and pass the result through deliver. matchRoutePoint loads the
 * unit for a rectangle around the position and scores the links at its candidate nodes, keeping
 * the best. findRoutePointOnLinkedRoad starts a LinkedRoadWalk from such a match, which uses the
 * agenda of RoadWalk and shortens its limit with each road it finds.
 */
#include "terrava/route_points.h"

#include <algorithm>
#include <mutex>

#include "roads/road_finder.h"
#include "roads/road_search.h"
#include "roads/road_units.h"
#include "roads/road_walk.h"
#include "roads/route_point_match.h"

namespace terrava::detail {

namespace {

constexpr std::size_t kMaxNodes = 4096;
constexpr double kWalkLimit = 450;  // metres
// Applied to squared distances, so a path ends once it is back within about 0.815 of its farthest
// distance from the start, the square root of 0.665.
constexpr double kTurnBack = 0.665;
constexpr std::uint32_t kSkipBit = 1u << 28;

// Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 minus -2147483648
// gives -1, so points on either side of the range's edge count as neighbours.
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

double plainSquared(const MapCoord& a, const MapCoord& b) {
  const double dx = wrapSub(a.x, b.x), dy = wrapSub(a.y, b.y);
  return dx * dx + dy * dy;
}

struct LinkChoice {
  double score = -1e300;
  int code = 0;
  MapCoord roadPoint;
};

}  // namespace

double projectOntoSegmentPlain(const MapCoord& from, const MapCoord& to, const MapCoord& p, MapCoord& nearest,
                               int& code) {
  const double bx = wrapSub(to.x, from.x), by = wrapSub(to.y, from.y);
  // k / b2 is the position along the segment as a fraction. From (0,0) to (10,0) with p at (4,3),
  // k is 40 and b2 is 100, so the nearest point is (4,0) and the result 9.
  const double k = wrapSub(p.x, from.x) * bx + wrapSub(p.y, from.y) * by;
  const double b2 = bx * bx + by * by;
  // A segment of no length has k = 0 and ends here, so the division below does not meet a zero b2.
  if (k <= 0) {
    nearest = from;
    code = 2;
  } else if (k >= b2) {
    nearest = to;
    code = 3;
  } else {
    const double f = k / b2;
    nearest = {wrapAdd(from.x, static_cast<std::int32_t>(f * bx)),
               wrapAdd(from.y, static_cast<std::int32_t>(f * by))};
    code = 1;
  }
  return plainSquared(p, nearest);
}

// The node at index i touches link i - 1, which arrives at it, and link i, which leaves it; an end
// node has just one of them. Throws when the road has fewer than two nodes or lacks the node.
double scoreRoutePointLink(RoadRec& road, NodeRec& node, const MapCoord& p, double D,
                           const RoutePointQuery& q, RoutePointMatch& out) {
  if (road.nodeCount < 2 || road.nodes.size() < 2) {
    throw TerravaException(TerravaError::InconsistentData, "Road does not have enough nodes to make a link");
  }
  const auto it = std::find_if(road.nodes.begin(), road.nodes.end(),
                               [&](const NodeDataRec& d) { return d.node == &node; });
  if (it == road.nodes.end())
    throw TerravaException(TerravaError::InconsistentData, "Road does not contain the node");
  const int i = static_cast<int>(it - road.nodes.begin());
  const int n = static_cast<int>(road.nodes.size());
  out.status = RoutePointUnmatched;
  if (q.linkIdsRequired && !road.hasLinkIDs()) return -1e300;
  auto usable = [&](int nodeIndex, RoadRec::RoadLinkDirection d) {
    if (!q.linkIdsRequired) return true;
    const std::uint32_t id = road.getLinkID(static_cast<std::uint8_t>(nodeIndex), d);
    if (q.skip && (id & kSkipBit)) return false;
    if (q.required.linkID != 0 &&
        (id & static_cast<std::uint32_t>(q.required.significantMask())) != q.required.linkID) {
      return false;
    }
    return true;
  };
  auto score = [&](int lower, bool ok) {
    LinkChoice c;
    if (!ok) return c;
    const double d2 = projectOntoSegmentPlain(road.nodes[lower].node->position,
                                              road.nodes[lower + 1].node->position, p, c.roadPoint, c.code);
    // With a size of 200 by 200, D is 20000 and a link with d2 = 5000 scores 0.75; from D on the
    // score is 0. The 0.0 has to come first: for a size of zero the other value can be NaN, and
    // std::max then returns its first argument.
    c.score = std::max(0.0, 1 - d2 / D);
    return c;
  };
  int lower = 0;
  LinkChoice taken;
  if (i == 0 || i == n - 1) {
    lower = i == 0 ? 0 : n - 2;
    const bool ok = i == 0 ? usable(0, RoadRec::LinkBackward) : usable(n - 1, RoadRec::LinkForward);
    if (!ok) return -1e300;
    taken = score(lower, true);
  } else {
    const LinkChoice arriving = score(i - 1, usable(i, RoadRec::LinkForward));
    const LinkChoice leaving = score(i, usable(i, RoadRec::LinkBackward));
    // A tie goes to the arriving link. When this node is the nearest point of both, that gives
    // code 3 and, through lower + 1, this same node. If neither link is usable, the code stays 0
    // and the status unmatched.
    const bool arrivingWins = arriving.score >= leaving.score;
    taken = arrivingWins ? arriving : leaving;
    lower = arrivingWins ? i - 1 : i;
  }
  out.road = &road;
  out.linkIndex = static_cast<std::uint8_t>(lower);
  out.roadPoint = taken.roadPoint;
  switch (taken.code) {
    case 1:
      out.status = RoutePointOnLink;
      out.node = road.nodes[lower].node;
      break;
    case 2:
      out.status = RoutePointAtNode;
      out.node = road.nodes[lower].node;
      break;
    case 3:
      out.status = RoutePointAtNode;
      out.node = road.nodes[lower + 1].node;
      break;
    default:
      out.status = RoutePointUnmatched;
  }
  return taken.score;
}

RoutePointMatch matchRoutePoint(TerravaRoadHandleTable& table, const MapCoord& p, const RoutePointQuery& q,
                                const MapCoord& size) {
  const std::int32_t halfW = size.x / 2, halfH = size.y / 2;
  table.searchSquare = {wrapAdd(p.x, halfW), wrapAdd(p.y, halfH), wrapSub(p.x, halfW), wrapSub(p.y, halfH)};
  const double D = (size.y / 2.0) * (size.y / 2.0) + (size.x / 2.0) * (size.x / 2.0);
  RoutePointMatch best;
  {
    // The lock covers both the loading of the unit and the look at the current unit, which belong
    // together; it is released before the candidates are collected.
    std::lock_guard lock(roadLock());
    try {
      table.useUnitByRect(table.searchSquare);
    } catch (const TerravaException& e) {
      if (e.code == TerravaError::NoRoadLayer) return best;
      throw;
    }
    if (!currentRoadUnit()) return best;
  }
  const std::vector<NodeRec*> nodes = candidateNodes(table, table.searchSquare, kMaxNodes);
  // Together with the strict comparison this rejects a score of 0 and keeps the first of equal
  // scores, as when a link is scored from both its end nodes.
  double bestScore = 0.0;
  auto consider = [&](RoadRec& road, NodeRec& node) {
    RoutePointMatch m;
    const double s = scoreRoutePointLink(road, node, p, D, q, m);
    if (s > bestScore) {
      bestScore = s;
      best = m;
    }
  };
  forEachCandidate(table, nodes, [&](RoadRec& road, NodeRec& node, NodeRec&) { consider(road, node); });
  return best;
}

namespace {

// The walk from the matched point to the nearest road whose link ids are usable.
class LinkedRoadWalk final : public RoadWalk {
 public:
  // Link marking is off, so the mark capacity has no effect; paths are ended by the distance
  // checks in step.
  LinkedRoadWalk(TerravaRoadHandleTable& table, const RoutePointMatch& matched, bool skip, bool upstream,
                 double cosLatitude)
      : RoadWalk(table, 8192, 8192, false),
        matched_(matched),
        skip_(skip),
        upstream_(upstream),
        c_(cosLatitude) {
    steps_.reserve(PathEvaluator::kCapacity);
  }

  RoutePointMatch walk() {
    RoadRec* road = matched_.road;
    WalkPosition at;
    if (matched_.status == RoutePointOnLink) {
      const int a = matched_.linkIndex;
      // The first direction needs no check, as allows accepts it on any road. For a match on link
      // 3, downstream begins at node 4 and, on a two-way road, postpones node 3 in the other
      // direction.
      const int first = firstDirection();
      at.road = road;
      at.direction = first;
      at.index = first > 0 ? a + 1 : a;
      if (allows(*road, -first)) pushWalk(road, first > 0 ? a : a + 1, -first, 0, 0);
      run(at);
    } else if (!startAtNode(*matched_.node, at)) {
      return {};
    }
    return result_;
  }

 protected:
  bool allows(const RoadRec& road, int direction) const override {
    // A one-way road is walked in node order downstream and against it upstream; a two-way road
    // both ways.
    return direction > 0 ? (!upstream_ || !road.isOneWay()) : (upstream_ || !road.isOneWay());
  }
  int firstDirection() const override { return upstream_ ? -1 : 1; }

  Next step(WalkPosition& at) override {
    RoadRec& road = *at.road;
    const bool qualifies =
        road.hasLinkIDs() && (!skip_ || !(road.firstLinkID & kSkipBit)) && at.length < best_;
    if (qualifies) {
      const int link = at.index - (at.direction > 0 ? 1 : 0);
      // Nothing has been walked yet, so the matched point itself is the answer. No other result
      // can be nearer, which allows Stop even when an earlier path found a road farther off.
      if (at.length == 0) {
        result_ = {};
        result_.status = RoutePointOnLink;
        result_.road = &road;
        result_.linkIndex = static_cast<std::uint8_t>(link);
        result_.roadPoint = matched_.roadPoint;
        result_.node = nullptr;
        result_.nodeWritten = false;
        return Next::Stop;
      }
      // Lowering both makes later paths give up at this length: after a find at 300 metres, a path
      // that reaches 300 ends, and a shorter one that finds a road replaces the result.
      best_ = limit_ = at.length;
      const int entered = at.index - at.direction;
      result_ = {};
      result_.status = RoutePointAtNode;
      result_.road = &road;
      result_.linkIndex = static_cast<std::uint8_t>(entered);
      result_.node = road.nodes[entered].node;
      result_.roadPoint = result_.node->position;
      return Next::EndPath;
    }
    const MapCoord& node = road.nodes[at.index].node->position;
    const double q = plainSquared(node, matched_.roadPoint);
    // With a farthest of 10000, a node at 6400 ends the path and one at 6700 does not. farthest is
    // 0 at the start, so the first node passes.
    if (q < kTurnBack * at.farthest) return Next::EndPath;
    at.farthest = std::max(at.farthest, q);
    at.length += at.length == 0 ? metresBetween(matched_.roadPoint, node, c_)
                                : metresBetween(road.nodes[at.index - at.direction].node->position, node, c_);
    if (at.length >= limit_) return Next::EndPath;
    // steps_ holds the current path alone, since truncateSteps cuts it back at each resume; the
    // capacity thus limits the nodes of one path.
    if (steps_.size() >= PathEvaluator::kCapacity) {
      throw TerravaException(TerravaError::AssumptionFailed, "PathEvaluator maxSp");
    }
    steps_.push_back(at.length);
    return Next::GoOn;
  }
  std::size_t stepCount() const override { return steps_.size(); }
  void truncateSteps(std::size_t n) override {
    if (n < steps_.size()) steps_.resize(n);
  }

 private:
  // A walk that starts at a node: into its road, the first road of a junction, or both sides of
  // a unit border. False when the border's other side cannot be found.
  bool startAtNode(NodeRec& node, WalkPosition& at) {
    if (node.Type() == NodeRec::SimpleNode) {
      if (enter(node.road(table_), &node, at)) {
        run(at);
      } else {
        runFromAgenda();
      }
      return true;
    }
    NodeInfoRec* info = node.nodeInfo(table_);
    if (info->isAdjacent()) {
      RoadRec *counterRoad = nullptr, *ownRoad = nullptr;
      NodeRec* counterNode = nullptr;
      try {
        counterRoad = node.getCounterAdjacentRoad(table_);
        counterNode = node.getCounterAdjacentNode(table_);
        ownRoad = counterNode->getCounterAdjacentRoad(table_);
      } catch (const TerravaException& e) {
        if (e.code != TerravaError::NoRoadLayer) throw;
        // Here the whole search ends unmatched, whereas goOn treats the same error in mid-walk as
        // the end of one path.
        return false;
      }
      pushInward(*ownRoad, node);
      pushInward(*counterRoad, *counterNode);
      runFromAgenda();
      return true;
    }
    if (info->roads.empty() || !info->roads[0].road) return true;
    // The null arrival road means the start came from no road, so none is passed over as already
    // walked: index 0 is entered right below, the rest come from the agenda.
    if (info->roads.size() > 1) pushJunction(nullptr, &node, 1, 0, 0);
    if (enter(info->roads[0].road, &node, at)) {
      run(at);
    } else {
      runFromAgenda();
    }
    return true;
  }

  void pushInward(RoadRec& road, NodeRec& node) {
    const int j = road.getNodeIndex(&node);
    const int last = static_cast<int>(road.nodes.size()) - 1;
    if (j == 0 && last >= 1 && allows(road, 1)) pushWalk(&road, 1, 1, 0, 0);
    if (j == last && last >= 1 && allows(road, -1)) pushWalk(&road, j - 1, -1, 0, 0);
  }

  // Held by reference, so the match must outlive the walk.
  const RoutePointMatch& matched_;
  bool skip_, upstream_;
  double c_;
  double best_ = 1e308;
  double limit_ = kWalkLimit;
  std::vector<double> steps_;
  RoutePointMatch result_;
};

}  // namespace

RoutePointMatch findRoutePointOnLinkedRoad(TerravaRoadHandleTable& table, const MapCoord& p, bool skip,
                                           const MapCoord& size, bool upstream) {
  RoutePointMatch matched;
  // With skip, links with a usable id are tried first, even if another link is nearer; the plain
  // match is the fallback.
  if (skip) {
    RoutePointQuery q;
    q.linkIdsRequired = true;
    q.skip = true;
    matched = matchRoutePoint(table, p, q, size);
  }
  if (!skip || matched.status == RoutePointUnmatched)
    matched = matchRoutePoint(table, p, RoutePointQuery{}, size);
  if (matched.status == RoutePointUnmatched) return {};
  return LinkedRoadWalk(table, matched, skip, upstream, cosOfLatitude(p.y)).walk();
}

}  // namespace terrava::detail

using namespace terrava::detail;

namespace {

RoutePointMatchStatus deliver(const RoutePointMatch& m, MapCoord& roadPoint, RoadRec*& road,
                              std::uint8_t& linkIndex, NodeRec** node) {
  // An unmatched result leaves all the caller's outputs untouched.
  if (m.status == RoutePointUnmatched) return RoutePointUnmatched;
  roadPoint = m.roadPoint;
  road = m.road;
  linkIndex = m.linkIndex;
  // nodeWritten is false for a link found at the very start of a walk; the caller's node then
  // keeps its old value.
  if (node && m.nodeWritten) *node = m.node;
  return m.status;
}

RoutePointQuery withLinkIds(bool skip, std::uint32_t required = 0) {
  RoutePointQuery q;
  q.linkIdsRequired = true;
  q.skip = skip;
  // Bits 29 and 30 of the id become the second argument: 0x40000012 gives 2. The default of 0 asks
  // for no particular link.
  q.required = RankedLinkID(required, static_cast<std::uint8_t>((required >> 29) & 3));
  return q;
}

}  // namespace

RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position, int skip,
                                             MapCoord size, MapCoord& roadPoint, RoadRec*& road,
                                             std::uint8_t& linkIndex, NodeRec*& node) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoutePoint");
  const UnitWalkScope walk(table);
  return deliver(matchRoutePoint(table, position, withLinkIds(skip != 0), size), roadPoint, road, linkIndex,
                 &node);
}

RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position,
                                             unsigned long requiredLinkId, int skip, MapCoord size,
                                             MapCoord& roadPoint, RoadRec*& road, std::uint8_t& linkIndex,
                                             NodeRec*& node) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoutePoint");
  const UnitWalkScope walk(table);
  // Where unsigned long has 64 bits, the upper 32 are dropped here.
  const RoutePointQuery q = withLinkIds(skip != 0, static_cast<std::uint32_t>(requiredLinkId));
  return deliver(matchRoutePoint(table, position, q, size), roadPoint, road, linkIndex, &node);
}

RoutePointMatchStatus terrava_findRoutePoint(std::int16_t roadHandle, MapCoord position, int skip,
                                             MapCoord size, int upstream, MapCoord& roadPoint, RoadRec*& road,
                                             std::uint8_t& linkIndex, NodeRec*& node) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoutePoint");
  const UnitWalkScope walk(table);
  return deliver(findRoutePointOnLinkedRoad(table, position, skip != 0, size, upstream != 0), roadPoint, road,
                 linkIndex, &node);
}

std::int16_t terrava_findRoadHavingLinkID(std::int16_t roadHandle, MapCoord position, int skip, MapCoord size,
                                          MapCoord& roadPoint, RoadRec*& road, std::uint8_t& linkIndex) {
  TerravaRoadHandleTable& table =
      RoadHandleTable::instance().checked(roadHandle, "terrava_findRoadHavingLinkID");
  const UnitWalkScope walk(table);
  return deliver(matchRoutePoint(table, position, withLinkIds(skip != 0), size), roadPoint, road, linkIndex,
                 nullptr);
}

std::int16_t terrava_findRoadHavingLinkID(std::int16_t roadHandle, MapCoord position, int skip, MapCoord size,
                                          int, MapCoord& roadPoint, RoadRec*& road, std::uint8_t& linkIndex) {
  // The unnamed int does not affect the result; the handle is checked in the overload called here.
  return terrava_findRoadHavingLinkID(roadHandle, position, skip, size, roadPoint, road, linkIndex);
}
