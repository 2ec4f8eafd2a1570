#pragma once
// Clipping of a segment, a polygon, and a polygon whose edges carry a visibility flag, to an
// axis-parallel rectangle (borders included). The int and double forms are twins.

#include "tulbase/tulbase_export.h"
#include "tulbase/geometry.h"

namespace tul {

// Cohen-Sutherland. True with the visible part of a-b in outA-outB (outA on a's side).
TULBASE_EXPORT bool clip_line_by_rect(rect<int> const& r, tuple2<int>& outA, tuple2<int>& outB,
                                  tuple2<int> const& a, tuple2<int> const& b);
TULBASE_EXPORT bool clip_line_by_rect(rect<double> const& r, tuple2<double>& outA, tuple2<double>& outB,
                                  tuple2<double> const& a, tuple2<double> const& b);

// Sutherland-Hodgman against y >= y0, x <= x1, y <= y1, x >= x0 in that order. More than
// max_polygon_points input points are refused. True when the result has points.
// The first form writes the whole result to out: a zig-zag outline can give several times
// its point count. The second writes nothing and fails when the result exceeds outCapacity
// (outCount then tells the points needed).
inline constexpr unsigned max_polygon_points = 1020;
TULBASE_EXPORT bool clip_polygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in,
                                     unsigned& outCount, point2<int>* out);
TULBASE_EXPORT bool clip_polygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                                     unsigned& outCount, point2<double>* out);
TULBASE_EXPORT bool clip_polygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in,
                                     unsigned& outCount, point2<int>* out, unsigned outCapacity);
TULBASE_EXPORT bool clip_polygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                                     unsigned& outCount, point2<double>* out, unsigned outCapacity);

// A ring of n points whose edge i (point i to point i + 1, the last closing the ring) is
// visible when inVisible[i]. Edges made along the rectangle's border come out hidden; spikes
// along a border are removed. True when at least 3 points remain, one flag per output edge.
// The capacity forms behave as for clip_polygon_by_rect.
TULBASE_EXPORT bool clip_hidepolygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in,
                                         bool const* inVisible, unsigned& outCount, point2<int>* out,
                                         bool* outVisible);
TULBASE_EXPORT bool clip_hidepolygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                                         bool const* inVisible, unsigned& outCount, point2<double>* out,
                                         bool* outVisible);
TULBASE_EXPORT bool clip_hidepolygon_by_rect(rect<int> const& r, unsigned n, point2<int> const* in,
                                         bool const* inVisible, unsigned& outCount, point2<int>* out,
                                         bool* outVisible, unsigned outCapacity);
TULBASE_EXPORT bool clip_hidepolygon_by_rect(rect<double> const& r, unsigned n, point2<double> const* in,
                                         bool const* inVisible, unsigned& outCount, point2<double>* out,
                                         bool* outVisible, unsigned outCapacity);

}  // namespace tul
