// The members of NodeRec that resolve a node's information, its road and its counterpart in
// the neighbouring unit.

#include <mutex>

#include "roads/road_units.h"

namespace terrava::detail {

namespace {

// How a lookup reaches the unit of a position: through a map handle or a road handle.
struct UnitWay {
  std::int16_t mapHandle;
  TerravaRoadHandleTable* handle;

  RoadUnitRec* unitAt(const MapCoord& p) const {
    return handle ? handle->useUnitByPoint(p) : useRoadLayerUnitByPoint(mapHandle, p);
  }
};

// The unit that owns the node, made current: the current one when it owns it, else the unit
// found at the node's position. A node on a shared edge lies in both rectangles, so ownership,
// not the rectangle, decides.
RoadUnitRec& unitOfNode(const UnitWay& way, const NodeRec& node) {
  RoadUnitRec* unit = currentRoadUnit();
  if (ownsNode(unit, &node)) return *unit;
  unit = way.unitAt(node.position);
  // A node on the edge shared with the neighbouring unit: the lookup may find the neighbour,
  // across whose nearest edge the node's own unit lies.
  if (!ownsNode(unit, &node)) unit = way.unitAt(unit->rect.adjacentPoint(node.position));
  if (!ownsNode(unit, &node)) throw TerravaException(TerravaError::InconsistentData, "node outside its unit");
  return *unit;
}

template <class Read>
auto readRecord(RoadUnitRec& unit, Read&& read) {
  return withStreamLock(*unit.map, [&] {
    RoadBlockReader reader(unit, unit.loadBlock());
    return read(reader);
  });
}

NodeInfoRec* nodeInfoOf(const UnitWay& way, NodeRec& node) {
  std::lock_guard lock(roadLock());
  RoadUnitRec& unit = unitOfNode(way, node);
  if (node.Type() == NodeRec::SimpleNode) throw TerravaException(TerravaError::InfoOfSimpleNode);
  const std::uint16_t offset = node.info & 0xFFFE;
  if (NodeInfoRec* info = unit.infos.find(offset)) return info;
  return readRecord(unit, [&](RoadBlockReader& r) { return r.nodeInfo(offset); });
}

RoadRec* roadOf(const UnitWay& way, NodeRec& node) {
  std::lock_guard lock(roadLock());
  RoadUnitRec& unit = unitOfNode(way, node);
  if (node.Type() == NodeRec::InfoNode) throw TerravaException(TerravaError::RoadOfInfoNode);
  const std::uint16_t offset = node.info & 0xFFFE;
  if (RoadRec* road = unit.roads.find(offset)) return road;
  return readRecord(unit, [&](RoadBlockReader& r) { return r.road(offset); });
}

// The adjacent node's information and the unit across the boundary, made current.
RoadUnitRec& acrossBoundary(const UnitWay& way, NodeRec& node, NodeInfoRec*& info) {
  info = nodeInfoOf(way, node);
  if (!info->isAdjacent()) throw TerravaException(TerravaError::NotAdjacentNode);
  const MapCoord outside = currentRoadUnit()->rect.adjacentPoint(node.position);
  RoadUnitRec* unit = way.unitAt(outside);
  if (!unit) throw TerravaException(TerravaError::NoAdjacentUnit);
  return *unit;
}

NodeRec* counterNodeOf(const UnitWay& way, NodeRec& node) {
  std::lock_guard lock(roadLock());
  NodeInfoRec* info = nullptr;
  RoadUnitRec& unit = acrossBoundary(way, node, info);
  const std::uint16_t index = info->info & 0x1FFF;
  if (index >= unit.nodes.size()) {
    throw TerravaException(TerravaError::InconsistentData, "adj node number over the node table");
  }
  NodeRec* counter = &unit.nodes[index];
  if (counter->Type() != NodeRec::InfoNode) {
    throw TerravaException(TerravaError::InconsistentData, "adj node is not info node");
  }
  return counter;
}

RoadRec* counterRoadOf(const UnitWay& way, NodeRec& node) {
  std::lock_guard lock(roadLock());
  NodeInfoRec* info = nullptr;
  RoadUnitRec& unit = acrossBoundary(way, node, info);
  const std::uint16_t offset = info->roads.at(0).counterRoadWord & 0xFFFE;
  if (RoadRec* road = unit.roads.find(offset)) return road;
  return readRecord(unit, [&](RoadBlockReader& r) { return r.road(offset); });
}

UnitWay wayOf(std::int16_t mapHandle) { return {mapHandle, nullptr}; }
UnitWay wayOf(TerravaRoadHandleTable& table) { return {table.mapHandle, &table}; }

TerravaRoadHandleTable& handleFor(std::int16_t roadHandle, const char* detail) {
  return RoadHandleTable::instance().checked(roadHandle, detail);
}

}  // namespace

}  // namespace terrava::detail

using namespace terrava::detail;

NodeInfoRec* NodeRec::nodeInfo(std::int16_t mapHandle) { return nodeInfoOf(wayOf(mapHandle), *this); }
RoadRec* NodeRec::road(std::int16_t mapHandle) { return roadOf(wayOf(mapHandle), *this); }
NodeRec* NodeRec::getCounterAdjacentNode(std::int16_t mapHandle) {
  return counterNodeOf(wayOf(mapHandle), *this);
}
RoadRec* NodeRec::getCounterAdjacentRoad(std::int16_t mapHandle) {
  return counterRoadOf(wayOf(mapHandle), *this);
}

NodeInfoRec* NodeRec::nodeInfo(TerravaRoadHandleTable& table) { return nodeInfoOf(wayOf(table), *this); }
RoadRec* NodeRec::road(TerravaRoadHandleTable& table) { return roadOf(wayOf(table), *this); }
NodeRec* NodeRec::getCounterAdjacentNode(TerravaRoadHandleTable& table) {
  return counterNodeOf(wayOf(table), *this);
}
RoadRec* NodeRec::getCounterAdjacentRoad(TerravaRoadHandleTable& table) {
  return counterRoadOf(wayOf(table), *this);
}

NodeRec* NodeRec::getCounterAdjacentNodeRef(std::int16_t roadHandle) {
  std::lock_guard lock(roadLock());
  return getCounterAdjacentNode(handleFor(roadHandle, "getCounterAdjacentNodeRef"));
}

RoadRec* NodeRec::getCounterAdjacentRoadRef(std::int16_t roadHandle) {
  std::lock_guard lock(roadLock());
  return getCounterAdjacentRoad(handleFor(roadHandle, "getCounterAdjacentRoadRef"));
}
