// Clipping of a ring whose edges carry a visibility flag. Edges are clipped one by one
// against each border; gaps that the clip opens along a border are closed with hidden edges,
// so that drawing only the visible edges never draws the clip rectangle itself.

#include <algorithm>
#include <vector>

#include "border_crossing.h"
#include "tulbase/clip.h"

namespace tul {

namespace {

template <class T>
struct Edge {
  point2<T> start;
  point2<T> end;
  bool visible;
};

// One border. The output may grow by a hidden joining edge for every edge that re-enters, so
// it is sized from the input rather than a fixed buffer.
template <class T>
void clipEdges(detail::Border border, rect<T> const& r, std::vector<Edge<T>> const& in,
               std::vector<Edge<T>>& out) {
  out.clear();
  out.reserve(in.size() + in.size() / 2 + 1);
  for (Edge<T> const& edge : in) {
    bool startInside = detail::insideBorder<T>(border, r, edge.start);
    bool endInside = detail::insideBorder<T>(border, r, edge.end);
    if (startInside && endInside) {
      out.push_back(edge);
    } else if (startInside) {
      out.push_back({edge.start, detail::crossBorder<T>(border, r, edge.start, edge.end), edge.visible});
    } else if (endInside) {
      point2<T> entry = detail::crossBorder<T>(border, r, edge.start, edge.end);
      if (!out.empty()) out.push_back({out.back().end, entry, false});
      out.push_back({entry, edge.end, edge.visible});
    }
  }
  if (!out.empty() && !(out.back().end == out.front().start)) {
    out.push_back({out.back().end, out.front().start, false});
  }
}

// Whether c does not go on beyond b in the direction from a to b, all three on one
// horizontal or vertical line: such a b is the tip of a spike.
template <class T>
bool isSpike(point2<T> const& a, point2<T> const& b, point2<T> const& c) {
  bool horizontal = a.y == b.y && b.y == c.y;
  bool vertical = a.x == b.x && b.x == c.x;
  if (!horizontal && !vertical) return false;
  // Signs by comparison: differences of int coordinates can overflow.
  auto sign = [](T from, T to) { return (to > from) - (to < from); };
  int forward = horizontal ? sign(a.x, b.x) : sign(a.y, b.y);
  int onward = horizontal ? sign(b.x, c.x) : sign(b.y, c.y);
  return forward * onward <= 0;
}

// Removes spike tips until none is left; false when fewer than 3 points remain.
template <class T>
bool removeSpikes(std::vector<point2<T>>& points, std::vector<bool>& flags) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (std::size_t i = 0; i < points.size();) {
      std::size_t count = points.size();
      point2<T> const& a = points[(i + count - 1) % count];
      point2<T> const& c = points[(i + 1) % count];
      if (!isSpike(a, points[i], c)) {
        ++i;
        continue;
      }
      // The edge from a now reaches c and keeps the flag of the edge a-b.
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
      flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      if (points.size() < 3) return false;
    }
  }
  return true;
}

template <class T>
bool clipHidePolygon(rect<T> const& r, unsigned n, point2<T> const* in, bool const* inVisible,
                     unsigned& outCount, point2<T>* out, bool* outVisible, unsigned outCapacity) {
  if (n < 3) return false;
  // Work buffers kept per thread: clipping many small polygons allocates nothing once they
  // have grown to the largest clip seen.
  thread_local std::vector<Edge<T>> edges;
  thread_local std::vector<Edge<T>> clipped;
  thread_local std::vector<point2<T>> points;
  thread_local std::vector<bool> flags;
  edges.clear();
  edges.reserve(n);
  for (unsigned i = 0; i < n; ++i) edges.push_back({in[i], in[(i + 1) % n], inVisible[i]});

  for (detail::Border border : detail::kBorderOrder) {
    clipEdges(border, r, edges, clipped);
    edges.swap(clipped);
  }
  if (edges.size() < 3) return false;

  points.clear();
  flags.clear();
  for (Edge<T> const& edge : edges) {
    if (edge.start == edge.end) continue;
    points.push_back(edge.start);
    flags.push_back(edge.visible);
  }
  if (points.size() < 3) return false;
  if (!removeSpikes(points, flags)) return false;

  outCount = static_cast<unsigned>(points.size());
  if (points.size() > outCapacity) return false;
  std::copy(points.begin(), points.end(), out);
  std::copy(flags.begin(), flags.end(), outVisible);
  return true;
}

constexpr unsigned kUnbounded = ~0u;

}  // namespace

bool clip_hidepolygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in, bool const* inVisible,
                              unsigned& outCount, point2<int>* out, bool* outVisible) {
  return clipHidePolygon(r, n, in, inVisible, outCount, out, outVisible, kUnbounded);
}

bool clip_hidepolygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                              bool const* inVisible, unsigned& outCount, point2<double>* out,
                              bool* outVisible) {
  return clipHidePolygon(r, n, in, inVisible, outCount, out, outVisible, kUnbounded);
}

bool clip_hidepolygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in, bool const* inVisible,
                              unsigned& outCount, point2<int>* out, bool* outVisible, unsigned outCapacity) {
  return clipHidePolygon(r, n, in, inVisible, outCount, out, outVisible, outCapacity);
}

bool clip_hidepolygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                              bool const* inVisible, unsigned& outCount, point2<double>* out,
                              bool* outVisible, unsigned outCapacity) {
  return clipHidePolygon(r, n, in, inVisible, outCount, out, outVisible, outCapacity);
}

}  // namespace tul
