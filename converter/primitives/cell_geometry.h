#pragma once
// Turns a polyline or polygon in tile-builder units into the primitives of one cell. A cell
// rectangle spans 255 units in each direction, borders included, and the primitives store
// positions relative to its low corner, one byte each.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "primitives/kdf2_primitive.h"
#include "tulbase/geometry.h"

namespace tilewright {

// Appends the polylines of the cell for one line (consecutive duplicate points already
// removed); pieces longer than a record can hold are split, sharing their split points. True
// when `out` holds anything afterwards.
bool MakeCellPolylines(tul::rect<int> const& cellRect, std::uint16_t layer, std::uint16_t displayMask,
                       tul::point2<int> const* points, std::size_t count, std::vector<PrimitivePtr>& out);

// Appends the polygon primitives of the cell for one polygon whose edge i (point i to point
// i + 1, the last closing the ring) is visible when edgeVisible[i]. Outlines too long for one
// record are divided into quadrants. True when `out` holds anything afterwards.
bool MakeCellPolygons(tul::rect<int> const& cellRect, std::uint16_t layer, std::uint16_t displayMask,
                      tul::point2<int> const* points, bool const* edgeVisible, std::size_t count,
                      std::vector<PrimitivePtr>& out);

// Cohen-Sutherland clipping of a to b in double precision with the handheld converter's region
// codes and border order; the clipped ends are rounded half away from zero. False when nothing
// of the segment lies in the rectangle.
bool clipCellSegment(tul::rect<int> const& r, tul::point2<int> a, tul::point2<int> b, tul::point2<int>& outA,
                     tul::point2<int>& outB);

}  // namespace tilewright
