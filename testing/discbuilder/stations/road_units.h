#pragma once
// The road network cut into the units of the finest sheets: every way split where it crosses a
// unit's edge, each unit's part of it as roads from junction to junction with their own link
// ids, and the unit's road layer: its nodes (junctions listing their roads, boundary nodes
// naming their counterpart in the neighbouring unit, shape points of one road) and road names.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/discbuilder/road_layer_writer.h"
#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

// Units per sheet side at level 0 and their size in sheet-normalised units.
constexpr int kUnitsPerSheet0 = 1 << kRows[6].unitDepth;
constexpr int kUnitSpan0 = 32768 / kUnitsPerSheet0;

struct NormalPoint {
  std::int32_t x = 0, y = 0;  // normalised inside the unit's sheet
  bool operator==(const NormalPoint&) const = default;
};

struct RoadPiece {
  std::uint32_t linkId = 0;
  RoadClass kind = RoadClass::Street;
  std::string name;  // CP932
  std::vector<NormalPoint> points;
};

struct RoadUnit {
  std::vector<RoadPiece> pieces;
  RoadLayerPlan layer;
};

// Level-0 unit (column, row) of the map-wide unit grid.
using UnitKey = std::pair<int, int>;

std::map<UnitKey, RoadUnit> buildRoadUnits(const RoadGraph& graph);

// A rank-2 link id with the given link number and no sub-link digits.
constexpr std::uint32_t linkIdOf(std::uint32_t number) { return (2u << 29) | (number << 12); }

}  // namespace discbuilder::stations
