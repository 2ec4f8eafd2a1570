#pragma once
// One object of the map that a map window centres on: its map sheet, view set, place and the
// layers to show for it.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/level_table.h"

namespace pictora {

struct MapObjectReference {
  std::uint16_t sheet = 0xFFFF;  // index in the map-sheet table
  TerravaViewSet viewSet = 10;
  NormalCoord position;  // inside the sheet (a point object's place)
  // Layers to show: a count n, then n layer numbers; null or a count of 0 shows none.
  const std::uint8_t* layers = nullptr;
};

}  // namespace pictora
