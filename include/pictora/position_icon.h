#pragma once
// The vehicle-position marker that the main program draws into a map window: a heading arrow
// with a ring and a shadow, in the colours of the position's status.

#include <cstdint>

#include "pictora/pictora_export.h"
#include "pictora/window_types.h"
#include "terrava/geometry.h"

class MapWindowInterface;

namespace platform::ui {
class DeviceContext;
}

namespace pictora {

enum PositionStatus : int {
  PositionUnknown = 0,
  PositionStatus2 = 2,
  PositionStatus4 = 4,
  PositionStatus10 = 0x10,
  PositionStatus20 = 0x20,
};

// Draws the marker at `position` as the window shows it: through the view of the window's
// newest picture, so a tilted view puts it on the tilted map, not on the flat one. out := the
// marker's box (also when nothing is drawn because the point is above the horizon or the box
// lies outside the window). A status without colours of its own is drawn gray, as 0.
PICTORA_EXPORT void DrawPositionIcon(platform::ui::DeviceContext* dc, const MapCoord& position, long heading,
                                     MapWindowInterface* window, PositionStatus status, Rect& out);

}  // namespace pictora
