// The road handles' exported lookups.

#include <mutex>

#include "roads/road_units.h"
#include "terrava/road_handles.h"

namespace terrava::detail {

namespace {

constexpr double kNearEnough = 25600.0;  // squared: closer than 160 map units

// The unit holding p through the map handle, current (road lock held).
RoadUnitRec& unitAtThroughMap(std::int16_t mapHandle, const MapCoord& p) {
  MapHandleEntry& map = MapHandleTable::instance().checked(mapHandle);
  RoadUnitRec* unit = currentRoadUnit();
  // The map is compared as well, since the current unit may belong to another map whose rectangle
  // also covers p.
  if (unit && unit->map == &map && unit->contains(p)) return *unit;
  return *useRoadLayerUnitByPoint(mapHandle, p);
}

double squaredDistance(const MapCoord& a, const MapCoord& b) {
  // a.x becomes a double before the subtraction, so coordinates far apart cannot overflow 32 bits.
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  return dx * dx + dy * dy;
}

// The nearest node of the unit closer than 160 units (the first of equals), or null.
NodeRec* nearestNode(RoadUnitRec& unit, const MapCoord& p) {
  NodeRec* best = nullptr;
  double bestDistance = 0;
  for (NodeRec& n : unit.nodes) {
    const double d = squaredDistance(n.position, p);
    if (!best || d < bestDistance) {
      best = &n;
      bestDistance = d;
    }
  }
  // The limit is exclusive: a node exactly 160 units away gives 25,600 and is refused.
  return best && bestDistance < kNearEnough ? best : nullptr;
}

}  // namespace

}  // namespace terrava::detail

using namespace terrava::detail;

// Slot i of nodes answers points[i], with null where no node is near enough, so hits are not
// packed: for three points with only the middle one missing, the slots hold a node, null and a
// node, and the result is 2. The lock is taken per point, so another thread may change the current
// unit between two points.
std::int16_t terrava_getRoads(std::int16_t mapHandle, std::int16_t, std::uint16_t count,
                              const MapCoord* points, NodeDataRec**, RoadRec**, NodeRec** nodes) {
  MapHandleTable::instance().checked(mapHandle);
  std::int16_t found = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::lock_guard lock(roadLock());
    NodeRec* n = nearestNode(unitAtThroughMap(mapHandle, points[i]), points[i]);
    nodes[i] = n;
    if (n) ++found;
  }
  return found;
}

// Puts the nearest node first, then the unit's other nodes at exactly the same coordinates. With
// nodes null nothing is stored, max is ignored and the result is the full count.
std::uint16_t terrava_getRoads(std::int16_t mapHandle, std::int16_t, std::uint16_t max, MapCoord point,
                               NodeRec** nodes) {
  MapHandleTable::instance().checked(mapHandle);
  std::lock_guard lock(roadLock());
  RoadUnitRec& unit = unitAtThroughMap(mapHandle, point);
  NodeRec* nearest = nearestNode(unit, point);
  if (!nearest) {
    if (nodes && max > 0) nodes[0] = nullptr;
    return 0;
  }
  // A maximum of 0 stores nothing: the output holds no entry.
  std::uint16_t stored = 0;
  auto store = [&](NodeRec* n) {
    if (nodes && stored >= max) return false;
    if (nodes) nodes[stored] = n;
    ++stored;
    return true;
  };
  if (!store(nearest)) return stored;
  for (NodeRec& n : unit.nodes) {
    if (&n == nearest || n.position.x != nearest->position.x || n.position.y != nearest->position.y) continue;
    if (!store(&n)) break;
  }
  return stored;
}

void terrava_useRoadUnitRef(std::int16_t roadHandle, MapCoord p) {
  std::lock_guard lock(roadLock());
  RoadHandleTable::instance().checked(roadHandle, "terrava_useRoadUnitRef").useUnitByPoint(p);
}

// The position plays no part; a handle that is not open still throws.
void terrava_showRoadUnitRefPosition(std::int16_t roadHandle, MapCoord) {
  RoadHandleTable::instance().checked(roadHandle, "terrava_showRoadUnitRefPosition");
}
