// The walk along a link measured in metres: a line beside a stretch of the link, with a half
// arrow head at its end.

#include <cmath>
#include <limits>

#include "../render/record_bytes.h"
#include "link_records.h"
#include "pictora/view_point.h"
#include "route_drawing.h"

namespace pictora {

namespace {

using PPoint = platform::ui::Point;

std::int32_t truncated(double v) {
  if (!(v == v)) return 0;
  const double t = std::trunc(v);
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

// Map arithmetic wraps at 32 bits.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

double cosLatitude(std::int64_t y) { return std::cos(static_cast<double>(y) * kRadiansPerUnit); }

// Metres between two points, the x scale taken at their mean latitude.
double metresBetween(const MapCoord& p, const MapCoord& q) {
  const double c = cosLatitude(static_cast<std::int64_t>(p.y / 2) + q.y / 2);
  const double dx = (static_cast<double>(q.x) - p.x) * c * kMetresPerUnit;
  const double dy = (static_cast<double>(q.y) - p.y) * kMetresPerUnit;
  return std::sqrt(dx * dx + dy * dy);
}

// The point w map units to the left of a direction theta at p (x stretched by the latitude).
MapCoord beside(const MapCoord& p, double theta, double w) {
  return MapCoord{wrapAdd(p.x, truncated(-std::sin(theta) * w / cosLatitude(p.y))),
                  wrapAdd(p.y, truncated(std::cos(theta) * w))};
}

// p moved by fraction f of the segment from p to q, per coordinate truncated.
MapCoord along(const MapCoord& p, const MapCoord& q, double f) {
  return MapCoord{wrapAdd(p.x, truncated((static_cast<double>(q.x) - p.x) * f)),
                  wrapAdd(p.y, truncated((static_cast<double>(q.y) - p.y) * f))};
}

bool same(const MapCoord& a, const MapCoord& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

int MarkHalfWidth(const std::uint8_t* record) {
  const int p = record[2] & 15;
  return (p < 5 ? p + 2 : 2) / 2 + 4;
}

int TraceAlongLink(LayerRecordBuffer& buffer, MapWindowInterface& target, const ScaleLevel* level,
                   LinkWalk& walk, int halfWidth, double scale, float start, float length, int head,
                   MapCoord* positionOut, std::int32_t (*offsetOut)[2], std::uint8_t* levelOut) {
  // A link of one point has no direction to walk.
  if (walk.count < 2 || walk.cursor < 0 || walk.cursor >= walk.count) return 0;
  const auto V = [&](int i) { return records::point(walk.points + 8 * i); };
  const int last = walk.count - 1;
  const double W = halfWidth * scale * kUnitsPerMetre;
  const double H = 5.0 * scale * kUnitsPerMetre;
  ViewPoint* vp = target.GetViewPoint();
  const auto put = [&](const MapCoord& m) {
    Point p;
    target.VPMapCoord2Point(&m, &p);
    if (vp) vp->ForceProjectPointOnTheEarth(p, 0);
    buffer.points.push_back(PPoint{p.x, p.y});
  };
  const auto step = [&] {
    walk.previous = walk.walked;
    walk.segment = metresBetween(V(walk.cursor), V(walk.cursor + 1));
    walk.walked += static_cast<float>(walk.segment);
    ++walk.cursor;
  };
  // The walk only goes forward: a stretch that starts behind where it stands starts there.
  float s = start;
  float end = start + length;
  if (s < walk.walked) s = walk.walked;
  if (end < s) end = s;

  // To the start.
  while (walk.cursor < last && walk.walked <= s) step();
  if (walk.walked <= s) {
    if (head && walk.pending && !buffer.counts.empty()) {
      buffer.points.push_back(walk.parked[0]);
      buffer.points.push_back(walk.parked[1]);
      buffer.counts.back() += 2;
      walk.pending = 0;
    }
    return 0;
  }

  // The start.
  buffer.counts.push_back(0);
  const std::size_t entry = buffer.counts.size() - 1;
  const double fraction = walk.segment > 0.0 ? (s - walk.previous) / walk.segment : 0.0;
  const MapCoord S = along(V(walk.cursor - 1), V(walk.cursor), fraction);
  const std::uint8_t levelCode =
      level ? static_cast<std::uint8_t>((level->level << 4) | (level->viewSet & 15)) : std::uint8_t{0};
  double theta = 0.0;
  if (!same(V(walk.cursor - 1), V(walk.cursor))) {
    const MapCoord q = V(walk.cursor - 1), v = V(walk.cursor);
    theta = std::atan2(static_cast<double>(v.y) - q.y, static_cast<double>(v.x) - q.x);
    const MapCoord at = beside(S, theta, W);
    put(at);
    if (positionOut && offsetOut) {
      *positionOut = S;
      Rect window;
      target.GetWindowRect(&window);
      MapRectangle map;
      target.GetMapRect(&map);
      const std::int64_t ox = static_cast<std::int64_t>(at.x) - S.x,
                         oy = static_cast<std::int64_t>(at.y) - S.y;
      (*offsetOut)[0] = map.width != 0 ? static_cast<std::int32_t>(ox * window.right / map.width) : 0;
      (*offsetOut)[1] = map.height != 0 ? static_cast<std::int32_t>(-(oy * window.bottom / map.height)) : 0;
    }
    if (levelOut) *levelOut = levelCode;
  } else {
    if (positionOut && offsetOut) {
      *positionOut = S;
      (*offsetOut)[0] = (*offsetOut)[1] = 0;
    }
    if (levelOut) *levelOut = levelCode;
    bool found = false;
    while (walk.cursor < last && walk.walked < end) {
      step();
      const MapCoord q = V(walk.cursor - 1), v = V(walk.cursor);
      if (!same(q, v)) {
        theta = std::atan2(static_cast<double>(v.y) - q.y, static_cast<double>(v.x) - q.x);
        put(beside(q, theta, W));
        found = true;
        break;
      }
    }
    if (!found) {
      if (walk.walked >= end) {
        --walk.cursor;
        walk.walked = walk.previous;
      }
      buffer.counts.pop_back();  // nothing was drawn
      return 1;
    }
  }

  // Along the link: each vertex passed gives a point for each side's direction.
  while (walk.cursor < last && walk.walked < end) {
    put(beside(V(walk.cursor), theta, W));
    buffer.counts[entry] += 2;
    step();
    const MapCoord q = V(walk.cursor - 1), v = V(walk.cursor);
    if (!same(q, v)) theta = std::atan2(static_cast<double>(v.y) - q.y, static_cast<double>(v.x) - q.x);
    put(beside(q, theta, W));
  }

  // The end, on the last segment walked (the next call resumes on it), or the link's last point.
  MapCoord E;
  if (walk.walked >= end) {
    const double f = walk.segment > 0.0 ? (end - walk.previous) / walk.segment : 0.0;
    E = along(V(walk.cursor - 1), V(walk.cursor), f);
    --walk.cursor;
    walk.walked = walk.previous;
  } else {
    E = V(walk.cursor);
  }

  // The half arrow head on the left of the direction.
  const double ux = std::cos(theta), uy = std::sin(theta), nx = -std::sin(theta), ny = std::cos(theta);
  const double c = cosLatitude(E.y);
  const auto headPoint = [&](double vx, double vy) {
    return MapCoord{wrapAdd(E.x, truncated(vx / c)), wrapAdd(E.y, truncated(vy))};
  };
  put(headPoint(W * nx, W * ny));
  buffer.counts[entry] += 2;
  put(headPoint(2 * W * nx - H * ux, 2 * W * ny - H * uy));
  put(headPoint(W * nx - H * ux, W * ny - H * uy));
  if (head) {
    buffer.counts[entry] += 2;
    walk.pending = 0;
  } else {
    // Left uncounted, but kept for a later call that asks for them back.
    walk.parked[1] = buffer.points.back();
    buffer.points.pop_back();
    walk.parked[0] = buffer.points.back();
    buffer.points.pop_back();
    walk.pending = 1;
  }
  return 1;
}

}  // namespace pictora
