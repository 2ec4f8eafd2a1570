// Line and polygon predicates.

#include "tulbase/query.h"

#include <algorithm>
#include <cmath>

#include "tulbase/clip.h"

namespace tul {

namespace {

// Absolute bound on the cross product, not scaled to the size of the coordinates.
constexpr double kEpsilon = 2.220446049250313e-16;

// Arithmetic wide enough that products of coordinate differences never overflow.
template <class T>
struct Wide;
// A difference of two ints needs 33 bits, and a sum of two squared differences can come close to
// 2^65, so long long holds the first but not the second.
template <>
struct Wide<int> {
  using diff = long long;
  using product = __int128;
};
template <>
struct Wide<double> {
  using diff = double;
  using product = double;
};

// Turn of a -> b -> c: +1 counter-clockwise, -1 clockwise; for collinear points -1 when c
// lies behind a, +1 when it lies beyond b, 0 when it lies on the segment a-b.
template <class T>
int ccw(tuple2<T> const& a, tuple2<T> const& b, tuple2<T> const& c) {
  using D = typename Wide<T>::diff;
  using P = typename Wide<T>::product;
  D d1x = D(b.x) - D(a.x), d1y = D(b.y) - D(a.y);
  D d2x = D(c.x) - D(a.x), d2y = D(c.y) - D(a.y);
  // Comparing the two products gives the sign of the cross product without a further subtraction.
  P lhs = P(d1x) * P(d2y), rhs = P(d1y) * P(d2x);
  if (lhs > rhs) return 1;
  if (lhs < rhs) return -1;
  // From here on c is collinear with a and b. For a = (0,0) and b = (4,0), c = (-1,0) gives -1
  // here, c = (6,0) gives 1 by its greater distance from a, and c = (2,0) gives 0.
  if (P(d1x) * P(d2x) < 0 || P(d1y) * P(d2y) < 0) return -1;
  if (P(d1x) * P(d1x) + P(d1y) * P(d1y) < P(d2x) * P(d2x) + P(d2y) * P(d2y)) return 1;
  return 0;
}

// Each segment must have the other's ends on different sides or touch one of them. The collinear
// results of ccw make this work on one line too: against (0,0)-(4,0), the segment (5,0)-(7,0)
// yields 1 * 1 and is rejected, while (-1,0)-(6,0) yields -1 * 1 and passes.
template <class T>
bool segmentsMeet(tuple2<T> const& p, tuple2<T> const& q, tuple2<T> const& r, tuple2<T> const& s) {
  return ccw(p, q, r) * ccw(p, q, s) <= 0 && ccw(r, s, p) * ccw(r, s, q) <= 0;
}

// The edges of a polygon's outline: its points, closed back to the first unless the last
// point already equals it.
template <class T>
int outlineEdges(tuple2<T> const* polygon, int count) {
  // Four points whose last repeats the first give 3 edges; four distinct points give 4. The count
  // must be at least 1.
  return polygon[count - 1] == polygon[0] ? count - 1 : count;
}

template <class T>
bool edgeLeftOfPoint(tuple2<T> const& lower, tuple2<T> const& upper, tuple2<T> const& p, bool& onOutline);

// The x of the edge at the point's height, computed in double and truncated.
template <>
bool edgeLeftOfPoint<int>(tuple2<int> const& lower, tuple2<int> const& upper, tuple2<int> const& p,
                          bool& onOutline) {
  // Edge (0,0)-(3,2) at height 1 gives 1.5, cut to 1: a point with x = 1 counts as on the outline,
  // and one with x = 2 has the edge to its left.
  double x = lower.x + (double(p.y) - lower.y) * (double(upper.x) - lower.x) / (double(upper.y) - lower.y);
  long long edgeX = static_cast<long long>(x);
  if (edgeX == p.x) {
    onOutline = true;
    return false;
  }
  return edgeX < p.x;
}

// The side by the cross product of the edge (upwards) and the vector to the point.
template <>
bool edgeLeftOfPoint<double>(tuple2<double> const& lower, tuple2<double> const& upper,
                             tuple2<double> const& p, bool& onOutline) {
  // For the edge (0,0)-(0,4) and the point (2,1) this is 0 * 1 - 4 * 2 = -8; negative means that
  // the edge lies to the left.
  double cross = (upper.x - lower.x) * (p.y - lower.y) - (upper.y - lower.y) * (p.x - lower.x);
  if (std::fabs(cross) < kEpsilon) {
    onOutline = true;
    return false;
  }
  return cross < 0;
}

// Crossing count; a point on the outline counts as inside.
template <class T>
bool pointInPolygon(tuple2<T> const& p, tuple2<T> const* polygon, int count) {
  int edges = outlineEdges(polygon, count);
  bool inside = false;
  for (int i = 0; i < edges; ++i) {
    tuple2<T> const& a = polygon[i];
    // The modulo wraps only for an outline left open; with a repeated last point the loop ends
    // before it.
    tuple2<T> const& b = polygon[(i + 1) % count];
    // Skipping horizontal edges also keeps the divisor in the int version of edgeLeftOfPoint from
    // being zero.
    if (a.y == b.y) continue;
    tuple2<T> const& lower = a.y < b.y ? a : b;
    tuple2<T> const& upper = a.y < b.y ? b : a;
    // The lower end belongs to the edge and the upper end does not, so a vertex joining an edge of
    // heights 0 to 4 to one of heights 4 to 8 is counted once at height 4.
    if (p.y < lower.y || p.y >= upper.y) continue;
    bool onOutline = false;
    bool left = edgeLeftOfPoint(lower, upper, p, onOutline);
    if (onOutline) return true;
    if (left) inside = !inside;
  }
  return inside;
}

template <class T>
rect<T> boundingBox(tuple2<T> const* points, int count) {
  // Starts from the first point, so count must be at least 1.
  rect<T> box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < count; ++i) {
    box.x0 = std::min(box.x0, points[i].x);
    box.y0 = std::min(box.y0, points[i].y);
    box.x1 = std::max(box.x1, points[i].x);
    box.y1 = std::max(box.y1, points[i].y);
  }
  return box;
}

// Compares the segment's own bounding box with box, touching included. This is only a quick
// rejection: a diagonal passing just outside a corner still gets through.
template <class T>
bool segmentBoxMeets(tuple2<T> const& a, tuple2<T> const& b, rect<T> const& box) {
  return std::max(a.x, b.x) >= box.x0 && std::min(a.x, b.x) <= box.x1 && std::max(a.y, b.y) >= box.y0 &&
         std::min(a.y, b.y) <= box.y1;
}

template <class T>
bool segmentMeetsOutline(tuple2<T> const& a, tuple2<T> const& b, tuple2<T> const* polygon, int count,
                         rect<T> const& box) {
  if (!segmentBoxMeets(a, b, box)) return false;
  int edges = outlineEdges(polygon, count);
  for (int i = 0; i < edges; ++i) {
    if (segmentsMeet(a, b, polygon[i], polygon[(i + 1) % count])) return true;
  }
  return false;
}

// With insideOnly the line must lie within the polygon without touching its outline; otherwise a
// single contact is enough.
template <class T>
bool queryLineByPolygon(tuple2<T> const* line, int lineCount, tuple2<T> const* polygon, int polygonCount,
                        rect<T> const* polygonBox, bool insideOnly, bool lineClosed) {
  if (polygonCount < 3 || lineCount < 2) return false;
  // A box given by the caller must enclose the whole polygon, since segments outside it are
  // dismissed without looking at the edges.
  rect<T> box = polygonBox ? *polygonBox : boundingBox(polygon, polygonCount);
  // Closing adds the segment from the last point to the first: 3 points make 3 segments instead of
  // 2.
  int segments = lineClosed ? lineCount : lineCount - 1;
  for (int i = 0; i < segments; ++i) {
    if (segmentMeetsOutline(line[i], line[(i + 1) % lineCount], polygon, polygonCount, box)) {
      return !insideOnly;
    }
  }
  // No segment meets the outline, so the whole line lies on one side of it and its first point
  // speaks for all.
  return pointInPolygon(line[0], polygon, polygonCount);
}

template <class T>
bool queryPolygonByPolygon(tuple2<T> const* a, int aCount, tuple2<T> const* b, int bCount,
                           rect<T> const* bBox, bool insideOnly) {
  if (bCount < 3 || aCount < 2) return false;
  rect<T> box = bBox ? *bBox : boundingBox(b, bCount);
  // The ring a is closed here by the modulo, whether or not its last point repeats the first.
  for (int i = 0; i < aCount; ++i) {
    if (segmentMeetsOutline(a[i], a[(i + 1) % aCount], b, bCount, box)) return !insideOnly;
  }
  if (pointInPolygon(a[0], b, bCount)) return true;
  // With the outlines apart, b may still lie wholly within a, which counts as a meeting but not as
  // a being inside b.
  return !insideOnly && pointInPolygon(b[0], a, aCount);
}

template <class T>
T centre(T low, T high);
template <>
int centre<int>(int low, int high) {
  // Adding in double avoids int overflow; the cast truncates, so 1 and 4 give 2.
  return static_cast<int>((double(low) + double(high)) / 2);
}
template <>
double centre<double>(double low, double high) {
  return (low + high) / 2;
}

template <class T>
bool queryPolygonByRect(tuple2<T> const* polygon, unsigned count, rect<T> const& r) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0 || count < 2) return false;
  for (unsigned i = 0; i < count; ++i) {
    tuple2<T> const& a = polygon[i];
    tuple2<T> const& b = polygon[(i + 1) % count];
    // Equal neighbours, such as a repeated closing point, form no edge.
    if (a == b || !segmentBoxMeets(a, b, r)) continue;
    auto inside = [&r](tuple2<T> const& p) {
      return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
    };
    if (inside(a) && inside(b)) return true;
    tuple2<T> clippedA, clippedB;
    if (clip_line_by_rect(r, clippedA, clippedB, a, b)) return true;
  }
  // No edge reaches the rectangle, so it lies entirely inside or entirely outside the polygon and
  // its centre decides.
  tuple2<T> middle{centre(r.x0, r.x1), centre(r.y0, r.y1)};
  // The cap keeps the cast from turning a huge count negative.
  return pointInPolygon(middle, polygon, static_cast<int>(std::min(count, 0x7FFFFFFFu)));
}

}  // namespace

bool query_line_by_polygon(tuple2<int> const* line, int lineCount, tuple2<int> const* polygon,
                           int polygonCount, rect<int> const* polygonBox, bool insideOnly, bool lineClosed) {
  return queryLineByPolygon(line, lineCount, polygon, polygonCount, polygonBox, insideOnly, lineClosed);
}

bool query_line_by_polygon(tuple2<double> const* line, int lineCount, tuple2<double> const* polygon,
                           int polygonCount, rect<double> const* polygonBox, bool insideOnly,
                           bool lineClosed) {
  return queryLineByPolygon(line, lineCount, polygon, polygonCount, polygonBox, insideOnly, lineClosed);
}

bool query_polygon_by_polygon(tuple2<int> const* a, int aCount, tuple2<int> const* b, int bCount,
                              rect<int> const* bBox, bool insideOnly) {
  return queryPolygonByPolygon(a, aCount, b, bCount, bBox, insideOnly);
}

bool query_polygon_by_polygon(tuple2<double> const* a, int aCount, tuple2<double> const* b, int bCount,
                              rect<double> const* bBox, bool insideOnly) {
  return queryPolygonByPolygon(a, aCount, b, bCount, bBox, insideOnly);
}

bool query_polygon_by_rect(tuple2<int> const* polygon, unsigned count, rect<int> const& r) {
  return queryPolygonByRect(polygon, count, r);
}

bool query_polygon_by_rect(tuple2<double> const* polygon, unsigned count, rect<double> const& r) {
  return queryPolygonByRect(polygon, count, r);
}

}  // namespace tul
