// Map coordinates through the bound window's working map rectangle.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "pictora/view_point.h"
#include "viewpoint/projection_math.h"

using pictora::detail::saturateInt32;
using pictora::detail::wrapInt32;
using pictora::detail::wrappingSub;

// The map rectangle fills the flat picture. A rectangle or window without extent on an axis
// has nothing to scale by: everything on that axis lies at the picture's (or the map
// rectangle's) centre.
void ViewPoint::flatOfMapCoord(const MapCoord& m, const Frame& f, double& fx, double& fy) const {
  const double w = f.map.width;
  const double h = f.map.height;
  const double dx = wrappingSub(m.x, f.map.centerX);
  const double dy = wrappingSub(f.map.centerY, m.y);
  fx = w == 0.0 ? 0.5 * f.right : (dx + 0.5 * w) * f.right / w;
  fy = h == 0.0 ? 0.5 * f.bottom : (0.5 * h + dy) * f.bottom / h;
}

MapCoord ViewPoint::mapCoordOfFlat(double fx, double fy, const Frame& f) const {
  const double cx = f.map.centerX, cy = f.map.centerY;
  const double w = f.map.width, h = f.map.height;
  const double W = f.right, H = f.bottom;
  MapCoord m;
  m.x = W == 0.0 ? f.map.centerX : wrapInt32(((2.0 * cx - w) * W + 2.0 * w * fx) / (2.0 * W));
  m.y = H == 0.0 ? f.map.centerY : wrapInt32(((2.0 * cy + h) * H - 2.0 * h * fy) / (2.0 * H));
  return m;
}

void ViewPoint::ProjectMapCoord(const MapCoord* m, Point* out) const {
  const Frame f = frame();
  double fx = 0.0, fy = 0.0;
  flatOfMapCoord(*m, f, fx, fy);
  *out = Is2DNorthUp() ? Point{saturateInt32(fx), saturateInt32(fy)} : project(fx, fy, f, true);
}

void ViewPoint::ReverseProjectMapCoord(const Point& p, MapCoord& out) const {
  const Frame f = frame();
  double fx = 0.0, fy = 0.0;
  reverse(p, f, fx, fy);
  out = mapCoordOfFlat(fx, fy, f);
}

void ViewPoint::ProjectMapRect(const MapRectangle& r, Point out[4]) const {
  const double west = r.centerX - 0.5 * r.width, east = r.centerX + 0.5 * r.width;
  const double south = r.centerY - 0.5 * r.height, north = r.centerY + 0.5 * r.height;
  const MapCoord corners[4] = {{wrapInt32(west), wrapInt32(south)},
                               {wrapInt32(west), wrapInt32(north)},
                               {wrapInt32(east), wrapInt32(north)},
                               {wrapInt32(east), wrapInt32(south)}};
  for (int i = 0; i < 4; ++i) ProjectMapCoord(&corners[i], &out[i]);
}

void ViewPoint::GetCoveredMapRect(MapRectangle& r) {
  computeCoveredMapRect(mapWindow != nullptr ? mapWindow->windowRect() : Rect{}, r);
}

void ViewPoint::GetCoveredMapRect(const Rect& window, MapRectangle& r) { computeCoveredMapRect(window, r); }

// The bounding box of the ground that the window shows below the horizon. Its extent is
// limited to the widest rectangle a map window can have rather than wrapping to a negative one.
void ViewPoint::computeCoveredMapRect(const Rect& window, MapRectangle& r) {
  const Frame f = frame();
  r = f.map;
  if (Is2DNorthUp()) return;

  std::int32_t top = window.top;
  if (top < horizonLine) top = horizonLine + 1;
  const Point corners[4] = {{window.left, top}, {window.right, top}, {window.right, window.bottom},
                            {window.left, window.bottom}};
  std::int64_t minX = std::numeric_limits<std::int64_t>::max(), maxX = std::numeric_limits<std::int64_t>::min();
  std::int64_t minY = minX, maxY = maxX;
  for (const Point& corner : corners) {
    double fx = 0.0, fy = 0.0;
    reverse(corner, f, fx, fy);
    const MapCoord m = mapCoordOfFlat(fx, fy, f);
    minX = std::min<std::int64_t>(minX, m.x);
    maxX = std::max<std::int64_t>(maxX, m.x);
    minY = std::min<std::int64_t>(minY, m.y);
    maxY = std::max<std::int64_t>(maxY, m.y);
  }
  constexpr std::int64_t kWidest = std::numeric_limits<std::int32_t>::max();
  const std::int64_t w = std::min(maxX - minX, kWidest);
  const std::int64_t h = std::min(maxY - minY, kWidest);
  r.width = static_cast<std::int32_t>(w);
  r.height = static_cast<std::int32_t>(h);
  r.centerX = static_cast<std::int32_t>(minX + w / 2);
  r.centerY = static_cast<std::int32_t>(minY + h / 2);
  coveredMapRect = r;
}

// The half sizes are turned back by the rotation; each axis takes the largest extent of the
// turned rectangle, which is |a| + |b| = max(|a + b|, |a - b|) for its two components a and b,
// and widens it for the tilt.
void ViewPoint::EnsureVisibleMapRect(MapRectangle& r) const {
  const MapCoord origin{0, 0};
  MapCoord across{r.width / 2, 0};
  MapCoord up{0, r.height / 2};
  RotateVector(across, origin, 1);
  RotateVector(up, origin, 1);
  const auto extent = [](std::int64_t a, std::int64_t b) {
    return std::max({std::llabs(a), std::llabs(b), std::llabs(a - b), std::llabs(a + b)});
  };
  const double qx = static_cast<double>(extent(across.x, up.x));
  const double qy = static_cast<double>(extent(across.y, up.y));
  const double widen = static_cast<double>(2.1f);
  r.height = saturateInt32(qy * widen * (2.0 - sinTilt));
  r.width = saturateInt32(qx * widen * (2.0 - sinTilt));
}
