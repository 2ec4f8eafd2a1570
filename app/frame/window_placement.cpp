/*
 * Judges a stored window rectangle by the screen area its centre lies on and by whether its size
 * fits there.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>

namespace orlique {

bool placementFitsAScreen(const WindowPlacement& placement, const QList<QRect>& availableAreas) {
  // Right and bottom edges are exclusive.
  const std::int64_t left = placement.normal.left, top = placement.normal.top;
  // A left edge of -2147483648 with a right edge of 2147483647 makes 4294967295, which only the
  // 64-bit difference holds.
  const std::int64_t width = std::int64_t(placement.normal.right) - left;
  const std::int64_t height = std::int64_t(placement.normal.bottom) - top;
  if (width <= 0 || height <= 0) return false;
  const std::int64_t centreX = left + width / 2, centreY = top + height / 2;
  for (const QRect& area : availableAreas) {
    const bool centreOnIt = centreX >= area.left() && centreX <= area.right() && centreY >= area.top() &&
                            centreY <= area.bottom();
    // The first area holding the centre decides alone, even when a later one would be large
    // enough.
    if (centreOnIt) return width <= area.width() && height <= area.height();
  }
  return false;
}

QList<QRect> availableScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
  return areas;
}

}  // namespace orlique
