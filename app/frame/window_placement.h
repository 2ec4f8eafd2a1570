#pragma once
// Whether a stored window placement can be used as it stands. The record comes from the settings
// store, where it may be damaged or come from a screen that is gone: a window placed from it could
// be out of sight, or too large for the window system to give it a picture at all.

#include <QList>
#include <QRect>

#include "preference/map_window.h"

namespace orlique {

// True when the placement's normal rectangle has a size, its centre lies on one of the screens'
// available areas, and it fits within that area. Edges anywhere in the 32-bit range are taken
// without overflow.
bool placementFitsAScreen(const WindowPlacement& placement, const QList<QRect>& availableAreas);

// The available area (without panels and docks) of every screen.
QList<QRect> availableScreenAreas();

}  // namespace orlique
