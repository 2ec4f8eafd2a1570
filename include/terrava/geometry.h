#pragma once
// Map coordinates (binary angles: 2^32 units = 360 degrees) and the rectangles in which units,
// windows and points are compared; normalised coordinates inside one unit (0..32768).

#include <cstdint>

#include "terrava/terrava_export.h"

struct MapCoord {
  std::int32_t x = 0;  // longitude
  std::int32_t y = 0;  // latitude
};

struct MapRectangle {
  std::int32_t centerX = 0;
  std::int32_t centerY = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct NormalCoord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

class UnitCode;
struct TerravaRect;

struct TERRAVA_EXPORT NormalRect {
  std::uint16_t east;
  std::uint16_t north;
  std::uint16_t west;
  std::uint16_t south;

  NormalRect() = default;  // fields left as they are
  NormalRect(std::uint16_t e, std::uint16_t n, std::uint16_t w, std::uint16_t s)
      : east(e), north(n), west(w), south(s) {}
  explicit NormalRect(const UnitCode& code);
  // The part of `window` inside `unit`, normalised to the unit and clamped to 0..32768.
  void intersect(const TerravaRect& unit, const TerravaRect& window);
  // `r` normalised to `unit` without clipping to it.
  void set(const TerravaRect& unit, const TerravaRect& r);
};

// Edges in MapCoord units. On each axis a range compares as signed values when its low edge is
// negative and as unsigned ones otherwise, so a range crossing the 2^31 wrap compares correctly.
struct TERRAVA_EXPORT TerravaRect {
  std::int32_t east = 0;
  std::int32_t north = 0;
  std::int32_t west = 0;
  std::int32_t south = 0;

  void setFrom(const MapRectangle& r);
  bool contains(const MapCoord& p) const;
  bool containsHalfOpen(const MapCoord& p) const;
  int intersect(const TerravaRect& other) const;
  std::uint8_t crossedOn(const MapCoord& p) const;
  void setFromNormalRect(const TerravaRect& unit, const NormalRect& n);
  MapCoord adjacentPoint(const MapCoord& p) const;
  MapCoord unAdjacentPoint(const MapCoord& p) const;
  void unAdjacentIfOnBoundary(MapCoord& p) const;
};
