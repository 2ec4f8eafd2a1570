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
  // The object itself, for reading it: its unit's code, its layer, the layer-read format (0 main
  // symbols, 1 main backgrounds, 3 services, 6 option symbols, 7 option backgrounds) and its
  // record id in its layer (the reader names a record by its byte offset in the layer).
  std::uint16_t unit = 0;
  std::uint8_t layer = 0;
  std::int32_t format = 0;
  std::uint16_t object = 0;
};

}  // namespace pictora
