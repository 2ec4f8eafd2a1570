#pragma once
// A dense road network for the road benchmarks: a 60 x 60 grid of junctions in one unit, about
// 120 of them in every search square, written to a map file and opened with one road handle, and
// 1000 positions along a diagonal through the grid, off the roads.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

inline discbuilder::RoadLayerPlan denseGrid() { return discbuilder::junctionGrid(kSide, kStep, kOrigin, 0x10u); }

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

// One nearest-road call at the next of the diagonal's positions.
inline int findNearestRoad(DenseMap& m, std::size_t& next) {
  MapCoord point;
  NodeDataRec* nodeData = nullptr;
  RoadRec::RoadLinkDirection direction;
  RoadRec* road = nullptr;
  return terrava_findRoad(m.road, m.points[next++ % m.points.size()], 1, 1L << 30, point, nodeData, direction,
                          road);
}

// The raw read of the unit's road data: the whole group section from the file.
inline void readRawRoadData(benchmark::State& state) {
  DenseMap& m = dense();
  const auto& section = m.map.sheetBlocks.at(m.sheet).groups.at(2);
  const int fd = ::open(m.path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(section.byteCount);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(section.byteAddress())));
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffer.size()));
}

}  // namespace densegrid
