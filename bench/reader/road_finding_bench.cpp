// Nearest-road finding on a dense road network (a 60 x 60 grid of junctions, about 120 of them
// in every search square), against the raw read of the same road layer from the map file and
// the plain nearest-node scan of its node table in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dense_road_map.h"
#include "terrava/terrava.h"

namespace {

using namespace densegrid;

void NearestRoad(benchmark::State& state) {
  DenseMap& m = dense();
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(findNearestRoad(m, k));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NearestRoad);

// The nearest node of the unit by a plain scan of its whole node table.
void NearestNodeScan(benchmark::State& state) {
  DenseMap& m = dense();
  std::size_t k = 0;
  for (auto _ : state) {
    NodeRec* node = nullptr;
    benchmark::DoNotOptimize(terrava_getRoads(m.handle, 0, 1, m.points[k++ % m.points.size()], &node));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NearestNodeScan);

// The raw read of the unit's road data, the measure the road calls are set against.
void RawRoadDataRead(benchmark::State& state) { readRawRoadData(state); }
BENCHMARK(RawRoadDataRead);

// The tracker over a long simulated drive through the grid: rows driven east and west in turn,
// one report a second at 36 km/h; the figure is position reports per second.
struct Drive {
  std::vector<MapCoord> positions;
  std::vector<long> headings;
};

Drive& longDrive() {
  static Drive d = [] {
    DenseMap& m = dense();
    Drive out;
    constexpr int kPerStep = 7;  // about 10 m apart
    auto add = [&](double nx, double ny, long heading) {
      char level = 0;
      MapCoord q;
      terrava_normalizedToMapCoord(
          m.handle, m.sheet, NormalCoord{static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)},
          level, q);
      out.positions.push_back(q);
      out.headings.push_back(heading);
    };
    for (int row = 5; row < kSide - 5; ++row) {
      const bool east = row % 2 == 1;
      const double y = kOrigin + kStep * row;
      for (int s = 0; s < (kSide - 1) * kPerStep; ++s) {
        const double f = static_cast<double>(s) / kPerStep;
        add(kOrigin + kStep * (east ? f : kSide - 1 - f), y, east ? 1L << 30 : 3L << 30);
      }
      const double x = kOrigin + kStep * (east ? kSide - 1 : 0);
      for (int s = 0; s < kPerStep; ++s) add(x, y + kStep * static_cast<double>(s) / kPerStep, 0);
    }
    return out;
  }();
  return d;
}

void TrackerDrive(benchmark::State& state) {
  DenseMap& m = dense();
  Drive& d = longDrive();
  std::size_t k = 0;
  unsigned long time = 0;
  std::int64_t matched = 0;
  for (auto _ : state) {
    MapCoord point;
    NodeDataRec* nodeData = nullptr;
    RoadRec::RoadLinkDirection direction;
    RoadRec* road = nullptr;
    matched += terrava_findRoad(m.road, d.positions[k], d.headings[k], 36000.0f, ++time, point, nodeData,
                                direction, road);
    if (++k == d.positions.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["matched"] = static_cast<double>(matched) / static_cast<double>(state.iterations());
}
BENCHMARK(TrackerDrive);

}  // namespace
