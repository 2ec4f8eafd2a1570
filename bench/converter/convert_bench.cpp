// Converting reserved sheets of a disc and writing their tiles to a card folder, against the raw
// read of the same map file in the same run: the converter should keep up with a DVD drive
// (about 10 MB/s at 8x) with room to spare. Bytes counted are the map file's. The syncs the
// write asks the card's file system for are counted too: on a card in a reader each costs far
// more than here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "terrava/disc_streams.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/temp_dir.h"
#include "tilewright/tilewright.h"

namespace {

// A disc of 16 x 16 second meshes, each cut 2 x 2 into detail sheets, every sheet with units.
struct BenchDisc {
  testsupport::TempDir dir;
  std::string path;
  std::int64_t bytes = 0;
  std::vector<std::uint16_t> level0;

  BenchDisc() {
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.label.text1 = "  Bench area\n";
    recipe.label.shortText1 = "01/04/01";
    recipe.label.shortText2 = "2003/10/15";
    recipe.grid.topLevel = 2;
    recipe.grid.split = 4;
    recipe.grid.sheetWidth = 4500;
    recipe.grid.sheetHeight = 3000;
    recipe.grid.detailSplit = 2;
    recipe.dpat2 = discbuilder::sampleDpat2WithSymbols(recipe.grid.topLevel);
    const std::vector<discbuilder::SheetSpec> sheets = discbuilder::makeSheetGrid(recipe.grid);
    for (std::uint16_t i = 1; i < sheets.size(); ++i)
      recipe.sheetBlocks[i] = discbuilder::sampleSheetBlock(i);
    discbuilder::MapDisc map = discbuilder::buildMapDisc(recipe);
    for (const discbuilder::SheetSpec& s : map.sheets)
      if (s.level == 0) level0.push_back(static_cast<std::uint16_t>(&s - map.sheets.data()));
    path = (dir / "Terrava.map").string();
    map.disc.writeMapFile(path);
    bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
};

BenchDisc& benchDisc() {
  static BenchDisc disc;
  return disc;
}

class EndWaiter : public MapManageProgressReportee {
 public:
  void ReportProgress(std::uint8_t percent, std::int32_t code) override {
    if (percent != 100) return;
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    ended_ = true;
    signal_.notify_all();
  }
  std::int32_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    signal_.wait(lock, [this] { return ended_; });
    ended_ = false;
    return code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool ended_ = false;
  std::int32_t code_ = 0;
};

void ConvertAndWriteAllSheets(benchmark::State& state) {
  BenchDisc& disc = benchDisc();
  const std::int16_t handle = terrava_open(disc.path.c_str(), TerravaOpenMode::read);
  std::unique_ptr<TerravaObjectByteStream> stream(terrava_newBOBS(handle));
  EndWaiter waiter;
  std::size_t syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      testsupport::TempDir card;
      platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.path().string()));
      KDF2MapManager* manager = KDF2MapManager::Create(stream.get());
      if (!manager) {
        state.SkipWithError("the converter refused the disc");
        break;
      }
      manager->SelectCardelDrive('E');
      manager->SelectKDF2Directory("QRVKDF2");
      manager->SetProgressReportee(&waiter);
      manager->SpecifyTerravaMeshTilingExponent(0);
      for (std::uint16_t sheet : disc.level0)
        manager->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(sheet), 0, 0);
      std::int32_t code = -1;
      {
        testsupport::ScopedFileSystemJournal journal;
        state.ResumeTiming();
        if (manager->StartCopyAndDeleteMap()) code = waiter.Wait();
        state.PauseTiming();
        for (const std::string& entry : journal.entries()) syncs += entry.rfind("flush", 0) == 0 ? 1 : 0;
      }
      manager->Destroy();
      if (code != 0) state.SkipWithError("the write failed");
    }  // the card's files go while the clock stands: removing them is no part of the write
    state.ResumeTiming();
  }
  stream.reset();
  terrava_close(handle);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * disc.bytes);
  const double passes = static_cast<double>(state.iterations());
  state.counters["syncs_per_pass"] = static_cast<double>(syncs) / passes;
  state.counters["syncs_per_sheet"] =
      static_cast<double>(syncs) / passes / static_cast<double>(disc.level0.size());
}
BENCHMARK(ConvertAndWriteAllSheets)->Unit(benchmark::kMillisecond)->UseRealTime();

void RawReadOfTheSameMap(benchmark::State& state) {
  BenchDisc& disc = benchDisc();
  const int fd = ::open(disc.path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(64 * 2048);
  for (auto _ : state) {
    std::int64_t at = 0;
    while (at < disc.bytes) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
      if (n <= 0) break;
      at += n;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * disc.bytes);
}
BENCHMARK(RawReadOfTheSameMap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
