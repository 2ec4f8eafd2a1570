// Nearest-road calls on one road handle in ten rounds of 10,000 (100,000 calls): the cost per
// call of each round and the handle's unit references after it, beside the raw read of the same
// road layer from the map file in the same run. A handle that keeps one reference per unit it
// uses shows the same cost and count in every round. It reads the road handle's references, so
// it links the reader's core (and its private headers).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dense_road_map.h"
#include "roads/road_handle_table.h"
#include "terrava/terrava.h"

namespace {

using namespace densegrid;

double unitReferences(std::int16_t roadHandle) {
  const auto& table = terrava::detail::RoadHandleTable::instance().checked(roadHandle, "bench");
  double n = 0;
  for (const auto* ref = table.unitRefs.head; ref; ref = ref->next) ++n;
  return n;
}

void NearestRoadRound(benchmark::State& state) {
  DenseMap& m = dense();
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(findNearestRoad(m, k));
  state.counters["unit_refs"] = unitReferences(m.road);
}
BENCHMARK(NearestRoadRound)->Iterations(10000)->Repetitions(10)->Unit(benchmark::kMicrosecond);

// The raw read of the unit's road data, the measure the road calls are set against.
void RawRoadDataRead(benchmark::State& state) { readRawRoadData(state); }
BENCHMARK(RawRoadDataRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
