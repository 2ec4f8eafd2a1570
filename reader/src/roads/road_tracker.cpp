// The road tracker: the first position report is matched with the nearest-road search, every
// later one by continuing the hypotheses kept from the report before along the roads, so that
// the match follows the road actually travelled. A position offset learns the systematic
// difference between the reports and the roads.

#include "roads/road_tracker.h"

#include <cmath>
#include <memory>

#include "roads/road_finder.h"
#include "roads/road_search.h"
#include "roads/road_units.h"
#include "terrava/road_finding.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

namespace {

// Compared with the speed as the caller gives it, before track converts it to metres per second.
constexpr float kStandingSpeed = 500;  // metres per hour
// All in metres. A move under kNearMove takes the near search and one from there to below kGiveUp
// the far search; from kGiveUp on no search runs and the tracker starts anew.
constexpr double kNearMove = 250, kGiveUp = 4000, kOffsetLimit = 150, kResetAcceptance = 150;
constexpr double kLearning = 0.8, kBackwardCorrection = 0.5;

// Adds modulo 2^32 through unsigned values, because signed overflow would be undefined: 2147483647
// + 1 gives -2147483648.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Keeps the whole id and takes the rank from its bits 29 and 30: 0x40000001 gives rank 2.
RankedLinkID ranked(std::uint32_t id) { return RankedLinkID(id, static_cast<std::uint8_t>((id >> 29) & 3)); }

double offsetMetres(const TerravaRoadHandleTable& t, double c) {
  return metresBetween({0, 0}, {t.offsetX, t.offsetY}, c);
}

}  // namespace

// trackerState points into the best hypothesis of trackerHistory, so the two must be cleared
// together. With no tracker running this changes nothing.
void freeTracker(TerravaRoadHandleTable& table) noexcept {
  delete table.trackerHistory;
  table.trackerHistory = nullptr;
  table.trackerState = nullptr;
}

// Builds a history of one hypothesis from the nearest road. An existing tracker is freed only once
// the new list is complete, so when no road is found null is returned and that tracker stays.
RoadMatch* startTracking(TerravaRoadHandleTable& table, const MapCoord& position, float speed, long heading,
                         std::uint32_t time, std::uint32_t routeFlag) {
  const Heading h = headingOf(true, heading);
  const double c = cosOfLatitude(position.y);
  const FoundRoad found = findNearestRoad(table, position, speed, h, c, routeFlag != 0);
  if (found.kind == 0) return nullptr;
  auto hypothesis = std::make_unique<RoadHypothesis>();
  RoadMatch& m = hypothesis->match;
  m.position = {wrapAdd(position.x, table.offsetX), wrapAdd(position.y, table.offsetY)};
  m.time = time;
  m.speed = speed;
  m.sinHeading = h.sin;
  m.cosHeading = h.cos;
  m.roadPoint = found.best.roadPoint;
  m.road = found.road;
  m.nodeData = found.best.nodeData;
  m.direction = found.best.direction;
  m.nodeIndex = found.road->getNodeIndex(found.best.nodeData->node);
  m.score = 1.0;
  hypothesis->travelled = 0;
  hypothesis->sortScore = 1.0;
  auto list = std::make_unique<RoadHypothesisList>();
  list->insert(std::move(hypothesis));
  freeTracker(table);
  table.trackerHistory = list.release();
  table.trackerState = &table.trackerHistory->best()->match;
  return table.trackerState;
}

RoadMatch* trackStep(TerravaRoadHandleTable& table, const MapCoord& position, float speed, long heading,
                     std::uint32_t time, std::uint32_t firstId, std::uint32_t secondId) {
  const Heading h = headingOf(true, heading);
  const double c = cosOfLatitude(position.y);
  // context.route points at this local vector, so it must outlive both search loops. Without a
  // route in the table it is empty.
  const std::vector<RankedLinkID> route =
      table.route ? routeEntries(table, position) : std::vector<RankedLinkID>{};
  RoadHypothesisList& old = *table.trackerHistory;
  // Measured from the best hypothesis alone, yet it chooses the search for all of them.
  const double move = metresBetween(old.best()->match.position, position, c);
  auto fresh = std::make_unique<RoadHypothesisList>();
  SearchContext context;
  context.speed = speed;
  context.sinHeading = h.sin;
  context.cosHeading = h.cos;
  context.cosLatitude = c;
  context.first = ranked(firstId);
  context.second = ranked(secondId);
  context.route = &route;
  context.time = time;

  bool success = false;
  MapCoord p = position;
  const bool offsetKept = offsetMetres(table, c) <= kOffsetLimit;
  try {
    if (offsetKept) {
      p = {wrapAdd(position.x, table.offsetX), wrapAdd(position.y, table.offsetY)};
      context.position = p;
      // Every old hypothesis adds to the same fresh list, so its ten places go to the best
      // results, whichever old one they came from.
      for (RoadHypothesis* o = old.list.head; o && move < kGiveUp; o = o->next) {
        if (move < kNearMove) {
          searchNear(*o, context, *fresh, table);
        } else {
          searchFar(*o, context, *fresh, table);
        }
      }
      success = move < kGiveUp && !fresh->empty();
    } else {
      // An offset grown this large is distrusted: search from the raw report, and accept only a
      // road point near it.
      table.offsetX = table.offsetY = 0;
      context.position = p;
      for (RoadHypothesis* o = old.list.head; o && move < kGiveUp; o = o->next)
        searchFar(*o, context, *fresh, table);
      success = !fresh->empty() && metresBetween(fresh->best()->match.roadPoint, p, c) <= kResetAcceptance;
    }
  } catch (const TerravaException& e) {
    // A search ended by AssumptionFailed counts as having found nothing and leads to a restart.
    // Other errors pass on with the old hypotheses still in place.
    if (e.code != TerravaError::AssumptionFailed) throw;
    success = false;
  }

  // History and offset are cleared before the restart, so the new start stores its position
  // unshifted. If it finds no road either, the tracker stays stopped and the caller gets null. Any
  // nonzero firstId sets the route flag.
  if (!success) {
    freeTracker(table);
    table.offsetX = table.offsetY = 0;
    return startTracking(table, p, speed, heading, time, firstId);
  }
  // This destroys what `old` refers to; only the fresh list may be used from here on.
  freeTracker(table);
  table.trackerHistory = fresh.release();
  table.trackerState = &table.trackerHistory->best()->match;
  // Learn the residual, then give up half of what points against the travel.
  const MapCoord& roadPoint = table.trackerState->roadPoint;
  // The residual is the way from the searched position to the matched road point. Ten units east
  // add 8 to offsetX; a residual of one unit adds nothing, since 0.8 is cut to 0.
  table.offsetX += static_cast<std::int32_t>(kLearning * wrapSub(roadPoint.x, p.x));
  table.offsetY += static_cast<std::int32_t>(kLearning * wrapSub(roadPoint.y, p.y));
  // At speed 0 there is no travel for the offset to point against.
  if (speed > 0) {
    // The offset's component along the heading, with x scaled by the cosine of the latitude;
    // negative means it points backwards. Heading north with offsetY -40 gives a = -40 and dy =
    // 40, and half of that brings offsetY to -20. Dividing by c below turns the scaled x back into
    // map units.
    const double a = table.offsetX * c * h.sin + table.offsetY * h.cos;
    if (a < 0) {
      const double back = -a;
      const auto dx = static_cast<std::int32_t>(back * h.sin / c);
      const auto dy = static_cast<std::int32_t>(back * h.cos);
      table.offsetX += static_cast<std::int32_t>(kBackwardCorrection * dx);
      table.offsetY += static_cast<std::int32_t>(kBackwardCorrection * dy);
    }
  }
  return table.trackerState;
}

// Testing one node is enough to place a road, as ownsNode compares its address with the unit's
// node array. Takes no lock, so endWalk can call it with the cache lock held.
bool trackerUses(const TerravaRoadHandleTable& table, const RoadUnitRec& unit) noexcept {
  if (!table.trackerHistory) return false;
  for (const RoadHypothesis* h = table.trackerHistory->list.head; h; h = h->next) {
    const RoadRec* road = h->match.road;
    if (road && !road->nodes.empty() && ownsNode(&unit, road->nodes[0].node)) return true;
  }
  return false;
}

}  // namespace terrava::detail

using namespace terrava::detail;

namespace {

std::int16_t track(std::int16_t roadHandle, MapCoord position, long heading, float speed, unsigned long time,
                   std::uint32_t firstId, std::uint32_t secondId, bool preferences, MapCoord& roadPoint,
                   NodeDataRec*& nodeData, RoadRec::RoadLinkDirection& direction, RoadRec*& road) {
  TerravaRoadHandleTable& table = RoadHandleTable::instance().checked(roadHandle, "terrava_findRoad");
  // The hypotheses outlive the call: the units they lie in stay held until they are given up.
  const UnitWalkScope walk(table);
  // Metres per hour become metres per second: 36000 gives 10, while anything below 500 becomes
  // exactly 0 and counts as standing.
  const float v = speed < kStandingSpeed ? 0.0f : speed * 0.00027777778f;
  const auto t = static_cast<std::uint32_t>(time);
  // A running tracker is stepped, otherwise one is started. Without preferences both ids are
  // passed as 0, which means none.
  RoadMatch* m =
      table.trackerState
          ? trackStep(table, position, v, heading, t, preferences ? firstId : 0, preferences ? secondId : 0)
          : startTracking(table, position, v, heading, t, preferences ? firstId : 0);
  // On failure the four output references keep whatever the caller had in them.
  if (!m) return 0;
  roadPoint = m->roadPoint;
  nodeData = m->nodeData;
  direction = m->direction;
  road = m->road;
  return 1;
}

}  // namespace

std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, long heading, float speed,
                              unsigned long time, MapCoord& roadPoint, NodeDataRec*& nodeData,
                              RoadRec::RoadLinkDirection& direction, RoadRec*& road) {
  return track(roadHandle, position, heading, speed, time, 0, 0, false, roadPoint, nodeData, direction, road);
}

std::int16_t terrava_findRoad(std::int16_t roadHandle, MapCoord position, long heading, float speed,
                              unsigned long time, unsigned long firstLinkId, unsigned long secondLinkId,
                              MapCoord& roadPoint, NodeDataRec*& nodeData,
                              RoadRec::RoadLinkDirection& direction, RoadRec*& road) {
  return track(roadHandle, position, heading, speed, time, static_cast<std::uint32_t>(firstLinkId),
               static_cast<std::uint32_t>(secondLinkId), true, roadPoint, nodeData, direction, road);
}
