/*
 * Converts rectangles between integer centre and size and double edges in degrees, and compares
 * them as edges, where overlap and containment are plain comparisons.
 */
#pragma once
// Map rectangles (centre and size, 2^32 units = 360 degrees) and degrees.

#include <cmath>
#include <cstdint>

#include "terrava/geometry.h"

namespace tilewright {

inline constexpr double kUnitsPerDegree = 4294967296.0 / 360.0;

struct DegreeRect {
  double west = 0, south = 0, east = 0, north = 0;

  // Edges touching count as meeting.
  bool Meets(const DegreeRect& other) const {
    return west <= other.east && other.west <= east && south <= other.north && other.south <= north;
  }
  // Shared edges are allowed, so a rectangle covers itself.
  bool Covers(const DegreeRect& other) const {
    return west <= other.west && other.east <= east && south <= other.south && other.north <= north;
  }
};

// Edges are not wrapped at 180 degrees: centre 179 with width 4 gives west 177 and east 181.
inline DegreeRect DegreesOf(const MapRectangle& r) {
  const double cx = r.centerX / kUnitsPerDegree, cy = r.centerY / kUnitsPerDegree;
  const double hw = r.width / kUnitsPerDegree / 2, hh = r.height / kUnitsPerDegree / 2;
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

// Centre and size in map units, each truncated toward zero.
inline MapRectangle MapRectangleOfDegrees(double west, double south, double east, double north) {
  MapRectangle r;
  // Each value must fit 32 signed bits after scaling: 90 degrees becomes 1073741824, but +180
  // would be 2147483648, one above the maximum.
  r.centerX = static_cast<std::int32_t>(std::trunc((west + east) / 2 * kUnitsPerDegree));
  r.centerY = static_cast<std::int32_t>(std::trunc((south + north) / 2 * kUnitsPerDegree));
  r.width = static_cast<std::int32_t>(std::trunc((east - west) * kUnitsPerDegree));
  r.height = static_cast<std::int32_t>(std::trunc((north - south) * kUnitsPerDegree));
  return r;
}

}  // namespace tilewright
