// The converter's allocation pattern: many small objects of one size built while a tile is
// converted, then all dropped at once. The fixed pool against the global operator new.

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

#include "tulbase/block_allocator.h"
#include "tulbase/fixed_block_allocator.h"

namespace {

constexpr unsigned kObjectBytes = 48;  // a drawing primitive of a few points
constexpr unsigned kPerChunk = 4096;

void touch(void* block) {
  std::memset(block, 0x5A, kObjectBytes);
  benchmark::DoNotOptimize(block);
}

// A fresh pool per round: chunks come from the heap each time and go back with clear().
void BM_PoolAllocThenClear(benchmark::State& state) {
  auto const count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    tul::fixed_block_allocator pool(kObjectBytes, kPerChunk, tul::default_ba());
    for (std::size_t i = 0; i < count; ++i) touch(pool.alloc(kObjectBytes, false));
    pool.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// A long-lived pool, as the converter's process-wide pools are: after the first round every
// block comes from the free list.
void BM_PoolAllocThenFreeEach(benchmark::State& state) {
  auto const count = static_cast<std::size_t>(state.range(0));
  tul::fixed_block_allocator pool(kObjectBytes, kPerChunk, tul::default_ba());
  std::vector<void*> blocks(count);
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      blocks[i] = pool.alloc(kObjectBytes, false);
      touch(blocks[i]);
    }
    for (void* block : blocks) pool.free(block);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_OperatorNewThenDeleteEach(benchmark::State& state) {
  auto const count = static_cast<std::size_t>(state.range(0));
  std::vector<void*> blocks(count);
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      blocks[i] = ::operator new(kObjectBytes);
      touch(blocks[i]);
    }
    for (void* block : blocks) ::operator delete(block);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

BENCHMARK(BM_PoolAllocThenClear)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PoolAllocThenFreeEach)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_OperatorNewThenDeleteEach)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
