/*
 * Walks a road network depth first, with a stack of postponed alternatives in place of recursion.
 * run hands the reached node to the subclass's step, then goOn moves along the road, over a unit
 * border or past a junction, whose other roads it postpones. When a path ends, backtrack takes the
 * newest alternative and restores the length, farthest distance and step count saved with it, so
 * that step sees the path as it was at the branch.
 */
#include "roads/road_walk.h"

#include "terrava/terrava_exception.h"


namespace terrava::detail {

RoadWalk::RoadWalk(TerravaRoadHandleTable& table, std::size_t agendaCapacity, std::size_t markCapacity,
                   bool markLinks)
    : table_(table), agendaCapacity_(agendaCapacity), markCapacity_(markCapacity), markLinks_(markLinks) {
  // The capacity is a limit, not a size: a walk seldom holds more than a few alternatives, and
  // one the size of the limit would be allocated and freed at each of the tracker's reports.
}

bool RoadWalk::allows(const RoadRec& road, int direction) const { return direction > 0 || !road.isOneWay(); }

void RoadWalk::push(const Entry& e) {
  if (agenda_.size() >= agendaCapacity_) {
    throw TerravaException(TerravaError::AssumptionFailed, "RoadSearchAgenda maxSp");
  }
  agenda_.push_back(e);
}

void RoadWalk::pushWalk(RoadRec* road, int index, int direction, double length, double farthest) {
  Entry e;
  e.road = road;
  e.index = index;
  e.direction = direction;
  e.length = length;
  e.farthest = farthest;
  e.steps = stepCount();
  push(e);
}

void RoadWalk::pushJunction(RoadRec* arrival, NodeRec* node, std::size_t nextRoad, double length,
                            double farthest) {
  Entry e;
  e.junction = true;
  e.length = length;
  e.farthest = farthest;
  e.steps = stepCount();
  e.road = arrival;
  e.node = node;
  e.nextRoad = nextRoad;
  push(e);
}

void RoadWalk::runFromAgenda() {
  WalkPosition at;
  if (backtrack(at)) run(at);
}

bool RoadWalk::enter(RoadRec* road, NodeRec* node, WalkPosition& at) {
  const int j = road->getNodeIndex(node);
  const int last = static_cast<int>(road->nodes.size()) - 1;
  if (last < 1) return false;
  // At an end node only the inward direction exists.
  int inward = 0;
  if (j == 0) inward = 1;
  if (j == last) inward = -1;
  if (inward != 0) {
    if (!allows(*road, inward)) return false;
    at.road = road;
    at.direction = inward;
    // The position is the far end of the first link, not the node entered at: entering at node 0
    // gives index 1, direction 1. Length and farthest stay as they are, since the path goes on.
    at.index = j + inward;
    return true;
  }
  const int first = firstDirection(), other = -first;
  const bool firstAllowed = allows(*road, first), otherAllowed = allows(*road, other);
  if (!firstAllowed && !otherAllowed) return false;
  const int taken = firstAllowed ? first : other;
  // Inside a two-way road both directions are open: from node 3 with first = 1 the walk goes to
  // node 4, and the way to node 2 is postponed at the same path length.
  if (firstAllowed && otherAllowed) pushWalk(road, j + other, other, at.length, at.farthest);
  at.road = road;
  at.direction = taken;
  at.index = j + taken;
  return true;
}

bool RoadWalk::advance(WalkPosition& at) const {
  const int next = at.index + at.direction;
  if (next < 0 || next >= static_cast<int>(at.road->nodes.size())) return false;
  at.index = next;
  return true;
}

bool RoadWalk::goOn(WalkPosition& at) {
  NodeRec* node = at.road->nodes[at.index].node;
  if (node->Type() == NodeRec::SimpleNode) return advance(at);
  NodeInfoRec* info = node->nodeInfo(table_);
  if (info->isAdjacent()) {
    RoadRec* counterRoad = nullptr;
    NodeRec* counterNode = nullptr;
    try {
      counterRoad = node->getCounterAdjacentRoad(table_);
      counterNode = node->getCounterAdjacentNode(table_);
    } catch (const TerravaException& e) {
      if (e.code != TerravaError::NoRoadLayer) throw;
      return advance(at);  // no neighbouring unit: the road just ends here
    }
    return enter(counterRoad, counterNode, at);
  }
  if (info->roads.size() >= 2) {
    // The junction is postponed even when the arrival road ends here; advance then returns false
    // and backtrack picks this entry up at once.
    pushJunction(at.road, node, 0, at.length, at.farthest);
    return advance(at);
  }
  if (info->roads.size() == 1 && info->roads[0].road != at.road) {
    throw TerravaException(TerravaError::InconsistentData, "Only one another road connected");
  }
  return advance(at);
}

bool RoadWalk::backtrack(WalkPosition& at) {
  while (!agenda_.empty()) {
    const Entry e = agenda_.back();
    agenda_.pop_back();
    truncateSteps(e.steps);
    at.length = e.length;
    at.farthest = e.farthest;
    if (!e.junction) {
      at.road = e.road;
      at.index = e.index;
      at.direction = e.direction;
      return true;
    }
    // The junction's record was read before; asking again finds it in its unit's list.
    NodeInfoRec* info = e.node->nodeInfo(table_);
    // For roads A, B, C reached on A, the first pop skips A, stores C as the next and enters B;
    // the second pop enters C and stores nothing.
    std::size_t k = e.nextRoad;
    if (k < info->roads.size() && info->roads[k].road == e.road) ++k;
    if (k >= info->roads.size()) continue;
    if (k + 1 < info->roads.size()) {
      Entry again = e;
      again.nextRoad = k + 1;
      // Pushed before enter, so that a second direction enter may postpone lies above it and is
      // walked first.
      push(again);
    }
    RoadRec* road = info->roads[k].road;
    if (road && enter(road, e.node, at)) return true;
  }
  return false;
}

bool RoadWalk::markLink(const WalkPosition& at) {
  auto found = marks_.find(at.road);
  if (found == marks_.end()) {
    // The limit counts marked roads, not links.
    if (marks_.size() >= markCapacity_) {
      throw TerravaException(TerravaError::AssumptionFailed, "RoadSearchAgenda maxMp");
    }
    found = marks_.emplace(at.road, std::vector<std::uint8_t>(at.road->nodes.size(), 0)).first;
  }
  // Byte j is the link between nodes j and j + 1: bit 0 walked along node order, bit 1 against.
  const int link = at.direction > 0 ? at.index - 1 : at.index;
  // Reaching node 4 going up and node 3 going down both give link 3 but different bits, so a
  // two-way link can be walked once each way.
  const std::uint8_t bit = at.direction > 0 ? 1 : 2;
  if (link < 0 || link >= static_cast<int>(found->second.size())) return true;
  if (found->second[link] & bit) return false;
  found->second[link] |= bit;
  return true;
}

void RoadWalk::run(WalkPosition at) {
  for (;;) {
    // A link already walked in this direction ends the path before step sees its node.
    bool onward = !markLinks_ || markLink(at);
    if (onward) {
      const Next next = step(at);
      if (next == Next::Stop) return;
      onward = next == Next::GoOn && goOn(at);
    }
    if (!onward && !backtrack(at)) return;
  }
}

}  // namespace terrava::detail
