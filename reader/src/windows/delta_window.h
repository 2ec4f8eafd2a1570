#pragma once
// Delta-window internals shared by the window operations and the delta reads.

#include <cstdint>

#include "windows/map_window.h"

namespace terrava::detail {

// The defined window of a handle, else 1053 with the detail.
MapWindowEntry& checkedDeltaWindow(std::int16_t window, const char* detail);

// The strips that a move of `rect` by `offset` uncovers; `threshold` non-zero widens a thin
// strip to an eighth of the window around its centre. A strip that would come out with a
// negative extent is empty (all zero), or for strip 1 the whole moved window. Returns the moved
// window's rectangle.
MapRectangle stripsOfMove(const MapRectangle& rect, const MapCoord& offset, int threshold,
                          MapRectangle& strip1, MapRectangle& strip2);

}  // namespace terrava::detail
