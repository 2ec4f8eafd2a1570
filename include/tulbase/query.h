#pragma once
// Whether a polyline or polygon meets or lies inside a polygon, and whether a polygon meets a
// rectangle, on int or double coordinates.
//
// A polygon's outline is its points plus the edge from the last back to the first, unless the
// last point equals the first. Touching counts as meeting. A null box is computed from the
// polygon's points.

#include "tulbase/tulbase_export.h"
#include "tulbase/geometry.h"

namespace tul {

// insideOnly false: whether the line meets the polygon at all (crosses or touches its
// outline, or lies inside). insideOnly true: whether it lies inside without meeting the
// outline. lineClosed: the line is a ring and its closing segment is tested as well.
TULBASE_EXPORT bool query_line_by_polygon(tuple2<int> const* line, int lineCount, tuple2<int> const* polygon,
                                      int polygonCount, rect<int> const* polygonBox, bool insideOnly,
                                      bool lineClosed);
TULBASE_EXPORT bool query_line_by_polygon(tuple2<double> const* line, int lineCount,
                                      tuple2<double> const* polygon, int polygonCount,
                                      rect<double> const* polygonBox, bool insideOnly, bool lineClosed);

// The same for polygon a (closing edge always tested) against polygon b; without insideOnly,
// b lying inside a also counts as meeting.
TULBASE_EXPORT bool query_polygon_by_polygon(tuple2<int> const* a, int aCount, tuple2<int> const* b, int bCount,
                                         rect<int> const* bBox, bool insideOnly);
TULBASE_EXPORT bool query_polygon_by_polygon(tuple2<double> const* a, int aCount, tuple2<double> const* b,
                                         int bCount, rect<double> const* bBox, bool insideOnly);

// Whether the polygon meets the rectangle: an edge reaches into it, or the rectangle's centre
// lies inside the polygon. An empty rectangle (x1 <= x0 or y1 <= y0) meets nothing.
TULBASE_EXPORT bool query_polygon_by_rect(tuple2<int> const* polygon, unsigned count, rect<int> const& r);
TULBASE_EXPORT bool query_polygon_by_rect(tuple2<double> const* polygon, unsigned count, rect<double> const& r);

}  // namespace tul
