// Link ids along a road: the scanner over a road's nodes and the link operations of RoadRec.

#include <functional>
#include <mutex>

#include "roads/road_units.h"

using namespace terrava::detail;

// The base class gets the id range and node count, while init() runs from this body because step()
// reads road_, which is bound only after the LinkScanner part is built.
RoadLinkIDScanner::RoadLinkIDScanner(const RoadRec& road)
    : LinkScanner(road.firstLinkID, road.lastLinkID, road.nodeCount), road_(road) {
  init();
}

// Moves the cursor to the next inner node with a nonzero linkLevel and returns that level, or
// parks it on the last node and returns 0. With levels 0,0,2,0,0 and the cursor at 0, the first
// call stops at node 2 and returns 2; the second reaches node 4 and returns 0, without reading
// that node's level.
int RoadLinkIDScanner::step() {
  const int last = road_.nodeCount - 1;
  int c = cursor + 1;
  while (c < last && road_.nodes[static_cast<std::size_t>(c)].linkLevel == 0) ++c;
  // For a road without nodes, last is -1; the clamp keeps the 8-bit cursor from becoming 255.
  if (c >= last) {
    cursor = static_cast<std::uint8_t>(last < 0 ? 0 : last);
    return 0;
  }
  cursor = static_cast<std::uint8_t>(c);
  return road_.nodes[static_cast<std::size_t>(c)].linkLevel;
}

namespace {

// The walks below add the direction value to a node index, so LinkNone must be refused before it
// gets there.
void checkDirection(RoadRec::RoadLinkDirection d, const char* detail) {
  if (d != RoadRec::LinkForward && d != RoadRec::LinkBackward) {
    throw TerravaException(TerravaError::IllegalLinkDirection, detail);
  }
}

// The rank sits in bits 29 and 30, and bit 31 is masked off: 0x40000000 gives rank 2.
std::uint8_t rankOf(std::uint32_t id) { return static_cast<std::uint8_t>((id >> 29) & 3); }

// Makes the unit holding the road's first node current through the handle (road lock held).
RoadUnitRec& unitOfRoad(TerravaRoadHandleTable& table, const RoadRec& road) {
  // The unit is looked up by the first node's position, so a road without a resolved first node
  // can't be placed.
  if (road.nodes.empty() || !road.nodes[0].node) throw TerravaException(TerravaError::RoadLacksNode);
  const MapCoord& p = road.nodes[0].node->position;
  RoadUnitRec* unit = currentRoadUnit();
  // The current unit serves only if it belongs to the handle's own map and covers the point;
  // otherwise the lookup finds one and makes it current.
  if (unit && unit->map == table.map && unit->contains(p)) return *unit;
  return *table.useUnitByPoint(p);
}

}  // namespace

// Returns the link that a traveller in this direction has just come along to reach the node. Take
// links over nodes 0-2 and 2-4: at node 2 the scan stops on the first link, so forward answers
// with that one, while backward steps on and answers with the second. Forward at node 0 and
// backward at the last node have no link behind them and give 0.
std::uint32_t RoadRec::getLinkIDprivate(std::uint8_t nodeIndex, RoadLinkDirection direction) {
  checkDirection(direction, "getLinkID");
  RoadLinkIDScanner scan(*this);
  while (!(scan.fromIndex <= nodeIndex && nodeIndex <= scan.toIndex)) {
    if (scan.toIndex + 1 >= nodeCount) break;
    scan.next();
  }
  if (direction == LinkForward) return nodeIndex == 0 ? 0 : scan.current;
  if (nodeIndex + 1 == nodeCount) return 0;
  // Strictly inside a link both directions share its id; only on its end node must the backward
  // case move to the next link.
  if (nodeIndex < scan.toIndex) return scan.current;
  scan.next();
  return scan.current;
}

// The direction matters only where the road has more than one link: a road without ids or with
// one id answers whatever it is asked with (the nearest road without a heading asks with none).
std::uint32_t RoadRec::getLinkID(std::uint8_t nodeIndex, RoadLinkDirection direction) {
  if (!hasLinkIDs()) return 0;
  // This comes before the index check, so a road with a single id answers without looking at the
  // index at all.
  if (firstLinkID == lastLinkID) return firstLinkID;
  if (nodeIndex >= nodeCount) throw TerravaException(TerravaError::RoadLacksNode, "nextNodeIndex");
  return getLinkIDprivate(nodeIndex, direction);
}

// The pointer must lie in this road's own node array; a copied NodeDataRec is refused. The range
// test comes first because the subtraction is defined only within one array.
std::uint32_t RoadRec::getLinkID(NodeDataRec* nodeData, RoadLinkDirection direction) {
  if (nodes.empty() || nodeData < nodes.data() || nodeData >= nodes.data() + nodes.size()) {
    throw TerravaException(TerravaError::RoadLacksNode);
  }
  return getLinkID(static_cast<std::uint8_t>(nodeData - nodes.data()), direction);
}

TerravaUniqueLinkID3 RoadRec::getLinkID(std::int16_t roadHandle, std::uint8_t nodeIndex,
                                        RoadLinkDirection direction) {
  // Held to the end because unitOfRoad works on the current unit, which is shared by all handles.
  // The lock is recursive, so a caller may already own it.
  std::lock_guard lock(roadLock());
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "getLinkID");
  TerravaUniqueLinkID3 id;
  id.sheetIndex = unitOfRoad(table, *this).sheet;
  id.linkID = getLinkID(nodeIndex, direction);
  return id;
}

TerravaUniqueLinkID3 RoadRec::getLinkID(std::int16_t roadHandle, NodeDataRec* nodeData,
                                        RoadLinkDirection direction) {
  std::lock_guard lock(roadLock());
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "getLinkID");
  TerravaUniqueLinkID3 id;
  id.sheetIndex = unitOfRoad(table, *this).sheet;
  id.linkID = getLinkID(nodeData, direction);
  return id;
}

// Finds the node range covered by a link and returns 1, or returns 0 and leaves from and to
// untouched. The ids are compared under the target's significant mask, so one target can cover
// several neighbouring links, which are merged. If links 0-2 and 2-3 match and 3-6 doesn't, the
// range is 0 to 3.
std::int16_t RoadRec::getLinkPosition(std::uint32_t linkID, std::uint8_t& from, std::uint8_t& to) {
  if (!hasLinkIDs()) throw TerravaException(TerravaError::RoadHasNoLinkID, "getLinkPosition");
  // An exact match with the road's single id needs neither scan nor rank test; a different id
  // falls through to the masked comparison.
  if (firstLinkID == lastLinkID && firstLinkID == linkID) {
    from = 0;
    to = static_cast<std::uint8_t>(nodeCount - 1);
    return 1;
  }
  if (nodeCount < 2) return 0;
  RoadLinkIDScanner scan(*this);
  scan.target = RankedLinkID(linkID, rankOf(linkID));
  scan.mask = static_cast<std::uint32_t>(scan.target.significantMask());
  if (scan.target.rank != scan.rank) return 0;
  while ((scan.current & scan.mask) != linkID) {
    if (scan.toIndex + 1 >= nodeCount) return 0;
    scan.next();
  }
  from = scan.fromIndex;
  to = scan.toIndex;
  // The end is kept in its own variable because next() moves the scanner onto the following link
  // before the comparison can reject it.
  while (to + 1 < nodeCount) {
    if ((scan.next() & scan.mask) != linkID) break;
    to = scan.toIndex;
  }
  return 1;
}

// Tells whether the road lies in the sheet the id names. Level 0 compares the road's own sheet;
// any other level climbs the parent chain to the first sheet of that level and compares there.
// With parents 7 to 3 and sheet 3 on the wanted level, a road in sheet 7 matches only sheetIndex
// 3.
int RoadRec::isZuyouMatched(TerravaRoadHandleTable& table, TerravaUniqueLinkID3& id) {
  std::uint16_t sheet;
  {
    // The sheet number is copied out under the lock because the current unit may change once it is
    // released.
    std::lock_guard lock(roadLock());
    sheet = unitOfRoad(table, *this).sheet;
  }
  if (id.level == 0) return sheet == id.sheetIndex ? 1 : 0;
  const auto& sheets = table.map->sheets;
  const auto& parents = sheetParents(*table.map);
  std::uint16_t s = sheet < parents.size() ? parents[sheet] : kNoZuyou;
  // A chain longer than the number of sheets must contain a loop, so the step count ends the
  // climb, which then fails like a missing level.
  for (std::size_t steps = 0; s != kNoZuyou && steps <= sheets.size(); ++steps) {
    if (sheets[s].level == id.level) return s == id.sheetIndex ? 1 : 0;
    s = parents[s];
  }
  throw TerravaException(TerravaError::LevelNotFound);
}

std::int16_t RoadRec::getLinkPosition(TerravaRoadHandleTable& table, TerravaUniqueLinkID3& id,
                                      std::uint8_t& from, std::uint8_t& to) {
  if (!isZuyouMatched(table, id)) return 0;
  return getLinkPosition(id.linkID, from, to);
}

std::int16_t RoadRec::getLinkPosition(std::int16_t roadHandle, TerravaUniqueLinkID3& id, std::uint8_t& from,
                                      std::uint8_t& to) {
  return getLinkPosition(RoadHandleTable::instance().checked(roadHandle, "getLinkPosition"), id, from, to);
}

// Gives the direction that leads from the node into the link: forward from its first node,
// backward from its last. On a ring whose two ends are the same node, the first end wins. A link
// touching the node midway contradicts the division into links and throws.
RoadRec::RoadLinkDirection RoadRec::containsNode(NodeRec* node, std::uint8_t from, std::uint8_t to) {
  if (from > to) return LinkNone;
  for (unsigned i = from; i <= to && i < nodes.size(); ++i) {
    if (nodes[i].node != node) continue;
    if (i == from) return LinkForward;
    if (i == to) return LinkBackward;
    throw TerravaException(TerravaError::InconsistentData, "contains as mid node");
  }
  return LinkNone;
}

std::uint8_t RoadRec::getNodeIndex(NodeRec* node) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].node == node) return static_cast<std::uint8_t>(i);
  }
  throw TerravaException(TerravaError::RoadLacksNode, "getNodeIndex");
}

namespace {

// Holds what differs between the map-handle and road-handle forms, so that walkLinked exists once.
// The functions capture by reference and must not outlive the call that made them.
struct LinkedWalk {
  // Counterpart lookups and node information for the walk.
  std::function<NodeInfoRec*(NodeRec&)> info;
  std::function<RoadRec*(NodeRec&)> counterRoad;
  std::function<NodeRec*(NodeRec&)> counterNode;
  // A candidate's range of the link, or false.
  std::function<bool(RoadRec&, std::uint8_t&, std::uint8_t&)> range;
};

// Follows this road from the start node and, at each node with information, looks for another road
// on which the wanted link begins or ends at that node. The first hit wins; without one, road
// becomes null and the other outputs stay as they were.
std::int16_t walkLinked(RoadRec& self, NodeDataRec* start, RoadRec::RoadLinkDirection direction,
                        const LinkedWalk& walk, RoadRec*& road, std::uint8_t& from, std::uint8_t& to,
                        RoadRec::RoadLinkDirection& found) {
  // A start node that isn't in this road leaves the index at the end, so the walk doesn't run.
  std::size_t i = self.nodes.size();
  for (std::size_t k = 0; k < self.nodes.size(); ++k) {
    if (&self.nodes[k] == start) i = k;
  }
  while (i < self.nodeCount && i < self.nodes.size()) {
    NodeRec& node = *self.nodes[i].node;
    if (node.Type() == NodeRec::InfoNode) {
      NodeInfoRec* info = walk.info(node);
      std::vector<std::pair<RoadRec*, NodeRec*>> candidates;
      // An adjacent node has one candidate, the counterpart road, which must be tested with the
      // counterpart node, since containsNode compares pointers.
      if (info->isAdjacent()) {
        candidates.emplace_back(walk.counterRoad(node), walk.counterNode(node));
      } else {
        for (RoadPtrRec& r : info->roads) candidates.emplace_back(r.road, &node);
      }
      for (auto [candidate, at] : candidates) {
        // Roads without ids must be skipped here because getLinkPosition throws for them.
        if (!candidate || candidate == &self || !candidate->hasLinkIDs()) continue;
        std::uint8_t f = 0, t = 0;
        if (!walk.range(*candidate, f, t)) continue;
        const RoadRec::RoadLinkDirection d = candidate->containsNode(at, f, t);
        if (d == RoadRec::LinkNone) continue;
        road = candidate;
        from = f;
        to = t;
        found = d;
        return 1;
      }
    }
    // Stepping back from node 0 wraps to 255, which is never below a node count read from one
    // byte, so the loop ends.
    i = static_cast<std::uint8_t>(i + direction);
  }
  road = nullptr;
  return 0;
}

}  // namespace

std::int16_t RoadRec::getLinkedRoad(std::int16_t mapHandle, NodeDataRec* start, NodeRec*,
                                    RoadLinkDirection direction, std::uint32_t linkID, RoadRec*& road,
                                    std::uint8_t& from, std::uint8_t& to, RoadLinkDirection& found) {
  if (!hasLinkIDs()) throw TerravaException(TerravaError::RoadHasNoLinkID, "getLinkedRoad");
  checkDirection(direction, "getLinkedRoad");
  LinkedWalk walk{
      [&](NodeRec& n) { return n.nodeInfo(mapHandle); },
      [&](NodeRec& n) { return n.getCounterAdjacentRoad(mapHandle); },
      [&](NodeRec& n) { return n.getCounterAdjacentNode(mapHandle); },
      [&](RoadRec& r, std::uint8_t& f, std::uint8_t& t) { return r.getLinkPosition(linkID, f, t) != 0; }};
  return walkLinked(*this, start, direction, walk, road, from, to, found);
}

namespace {

// Leaves range empty; the caller must set it before walkLinked, since calling an empty
// std::function throws.
LinkedWalk handleWalk(TerravaRoadHandleTable& table) {
  return {[&](NodeRec& n) { return n.nodeInfo(table); },
          [&](NodeRec& n) { return n.getCounterAdjacentRoad(table); },
          [&](NodeRec& n) { return n.getCounterAdjacentNode(table); },
          {}};
}

}  // namespace

std::int16_t RoadRec::getLinkedRoadRef(std::int16_t roadHandle, NodeDataRec* start,
                                       RoadLinkDirection direction, std::uint32_t linkID, RoadRec*& road,
                                       std::uint8_t& from, std::uint8_t& to, RoadLinkDirection& found) {
  std::lock_guard lock(roadLock());
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "getLinkedRoad");
  if (!hasLinkIDs()) throw TerravaException(TerravaError::RoadHasNoLinkID, "getLinkedRoad ref");
  checkDirection(direction, "getLinkedRoad ref");
  LinkedWalk walk = handleWalk(table);
  walk.range = [&](RoadRec& r, std::uint8_t& f, std::uint8_t& t) {
    return r.getLinkPosition(linkID, f, t) != 0;
  };
  return walkLinked(*this, start, direction, walk, road, from, to, found);
}

std::int16_t RoadRec::getLinkedRoadRef(std::int16_t roadHandle, NodeDataRec* start,
                                       RoadLinkDirection direction, TerravaUniqueLinkID3& id, RoadRec*& road,
                                       std::uint8_t& from, std::uint8_t& to, RoadLinkDirection& found) {
  std::lock_guard lock(roadLock());
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "getLinkedRoad");
  if (!hasLinkIDs()) throw TerravaException(TerravaError::RoadHasNoLinkID, "getLinkedRoad ref");
  checkDirection(direction, "getLinkedRoad ref");
  LinkedWalk walk = handleWalk(table);
  walk.range = [&](RoadRec& r, std::uint8_t& f, std::uint8_t& t) {
    // The sheet is tested first, so an equal link number in another sheet isn't taken for this
    // link.
    return r.isZuyouMatched(table, id) && r.getLinkPosition(id.linkID, f, t) != 0;
  };
  return walkLinked(*this, start, direction, walk, road, from, to, found);
}
