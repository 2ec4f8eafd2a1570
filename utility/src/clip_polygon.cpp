// Sutherland-Hodgman polygon clipping against the four borders in turn.

#include <algorithm>
#include <vector>

#include "border_crossing.h"
#include "tulbase/clip.h"

namespace tul {

namespace {

// Each pass emits at most two points per input edge, so its work buffer is sized from its
// input: a zig-zag outline can multiply its point count at every border. The buffers are kept
// per thread, so that clipping many small polygons allocates nothing once they have grown.
template <class T>
std::vector<point2<T>>& clipPolygon(rect<T> const& r, unsigned n, point2<T> const* in) {
  using detail::Border;
  thread_local std::vector<point2<T>> current;
  thread_local std::vector<point2<T>> next;
  current.assign(in, in + n);
  for (Border border : detail::kBorderOrder) {
    next.clear();
    next.reserve(2 * current.size());
    if (!current.empty()) {
      point2<T> previous = current.back();
      bool previousInside = detail::insideBorder<T>(border, r, previous);
      for (point2<T> const& point : current) {
        bool inside = detail::insideBorder<T>(border, r, point);
        if (inside != previousInside) next.push_back(detail::crossBorder<T>(border, r, previous, point));
        if (inside) next.push_back(point);
        previous = point;
        previousInside = inside;
      }
    }
    current.swap(next);
  }
  return current;
}

template <class T>
bool clipPolygonInto(rect<T> const& r, unsigned n, point2<T> const* in, unsigned& outCount, point2<T>* out,
                     unsigned outCapacity) {
  if (n > max_polygon_points) return false;
  std::vector<point2<T>> const& result = clipPolygon(r, n, in);
  outCount = static_cast<unsigned>(result.size());
  if (result.size() > outCapacity) return false;
  std::copy(result.begin(), result.end(), out);
  return outCount != 0;
}

constexpr unsigned kUnbounded = ~0u;

}  // namespace

bool clip_polygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in, unsigned& outCount,
                          point2<int>* out) {
  return clipPolygonInto(r, n, in, outCount, out, kUnbounded);
}

bool clip_polygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in, unsigned& outCount,
                          point2<double>* out) {
  return clipPolygonInto(r, n, in, outCount, out, kUnbounded);
}

bool clip_polygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in, unsigned& outCount,
                          point2<int>* out, unsigned outCapacity) {
  return clipPolygonInto(r, n, in, outCount, out, outCapacity);
}

bool clip_polygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in, unsigned& outCount,
                          point2<double>* out, unsigned outCapacity) {
  return clipPolygonInto(r, n, in, outCount, out, outCapacity);
}

}  // namespace tul
