// Reading every unit of a synthetic map through the reader (load, decode of every layer kind,
// cache accounting) against plain positioned reads of the same units' sectors from the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "terrava/terrava.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"
#include "testing/support/temp_dir.h"

namespace {

constexpr std::uint32_t kSector = 2048;

struct UnitRange {
  std::uint16_t sheet;
  TerravaViewSet viewSet;
  std::uint16_t code;
  std::uint64_t fileOffset;  // of the unit's first byte in the map file
  std::uint32_t bytes;       // the unit and its extension
};

class UnitMap {
 public:
  UnitMap() {
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.grid.split = 3;  // 81 level-0 sheets
    const auto grid = discbuilder::makeSheetGrid(recipe.grid);
    for (int column = 0; column < 9; ++column) {
      for (int row = 0; row < 9; ++row) {
        const auto index = discbuilder::gridSheetIndex(grid, recipe.grid, column, row);
        recipe.sheetBlocks[index] = discbuilder::sampleSheetBlock(column * 9 + row);
      }
    }
    const discbuilder::MapDisc map = discbuilder::buildMapDisc(recipe);
    path = (dir / "Units.map").string();
    map.disc.writeMapFile(path);
    for (const auto& [sheet, layout] : map.sheetBlocks) {
      for (std::size_t g = 0; g < layout.units.size(); ++g) {
        const auto& block = recipe.sheetBlocks.at(sheet);
        for (std::size_t k = 0; k < layout.units[g].size(); ++k) {
          const auto& u = layout.units[g][k];
          units.push_back({sheet, static_cast<TerravaViewSet>(10 + g), block.groups[g][k].code,
                           (std::uint64_t{layout.groups[g].firstSector} - 16) * kSector + u.offset,
                           u.size + u.extensionBytes});
          unitBytes += units.back().bytes;
        }
      }
    }
  }

  testsupport::TempDir dir;
  std::string path;
  std::vector<UnitRange> units;
  std::uint64_t unitBytes = 0;
};

UnitMap& unitMap() {
  static UnitMap map;
  return map;
}

class PaletteContext : public TerravaDeviceContext {
 public:
  int bitsPerPixel() const override { return 8; }
};

void report(benchmark::State& state, std::uint64_t units, std::uint64_t bytes) {
  state.counters["units/s"] = benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Every unit read and decoded with all its layers, the cache emptied after each pass so that
// every pass reads from the disc again.
void ReadEveryUnit(benchmark::State& state) {
  UnitMap& map = unitMap();
  const std::int16_t h = terrava_open(map.path.c_str(), TerravaOpenMode::read);
  const std::int16_t w = terrava_defineWindow(h, {0, 0, 1000, 1000});
  terrava_selectLevel(w, 0, 10);
  std::vector<std::uint8_t> selection(discbuilder::kSampleLayerCount, 1);
  selection[discbuilder::kSampleOptionSymbols] = 2;
  terrava_selectLayer(w, static_cast<std::uint8_t>(selection.size()), selection.data());
  PaletteContext dc;
  terrava_setDCForCLUTImage(w, &dc, 0);
  std::vector<std::uint8_t> buffer(4096);
  std::uint64_t units = 0;
  for (auto _ : state) {
    for (const UnitRange& u : map.units) {
      char level;
      benchmark::DoNotOptimize(terrava_readSingleObject(
          w, u.sheet, u.viewSet, UnitCode(u.code), 0, 0, 0, level, static_cast<std::uint32_t>(buffer.size()),
          reinterpret_cast<TerravaSingleObject*>(buffer.data())));
    }
    terrava_setCacheState(h, 0, 0, 1);
    units += map.units.size();
  }
  terrava_close(h);
  report(state, units, units / map.units.size() * map.unitBytes);
}
BENCHMARK(ReadEveryUnit)->Unit(benchmark::kMillisecond);

// The same units' whole sectors read with pread, as the stream loads them.
void RawUnitSectors(benchmark::State& state) {
  UnitMap& map = unitMap();
  const int fd = ::open(map.path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t units = 0;
  for (auto _ : state) {
    for (const UnitRange& u : map.units) {
      const std::uint64_t from = u.fileOffset & ~std::uint64_t{kSector - 1};
      const std::uint64_t to = (u.fileOffset + u.bytes + kSector - 1) & ~std::uint64_t{kSector - 1};
      benchmark::DoNotOptimize(::pread(fd, buffer.data(), to - from, static_cast<off_t>(from)));
    }
    units += map.units.size();
  }
  ::close(fd);
  report(state, units, units / map.units.size() * map.unitBytes);
}
BENCHMARK(RawUnitSectors)->Unit(benchmark::kMillisecond);

}  // namespace
