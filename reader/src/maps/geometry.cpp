/*
 * Provides rectangle arithmetic on 32-bit map coordinates that may wrap around, and conversion
 * between map coordinates and a unit's own 0 to 32768 scale. Differences are taken modulo 2^32,
 * and range tests choose signed or unsigned order from the low edge, so a rectangle may run across
 * the signed limit. The containment, overlap and crossing tests share those comparisons. The
 * adjacent-point methods share one search for the nearest edge.
 */
#include <algorithm>
#include <cstdlib>

#include "terrava/geometry.h"
#include "terrava/unit_code.h"

namespace {

// 32-bit wrapping arithmetic on map coordinates.
std::int32_t wrapAdd(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  // From 0x7FFFFFF0 to 0x80000010 this gives 32, although the second value is negative as a signed
  // number.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// A range compares signed when its low edge is negative, unsigned otherwise.
bool below(std::int32_t low, std::int32_t a, std::int32_t b) {
  return low < 0 ? a < b : static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}
bool inRange(std::int32_t low, std::int32_t high, std::int32_t v) { return !below(low, v, low) && !below(low, high, v); }
// Leaves out the high edge, so a point on the border of two neighbouring ranges belongs to just
// one of them.
bool inHalfOpen(std::int32_t low, std::int32_t high, std::int32_t v) { return !below(low, v, low) && below(low, v, high); }

bool overlap(std::int32_t lowA, std::int32_t highA, std::int32_t lowB, std::int32_t highB) {
  const bool aSigned = lowA < 0;
  const bool bSigned = lowB < 0;
  // The comparisons are strict, so ranges that only touch, such as 0 to 10 and 10 to 20, do not
  // overlap.
  if (aSigned && bSigned) return lowA < highB && lowB < highA;
  if (!aSigned && !bSigned) {
    return static_cast<std::uint32_t>(lowA) < static_cast<std::uint32_t>(highB) &&
           static_cast<std::uint32_t>(lowB) < static_cast<std::uint32_t>(highA);
  }
  // P is the range with the non-negative low edge, Q the other.
  const std::int32_t lowP = aSigned ? lowB : lowA, highP = aSigned ? highB : highA;
  const std::int32_t lowQ = aSigned ? lowA : lowB, highQ = aSigned ? highA : highB;
  // Either Q reaches up past P's low edge in signed order, as -10 to 8 does with 5 to 20, or P
  // runs over the signed limit past Q's low edge in unsigned order.
  return lowP < highQ || static_cast<std::uint32_t>(lowQ) < static_cast<std::uint32_t>(highP);
}

// Rounds half up and clamps to the normalised range.
std::uint16_t normalise(double v) {
  v += 0.5;
  // Written as a negation so that NaN also becomes 0.
  if (!(v > 0)) return 0;
  if (v >= 32768) return 32768;
  return static_cast<std::uint16_t>(v);
}

constexpr std::int32_t kStep = 24;  // 0.07543712854385 disc units in MapCoord, truncated

// Nearest edge: 0 west, 1 east, 2 south, 3 north; a later edge wins only when strictly nearer.
int nearestEdge(const TerravaRect& r, const MapCoord& p, std::int64_t& distance) {
  // The absolute value is taken in 64 bits, where even the lowest 32-bit difference has a positive
  // counterpart.
  const std::int64_t d[4] = {std::llabs(wrapSub(p.x, r.west)), std::llabs(wrapSub(p.x, r.east)),
                             std::llabs(wrapSub(p.y, r.south)), std::llabs(wrapSub(p.y, r.north))};
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (d[i] < d[best]) best = i;
  }
  distance = d[best];
  return best;
}

// Measures from the edge, not from the point, and keeps the other coordinate. For a square from 0
// to 100 and the point (95, 50), the east edge is nearest: 24 outward gives (124, 50) and -24
// gives (76, 50).
MapCoord stepFrom(const TerravaRect& r, const MapCoord& p, int edge, std::int32_t outward) {
  switch (edge) {
    case 0: return {wrapAdd(r.west, -outward), p.y};
    case 1: return {wrapAdd(r.east, outward), p.y};
    case 2: return {p.x, wrapAdd(r.south, -outward)};
    default: return {p.x, wrapAdd(r.north, outward)};
  }
}

}  // namespace

NormalRect::NormalRect(const UnitCode& unit) {
  const UnitCodeRect r = unitCodeRect(unit.code);
  east = static_cast<std::uint16_t>(r.east);
  north = static_cast<std::uint16_t>(r.north);
  west = static_cast<std::uint16_t>(r.west);
  south = static_cast<std::uint16_t>(r.south);
}

// Clips the window to the unit, then scales. For a unit from 0 to 1000 and a window from 250 to
// 2000, west becomes 250 * 32.768 = 8192 and east 32768.
void NormalRect::intersect(const TerravaRect& unit, const TerravaRect& window) {
  const double sx = 32768.0 / wrapSub(unit.east, unit.west);
  const double sy = 32768.0 / wrapSub(unit.north, unit.south);
  west = normalise(wrapSub(std::max(window.west, unit.west), unit.west) * sx);
  south = normalise(wrapSub(std::max(window.south, unit.south), unit.south) * sy);
  east = normalise(wrapSub(std::min(window.east, unit.east), unit.west) * sx);
  north = normalise(wrapSub(std::min(window.north, unit.north), unit.south) * sy);
}

void NormalRect::set(const TerravaRect& unit, const TerravaRect& r) {
  const double sx = 32768.0 / wrapSub(unit.east, unit.west);
  const double sy = 32768.0 / wrapSub(unit.north, unit.south);
  west = normalise(wrapSub(r.west, unit.west) * sx);
  south = normalise(wrapSub(r.south, unit.south) * sy);
  east = normalise(wrapSub(r.east, unit.west) * sx);
  north = normalise(wrapSub(r.north, unit.south) * sy);
}

void TerravaRect::setFrom(const MapRectangle& r) {
  // Halves are truncated, so a width of 5 reaches 2 to each side and spans 4.
  const std::int32_t halfWidth = r.width / 2;
  const std::int32_t halfHeight = r.height / 2;
  east = wrapAdd(r.centerX, halfWidth);
  north = wrapAdd(r.centerY, halfHeight);
  west = wrapSub(r.centerX, halfWidth);
  south = wrapSub(r.centerY, halfHeight);
}

bool TerravaRect::contains(const MapCoord& p) const { return inRange(west, east, p.x) && inRange(south, north, p.y); }

bool TerravaRect::containsHalfOpen(const MapCoord& p) const {
  return inHalfOpen(west, east, p.x) && inHalfOpen(south, north, p.y);
}

int TerravaRect::intersect(const TerravaRect& o) const {
  return overlap(west, east, o.west, o.east) && overlap(south, north, o.south, o.north) ? 1 : 0;
}

// Bits 1, 2, 4 and 8 stand for west, east, south and north; a point beyond both west and north
// gives 9. The result is 0 exactly when contains is true, edges included.
std::uint8_t TerravaRect::crossedOn(const MapCoord& p) const {
  std::uint8_t bits = 0;
  if (below(west, p.x, west)) bits |= 1;
  if (below(west, east, p.x)) bits |= 2;
  if (below(south, p.y, south)) bits |= 4;
  if (below(south, north, p.y)) bits |= 8;
  return bits;
}

// Reverses set, but truncates instead of rounding, so a round trip can lose one. In a unit from 0
// to 1000, 8192 returns to 250, while 335 becomes 10977 and comes back as 334.
void TerravaRect::setFromNormalRect(const TerravaRect& unit, const NormalRect& n) {
  const double sx = wrapSub(unit.east, unit.west) / 32768.0;
  const double sy = wrapSub(unit.north, unit.south) / 32768.0;
  west = wrapAdd(unit.west, static_cast<std::int64_t>(n.west * sx));
  south = wrapAdd(unit.south, static_cast<std::int64_t>(n.south * sy));
  east = wrapAdd(unit.west, static_cast<std::int64_t>(n.east * sx));
  north = wrapAdd(unit.south, static_cast<std::int64_t>(n.north * sy));
}

MapCoord TerravaRect::adjacentPoint(const MapCoord& p) const {
  std::int64_t distance;
  return stepFrom(*this, p, nearestEdge(*this, p, distance), kStep);
}

MapCoord TerravaRect::unAdjacentPoint(const MapCoord& p) const {
  std::int64_t distance;
  return stepFrom(*this, p, nearestEdge(*this, p, distance), -kStep);
}

void TerravaRect::unAdjacentIfOnBoundary(MapCoord& p) const {
  std::int64_t distance;
  const int edge = nearestEdge(*this, p, distance);
  // Acts on points up to 3 away from the nearest edge, on either side of it, and puts them 24
  // inside that edge; other points stay unchanged.
  if (distance < 4) p = stepFrom(*this, p, edge, -kStep);
}
