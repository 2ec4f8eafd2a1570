// Converting reserved sheets of a disc and writing their tiles to a card folder, against the raw
// read of the same map file in the same run: the converter should keep up with a DVD drive
// (about 10 MB/s at 8x) with room to spare. Bytes counted are the map file's. The syncs the
// write asks the card's file system for are counted too: on a card in a reader each costs far
// more than here.
//
// The write is measured three times: with its card on the system disk (a temporary folder), on a
// file system of its own, as a card is, and in memory (a folder in /dev/shm), which the file
// system of its own is held against: what the card layer adds shows in the gap between the two.
// On a shared machine the system disk's syncs also write every other job's unwritten data, which
// makes the first figure vary with the load; the second pays for the write's own data alone. The
// file system of its own is the folder the environment variable ORLIQUE_BENCH_CARD names or, for
// root, a loop-mounted image made for the run (FAT where the kernel and tools allow it, else
// ext4); without either its benchmark is skipped. The image lies in shared memory where there is
// room: an image on the system disk would pass each of the card's syncs on to the disk's own,
// load and all.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;

int runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file system of the benchmark's own for its card (see the top of this file).
class OwnFileSystem {
 public:
  OwnFileSystem() {
    if (const char* given = std::getenv("ORLIQUE_BENCH_CARD"); given && *given) {
      folder_ = given;
      kind_ = "ORLIQUE_BENCH_CARD";
      return;
    }
    if (::geteuid() != 0) {
      why_ = "no file system of its own: set ORLIQUE_BENCH_CARD, or run as root for a loop mount";
      return;
    }
    const fs::path shared = "/dev/shm";
    const fs::path image = (::access(shared.c_str(), W_OK) == 0 ? shared : dir_.path()) /
                           ("orlique-bench-card-" + std::to_string(::getpid()) + ".img");
    const fs::path mountPoint = dir_ / "card";
    fs::create_directories(mountPoint);
    const std::pair<const char*, const char*> makers[] = {{"mkfs.vfat -F 32", "FAT32 image"},
                                                          {"mkfs.ext4 -q -F", "ext4 image"}};
    for (const auto& [make, kind] : makers) {
      fs::remove(image);
      if (runQuietly("truncate -s 1G " + image.string()) != 0 ||
          runQuietly(std::string(make) + " " + image.string()) != 0 ||
          runQuietly("mount -o loop " + image.string() + " " + mountPoint.string()) != 0)
        continue;
      mounted_ = mountPoint;
      image_ = image;
      folder_ = mountPoint;
      kind_ = kind;
      return;
    }
    fs::remove(image);
    why_ = "the loop mount of an image failed";
  }
  ~OwnFileSystem() {
    if (!mounted_.empty()) runQuietly("umount " + mounted_.string());
    std::error_code ignored;
    if (!image_.empty()) fs::remove(image_, ignored);
  }
  OwnFileSystem(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(const OwnFileSystem&) = delete;

  const fs::path& folder() const { return folder_; }  // empty when there is none
  const std::string& kind() const { return kind_; }
  const std::string& why() const { return why_; }

 private:
  testsupport::TempDir dir_;
  fs::path mounted_;
  fs::path image_;
  fs::path folder_;
  std::string kind_;
  std::string why_;
};

OwnFileSystem& ownFileSystem() {
  static OwnFileSystem own;
  return own;
}

// A fresh, empty card folder for one pass, removed with what the pass wrote when it goes.
class CardFolder {
 public:
  explicit CardFolder(const fs::path& in) : path_(in / ("orlique-bench-card-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~CardFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  CardFolder(const CardFolder&) = delete;
  CardFolder& operator=(const CardFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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

// A converter on the card folder `card` (drive E), every level-0 sheet of the disc reserved; none
// when the converter refuses the disc.
KDF2MapManager* converterWithEverySheet(TerravaObjectByteStream& stream, const BenchDisc& disc, EndWaiter& waiter,
                                        const fs::path& card) {
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
  KDF2MapManager* manager = KDF2MapManager::Create(&stream);
  if (!manager) return nullptr;
  manager->SelectCardelDrive('E');
  manager->SelectKDF2Directory("QRVKDF2");
  manager->SetProgressReportee(&waiter);
  manager->SpecifyTerravaMeshTilingExponent(0);
  for (std::uint16_t sheet : disc.level0) manager->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(sheet), 0, 0);
  return manager;
}

// Runs the write the converter has reserved with the clock going, and adds the syncs it made.
std::int32_t timedWrite(benchmark::State& state, KDF2MapManager& manager, EndWaiter& waiter, std::size_t& syncs) {
  testsupport::ScopedFileSystemJournal journal;
  state.ResumeTiming();
  const std::int32_t code = manager.StartCopyAndDeleteMap() ? waiter.Wait() : -1;
  state.PauseTiming();
  for (const std::string& entry : journal.entries()) syncs += entry.rfind("flush", 0) == 0 ? 1 : 0;
  return code;
}

void countSyncs(benchmark::State& state, std::size_t syncs, std::size_t sheets) {
  const double passes = static_cast<double>(state.iterations());
  state.counters["syncs_per_pass"] = static_cast<double>(syncs) / passes;
  state.counters["syncs_per_sheet"] = static_cast<double>(syncs) / passes / static_cast<double>(sheets);
}

using CardBench = void (*)(benchmark::State&, const fs::path& cardPlace);

// `bench` with its card on the system disk, on a file system of its own, or in memory.
void onTheSystemDisk(benchmark::State& state, CardBench bench) {
  const testsupport::TempDir place;
  state.SetLabel("system disk");
  bench(state, place.path());
}

void onAFileSystemOfItsOwn(benchmark::State& state, CardBench bench) {
  const OwnFileSystem& own = ownFileSystem();
  if (own.folder().empty()) {
    state.SkipWithError(own.why().c_str());
    for (auto _ : state) {
    }
    return;
  }
  state.SetLabel(own.kind());
  bench(state, own.folder());
}

void inMemory(benchmark::State& state, CardBench bench) {
  const fs::path shared = "/dev/shm";
  if (::access(shared.c_str(), W_OK) != 0) {
    state.SkipWithError("no /dev/shm to write in");
    for (auto _ : state) {
    }
    return;
  }
  state.SetLabel("tmpfs");
  bench(state, shared);
}

// Each pass, with the clock stopped, on a fresh card folder in `cardPlace` and a converter with
// every level-0 sheet of the disc reserved: `pass` times what it measures (timedWrite) and gives
// the converter's result; the card's files go while the clock stands. The syncs the timed writes
// made are counted per pass and per sheet of `sheetsPerPass`.
template <class Pass>
void eachPassOnAFreshCard(benchmark::State& state, const fs::path& cardPlace, std::size_t sheetsPerPass, Pass pass) {
  BenchDisc& disc = benchDisc();
  const std::int16_t handle = terrava_open(disc.path.c_str(), TerravaOpenMode::read);
  std::unique_ptr<TerravaObjectByteStream> stream(terrava_newBOBS(handle));
  EndWaiter waiter;
  std::size_t syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      CardFolder card(cardPlace);
      KDF2MapManager* manager = converterWithEverySheet(*stream, disc, waiter, card.path());
      if (!manager) {
        state.SkipWithError("the converter refused the disc");
        break;
      }
      const std::int32_t code = pass(*manager, waiter, syncs);
      manager->Destroy();
      if (code != 0) state.SkipWithError("a write failed");
    }
    state.ResumeTiming();
  }
  stream.reset();
  terrava_close(handle);
  countSyncs(state, syncs, sheetsPerPass);
}

void ConvertAndWriteAllSheets(benchmark::State& state, const fs::path& cardPlace) {
  const BenchDisc& disc = benchDisc();
  eachPassOnAFreshCard(state, cardPlace, disc.level0.size(),
                       [&](KDF2MapManager& manager, EndWaiter& waiter, std::size_t& syncs) {
                         return timedWrite(state, manager, waiter, syncs);
                       });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * disc.bytes);
}

void OnTheSystemDisk(benchmark::State& state) { onTheSystemDisk(state, ConvertAndWriteAllSheets); }
BENCHMARK(OnTheSystemDisk)
    ->Name("ConvertAndWriteAllSheets/system_disk")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void OnAFileSystemOfItsOwn(benchmark::State& state) { onAFileSystemOfItsOwn(state, ConvertAndWriteAllSheets); }
BENCHMARK(OnAFileSystemOfItsOwn)
    ->Name("ConvertAndWriteAllSheets/own_file_system")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void InMemory(benchmark::State& state) { inMemory(state, ConvertAndWriteAllSheets); }
BENCHMARK(InMemory)->Name("ConvertAndWriteAllSheets/memory")->Unit(benchmark::kMillisecond)->UseRealTime();

// Giving back every second sheet of a card that holds them all: the write that takes tiles off the
// card (its map files put in place again as its commit, the tiles taken off after it). The first
// write of every sheet is made with the clock stopped; syncs are counted per sheet given back.
void GiveBackHalfTheSheets(benchmark::State& state, const fs::path& cardPlace) {
  const BenchDisc& disc = benchDisc();
  eachPassOnAFreshCard(state, cardPlace, disc.level0.size() / 2,
                       [&](KDF2MapManager& manager, EndWaiter& waiter, std::size_t& syncs) {
                         const std::int32_t code = manager.StartCopyAndDeleteMap() ? waiter.Wait() : -1;
                         if (code != 0) return code;
                         for (std::size_t i = 0; i < disc.level0.size(); i += 2)
                           manager.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(disc.level0[i]), 0, 0);
                         return timedWrite(state, manager, waiter, syncs);
                       });
}

void GiveBackInMemory(benchmark::State& state) { inMemory(state, GiveBackHalfTheSheets); }
BENCHMARK(GiveBackInMemory)->Name("GiveBackHalfTheSheets/memory")->Unit(benchmark::kMillisecond)->UseRealTime();

void GiveBackOnAFileSystemOfItsOwn(benchmark::State& state) { onAFileSystemOfItsOwn(state, GiveBackHalfTheSheets); }
BENCHMARK(GiveBackOnAFileSystemOfItsOwn)
    ->Name("GiveBackHalfTheSheets/own_file_system")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
