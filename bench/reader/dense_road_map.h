#pragma once
// A dense road network for the road benchmarks: a 60 x 60 grid of junctions in one unit, about
// 120 of them in every search square, written to a map file and opened with one road handle, and
// 1000 positions along a diagonal through the grid, off the roads.

#include <cstdint>
#include <string>
#include <vector>

#include "terrava/terrava.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/road_layer_writer.h"
#include "testing/discbuilder/sheet_table_writer.h"
#include "testing/support/temp_dir.h"

namespace densegrid {

inline constexpr int kSide = 60;
inline constexpr std::uint16_t kStep = 100;  // normalised units between junctions
inline constexpr std::uint16_t kOrigin = 10000;

inline discbuilder::RoadLayerPlan denseGrid() {
  using namespace discbuilder;
  RoadLayerPlan l;
  for (int j = 0; j < kSide; ++j) {
    RoadSpec row;
    row.linkIDs = {{0x10u * (j + 1), 0x10u * (j + 1)}};
    for (int i = 0; i < kSide; ++i)
      row.nodes.push_back({static_cast<std::uint16_t>(j * kSide + i), 0, std::nullopt});
    l.roads.push_back(row);
  }
  for (int i = 0; i < kSide; ++i) {
    RoadSpec column;
    for (int j = 0; j < kSide; ++j)
      column.nodes.push_back({static_cast<std::uint16_t>(j * kSide + i), 0, std::nullopt});
    l.roads.push_back(column);
  }
  for (int n = 0; n < kSide * kSide; ++n) {
    NodeInfoSpec info;
    info.roads = {{n / kSide, {}}, {kSide + n % kSide, {}}};
    l.infos.push_back(info);
    l.nodes.push_back({static_cast<std::uint16_t>(kOrigin + kStep * (n % kSide)),
                       static_cast<std::uint16_t>(kOrigin + kStep * (n / kSide)), n, -1});
  }
  return l;
}

struct DenseMap {
  testsupport::TempDir dir;
  std::string path;
  discbuilder::MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t handle = -1, road = -1;
  std::vector<MapCoord> points;

  DenseMap() {
    discbuilder::MapDiscSpec s;
    s.label.minorVersion = 2;
    s.label.title = "ROADS";
    const auto grid = discbuilder::makeSheetGrid(s.grid);
    sheet = discbuilder::gridSheetIndex(grid, s.grid, 0, 0);
    s.sheetBlocks[sheet] = discbuilder::roadSheetBlock({discbuilder::roadUnitEntry(0, denseGrid())});
    map = discbuilder::buildMapDisc(std::move(s));
    path = (dir / "roads.map").string();
    map.disc.writeMapFile(path);
    handle = terrava_open(path.c_str(), TerravaOpenMode::read);
    road = terrava_newRoadHandle(handle);
    // Positions along a diagonal through the grid, off the roads.
    for (int k = 0; k < 1000; ++k) {
      const auto n = static_cast<std::uint16_t>(kOrigin + kStep * (kSide - 1) * (k / 1000.0) + 17);
      char level = 0;
      MapCoord q;
      terrava_normalizedToMapCoord(handle, sheet, NormalCoord{n, static_cast<std::uint16_t>(n + 31)}, level,
                                   q);
      points.push_back(q);
    }
  }
};

inline DenseMap& dense() {
  static DenseMap m;
  return m;
}

}  // namespace densegrid
