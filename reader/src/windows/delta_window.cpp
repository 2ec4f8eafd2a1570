/*
 * Keeps, for a window that moves over a map, its rectangle and up to two strips that the last move
 * uncovered. Defining or redefining makes strip 1 the whole window, while a move replaces both
 * strips with what stripsOfMove derives from the old rectangle and the offset. The entries live in
 * the WindowTable that plain windows use, so extent checks, the search flag and release go through
 * the plain window functions.
 */
#include "windows/delta_window.h"

#include <algorithm>

#include "maps/map_handle_table.h"
#include "terrava/delta_window.h"

namespace terrava::detail {

namespace {

// Window coordinates are angles: sums wrap around the 32-bit range instead of overflowing.
std::int32_t add(std::int32_t a, std::int32_t b) {
  // The sum is formed unsigned because signed overflow is undefined: add(2147483647, 1) gives
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

MapWindowEntry& checkedDeltaWindow(std::int16_t window, const char* detail) {
  WindowTable& table = WindowTable::instance();
  if (window < 0 || window >= table.used() || table.entry(window).isFree())
    throw TerravaException(TerravaError::UndefinedDeltaWindow, detail);
  return table.entry(window);
}

// Strip 1 is the full-height column on the side moved towards, strip 2 the row above or below over
// the remaining width, so without a threshold they do not overlap. For centre (0, 0), 80 x 40 and
// offset (10, -4), strip 1 is centred at (45, -4) with 10 x 40, and strip 2 at (5, -22) with 70 x
// 4.
MapRectangle stripsOfMove(const MapRectangle& rect, const MapCoord& offset, int threshold,
                          MapRectangle& strip1, MapRectangle& strip2) {
  const std::int32_t w = rect.width, h = rect.height, cx = rect.centerX, cy = rect.centerY;
  const std::int32_t dx = offset.x, dy = offset.y;
  const MapRectangle moved{add(cx, dx), add(cy, dy), w, h};
  strip2 = MapRectangle{};
  if (dx >= w || dy >= h) {
    strip1 = moved;
    return moved;
  }
  strip1.height = h;
  strip1.centerY = add(cy, dy);
  if (dx < 0) {
    strip1.centerX = add(sub(cx, w / 2), dx / 2);
    strip1.width = sub(0, dx);
  } else {
    strip1.centerX = add(add(cx, w / 2), dx / 2);
    strip1.width = dx;
  }
  strip2.centerX = add(cx, dx / 2);
  strip2.width = sub(w, dx < 0 ? sub(0, dx) : dx);
  if (dy < 0) {
    strip2.centerY = add(sub(cy, h / 2), dy / 2);
    strip2.height = sub(0, dy);
  } else {
    strip2.centerY = add(add(cy, h / 2), dy / 2);
    strip2.height = dy;
  }
  if (threshold != 0) {
    // With the 80 x 40 window above, the minimums are 10 and 5, so strip 2 grows from 4 to 5. A
    // zero offset gets the minimum too.
    strip1.width = std::max(strip1.width, w / 8);
    strip2.height = std::max(strip2.height, h / 8);
  }
  // A move of the whole width or more to the west leaves no shared width for strip 2, and the
  // band of strip 1 then covers the whole new window. An offset of -2^31 cannot be negated: the
  // whole moved window is read.
  if (strip1.width < 0 || strip1.height < 0) strip1 = moved;
  if (strip2.width <= 0 || strip2.height <= 0) strip2 = MapRectangle{};
  return moved;
}

}  // namespace terrava::detail

using namespace terrava::detail;

std::int16_t terrava_defineDeltaWindow(std::int16_t mapHandle, MapRectangle& rect) {
  const std::int16_t window = terrava_defineWindow(mapHandle, rect);
  MapWindowEntry& w = WindowTable::instance().entry(window);
  w.strip1 = rect;
  w.strip2 = MapRectangle{};
  w.isDelta = 1;
  // The map handle supplies only the starting value; later changes stay with this window.
  w.deltaThreshold = MapHandleTable::instance().checked(mapHandle).deltaThreshold;
  return window;
}

void terrava_redefineDeltaWindow(std::int16_t deltaWindow, MapRectangle& rect) {
  terrava_redefineWindow(deltaWindow, rect);
  MapWindowEntry& w = WindowTable::instance().entry(deltaWindow);
  w.strip1 = rect;
  w.strip2 = MapRectangle{};
}

void terrava_moveDeltaWindow(std::int16_t deltaWindow, MapCoord& offset) {
  MapWindowEntry& w = checkedDeltaWindow(deltaWindow, "terrava_moveDeltaWindow");
  MapRectangle strip1, strip2;
  // The strips go into locals because they need the old rectangle, and a refused redefinition must
  // leave the stored strips unchanged.
  const MapRectangle moved = stripsOfMove(w.rect, offset, w.deltaThreshold, strip1, strip2);
  terrava_redefineWindow(deltaWindow, moved);
  w.strip1 = strip1;
  w.strip2 = strip2;
}

// Takes effect at the next move, as strips already stored are not recomputed.
int terrava_setDeltaThresholdForDeltaWindow(std::int16_t deltaWindow, int threshold) {
  MapWindowEntry& w = checkedDeltaWindow(deltaWindow, "terrava_setDeltaThresholdForDeltaWindow");
  const int old = w.deltaThreshold;
  w.deltaThreshold = threshold;
  return old;
}

void terrava_undefineDeltaWindow(std::int16_t deltaWindow) { terrava_undefineWindow(deltaWindow); }
