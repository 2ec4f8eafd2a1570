#pragma once
// The vehicle-position marker that the main program draws into a map window: a heading arrow
// with a ring and a shadow, in the colours of the position's status.

#include <cstdint>

#include "pictora/pictora_export.h"
#include "pictora/window_types.h"
#include "terrava/geometry.h"

class ViewPoint;

namespace platform::ui {
class DeviceContext;
}

namespace pictora {

// What the marker needs of the map window it is drawn into.
class PICTORA_EXPORT PositionIconWindow {
 public:
  virtual ~PositionIconWindow() = default;
  virtual const ViewPoint* GetViewPoint() = 0;
  // The window point of a map position in the flat picture.
  virtual Point MapCoord2Point(const MapCoord& position) = 0;
  // The window's dark-mode form of a colour (COLORREF 0x00BBGGRR).
  virtual std::uint32_t ConvertColorDark(std::uint32_t colour) = 0;
  // (0, 0, width, height) of the window.
  virtual Rect windowRect() = 0;
};

enum PositionStatus : int {
  PositionUnknown = 0,
  PositionStatus2 = 2,
  PositionStatus4 = 4,
  PositionStatus10 = 0x10,
  PositionStatus20 = 0x20,
};

// out := the marker's box (also when nothing is drawn because the point is above the horizon or
// the box lies outside the window). A status without colours of its own is drawn gray, as 0.
PICTORA_EXPORT void DrawPositionIcon(platform::ui::DeviceContext* dc, const MapCoord& position, long heading,
                                  PositionIconWindow* window, PositionStatus status, Rect& out);

}  // namespace pictora
