#pragma once
// The status bar's latitude and longitude texts of a map position.

#include <QString>

#include "terrava/geometry.h"

namespace orlique {

struct PositionTexts {
  QString latitude;
  QString longitude;
};

PositionTexts positionTexts(const MapCoord& position);

}  // namespace orlique
