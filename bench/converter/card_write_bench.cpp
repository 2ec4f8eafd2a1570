// Tiles written through the card file set against plain writes of the same files to the same
// kind of folder tree: what the card layer adds (drive path resolution, temporary name and
// rename, folder bookkeeping, and the two syncs of the batch the converter writes its tiles in)
// should stay small beside the file system's own cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
#include "platform/drive_table.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tile {
  int level;
  std::int32_t x, y;
  std::vector<std::uint8_t> bytes;
};

// Tiles of two levels over a square of sheets, 1 to 16 KB each, as a converted map lays them out:
// up to a hundred tiles per leaf folder.
std::vector<Tile> makeTiles() {
  std::vector<Tile> tiles;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> size(1024, 16384);
  for (int level : {3, 4}) {
    const std::int32_t side = level == 3 ? 30 : 40;
    for (std::int32_t x = 0; x < side; ++x) {
      for (std::int32_t y = 0; y < side; ++y) {
        tiles.push_back({level, 123400 + x, 56700 + y, std::vector<std::uint8_t>(size(random), 0x5A)});
      }
    }
  }
  return tiles;
}

const std::vector<Tile>& tiles() {
  static const std::vector<Tile> all = makeTiles();
  return all;
}

std::int64_t totalBytes() {
  std::int64_t total = 0;
  for (const Tile& tile : tiles()) total += static_cast<std::int64_t>(tile.bytes.size());
  return total;
}

class BenchTile : public tilewright::TileContent {
 public:
  explicit BenchTile(const Tile& tile) : tile_(tile) {}
  std::int32_t TileX() const override { return tile_.x; }
  std::int32_t TileY() const override { return tile_.y; }
  void Serialise(tilewright::CardOutput& out) const override {
    out.PutBytes(tile_.bytes.data(), tile_.bytes.size());
  }

 private:
  const Tile& tile_;
};

// Writes every tile with open, write and close, making each folder the first time it is needed.
void writeRaw(const fs::path& card) {
  const fs::path directory = card / "POSITION" / "VCTMAP" / "QRVKDF2";
  for (const Tile& tile : tiles()) {
    std::string relative = tilewright::TileRelativePath(tile.level, tile.x, tile.y);
    for (char& c : relative) c = c == '\\' ? '/' : c;
    const fs::path path = directory / relative;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      fs::create_directories(path.parent_path());
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0 ||
        ::write(fd, tile.bytes.data(), tile.bytes.size()) != static_cast<ssize_t>(tile.bytes.size()))
      throw std::runtime_error("raw write failed");
    ::close(fd);
  }
}

void writeThroughCardFileSet() {
  tilewright::CardFileSet set;
  set.SetRoot("E:\\POSITION\\VCTMAP\\");
  set.ReadVendors();
  set.SelectVendor(set.vendors.Append("QRVKDF2"));
  set.OpenBatch();
  for (const Tile& tile : tiles()) {
    set.SetCurrentLevel(tile.level);
    BenchTile content(tile);
    set.WriteTile(content);
  }
  set.CommitBatch();
}

double secondsOf(const Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration writes all tiles both ways into fresh folders; the time reported is the card file
// set's, with the raw write's speed and the ratio beside it.
void CardFileSetTilesVersusRawWrites(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path rawCard = dir / "raw";
  const fs::path card = dir / "card";
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
  double rawSeconds = 0;
  double setSeconds = 0;
  bool rawFirst = true;
  for (auto _ : state) {
    fs::remove_all(rawCard);
    fs::remove_all(card);
    fs::create_directories(rawCard);
    fs::create_directories(card);
    // Each side starts with no writeback of the other pending, and they take turns going first.
    const auto timed = [](const auto& write) {
      ::sync();
      const auto start = Clock::now();
      write();
      return secondsOf(start);
    };
    double raw = 0;
    double set = 0;
    if (rawFirst) raw = timed([&] { writeRaw(rawCard); });
    set = timed([] { writeThroughCardFileSet(); });
    if (!rawFirst) raw = timed([&] { writeRaw(rawCard); });
    rawFirst = !rawFirst;

    rawSeconds += raw;
    setSeconds += set;
    state.SetIterationTime(set);
  }
  const double bytes = static_cast<double>(totalBytes()) * static_cast<double>(state.iterations());
  state.counters["tiles"] = static_cast<double>(tiles().size());
  state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
  state.counters["set_MBps"] = bytes / setSeconds / 1e6;
  state.counters["set_over_raw_time"] = setSeconds / rawSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  platform::setCurrentDrives(platform::DriveTable());
}
BENCHMARK(CardFileSetTilesVersusRawWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
