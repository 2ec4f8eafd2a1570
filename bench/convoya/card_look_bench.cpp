// The look at the card in the card drive, as the presence poll makes it every three seconds (the
// card's root opened and held, the card's marker found, the card identified by its serial and its
// management files), and the look at the whole card, its tiles too, that a run's start makes. Cards
// of 1k to 64k tiles, as a folder standing in
// for a card (a folder on an ext4 disk, no serial) and as an exFAT card through FUSE, warm (what
// the last look read is in the caches) and cold (the card's file system mounted anew and its
// device's caches dropped before each look). Wall time, and the CPU time of this process (the FUSE
// driver's own is not counted: it is another process).
//
// The cards are mounted in a mount namespace of the benchmark's own (root, loop devices, mkfs.ext4,
// and mkfs.exfat with exfat-fuse for the exFAT cards); where that is missing the benchmark says so
// and skips.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "drive/card_look.h"
#include "platform/drive_table.h"
#include "platform/file_descriptor.h"
#include "testing/support/card_images.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

enum Medium : int { kFolderCard = 0, kExFatCard = 1 };
enum Cache : int { kWarm = 0, kCold = 1 };
enum Look : int { kPresencePoll = 0, kRunStart = 1 };

void put(const fs::path& file, std::size_t bytes, char fill) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(bytes, fill);
}

// A tile's path below its map folder: the level, five folders of a digit of each coordinate, and
// the last digits as the file's name; up to 100 tiles in a folder, as the converter lays them out.
fs::path tilePath(int level, int x, int y) {
  char dx[16], dy[16];
  std::snprintf(dx, sizeof dx, "%06d", x % 1000000);
  std::snprintf(dy, sizeof dy, "%06d", y % 1000000);
  std::string path = std::to_string(level);
  for (int i = 0; i < 5; ++i) path += {'/', dx[i], dy[i]};
  return path + '/' + dx[5] + dy[5] + ".MAP";
}

// A card as the program leaves it: its marker, the vendor list and one map set with its management
// files, `tiles` tiles over two levels (empty: the look reads their names and sizes only, and an
// exFAT card gives an empty file no cluster), the start position and a few search files.
void writeCard(const fs::path& card, int tiles) {
  put(card / "CARDEL.IND", 4, 'c');
  const fs::path maps = card / "POSITION/VCTMAP";
  put(maps / "VENDER.DAT", 300, 'v');
  for (const char* file : {"DATA/MAPMNG.DAT", "DATA/ICONDEF.DAT", "DATA/QUENPAL.CPT", "DATA/LEVEL3.LAY",
                           "DATA/LEVEL4.LAY", "DATA/ICON/A16.ICO", "DATA/ICON/A24.ICO"})
    put(maps / "QRVKDF2" / file, 2000, 'm');
  const int perLevel = tiles / 2;
  int side = 1;
  while (side * side < perLevel) ++side;
  for (int level : {3, 4}) {
    for (int i = 0; i < perLevel; ++i) {
      const fs::path tile = maps / "QRVKDF2" / tilePath(level, 123400 + i % side, 56700 + i / side);
      if (!fs::exists(tile.parent_path())) fs::create_directories(tile.parent_path());
      std::ofstream(tile, std::ios::binary | std::ios::trunc).close();
    }
  }
  put(card / "PALM/PROGRAMS/LMP2/LMPMAP.dat", 16, 's');
  for (int city = 1; city <= 8; ++city) put(card / "PALM/PROGRAMS/LMP2/ADDRSRCH/13" / std::to_string(city), 4000, 'a');
  for (int kind = 1; kind <= 4; ++kind) put(card / "PALM/PROGRAMS/LMP2/INSTSRCH" / std::to_string(kind) / "1", 3500, 'f');
  // Written long before it is looked at, as a card in the drive is: no file of it just written.
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::recursive_directory_iterator(card)) fs::last_write_time(entry.path(), longAgo);
}

// One card of each medium and size, made once and kept in its reader for every benchmark of it.
struct BenchCard {
  testsupport::TempDir work;
  fs::path image;
  std::unique_ptr<testsupport::CardReader> reader;
  fs::path root;  // the card's root folder: the reader's folder, or a folder on the disk in it

  // Mounts the card anew with nothing of it left in the caches: the file system's own are gone with
  // its mount, the loop device's and the image file's are dropped.
  bool remount() {
    reader->pull();
    const platform::FileDescriptor file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.valid()) ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    std::error_code ignored;
    for (const fs::directory_entry& block : fs::directory_iterator("/sys/block", ignored)) {
      const std::string name = block.path().filename().string();
      std::ifstream backing(block.path() / "loop" / "backing_file");
      std::string bound;
      if (!name.starts_with("loop") || !std::getline(backing, bound) || !fs::equivalent(bound, image, ignored))
        continue;
      const platform::FileDescriptor device(::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC));
      if (device.valid()) ::ioctl(device.get(), BLKFLSBUF, 0);
    }
    return reader->insert(image);
  }
};

BenchCard* cardFor(Medium medium, int tiles, std::string& whyNot) {
  static std::map<std::pair<int, int>, std::unique_ptr<BenchCard>> cards;
  std::unique_ptr<BenchCard>& card = cards[{medium, tiles}];
  if (card) return card.get();
  if (!testsupport::enterOwnMountNamespace(whyNot)) return nullptr;
  auto made = std::make_unique<BenchCard>();
  made->image = made->work / "card.img";
  testsupport::CardImageOptions options;
  options.fileSystem = medium == kExFatCard ? testsupport::CardFileSystem::kExFat32K
                                            : testsupport::CardFileSystem::kExt4;
  // Room for the tiles: an ext4 disk has an inode for each file, one for 16 KB of its size.
  options.megabytes = medium == kExFatCard ? 256 : 2048;
  if (!testsupport::makeCardImage(made->image, whyNot, options)) return nullptr;
  made->reader = std::make_unique<testsupport::CardReader>(made->work / "reader");
  if (!made->reader->insert(made->image)) {
    whyNot = "the card image could not be mounted (standard error says why)";
    return nullptr;
  }
  made->root = medium == kExFatCard ? made->reader->folder() : made->reader->folder() / "card";
  writeCard(made->root, tiles);
  card = std::move(made);
  return card.get();
}

void CardLook(benchmark::State& state) {
  const auto look = static_cast<Look>(state.range(0));
  const auto medium = static_cast<Medium>(state.range(1));
  const int tiles = static_cast<int>(state.range(2));
  const auto cache = static_cast<Cache>(state.range(3));
  std::string whyNot;
  BenchCard* card = cardFor(medium, tiles, whyNot);
  if (!card) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card->root.string()));
  const convoya::CardLookDepth depth =
      look == kRunStart ? convoya::CardLookDepth::kWholeCard : convoya::CardLookDepth::kManagement;
  for (auto _ : state) {
    if (cache == kCold) {
      state.PauseTiming();
      if (!card->remount()) {
        state.SkipWithError("the card could not be mounted again");
        break;
      }
      state.ResumeTiming();
    }
    const convoya::CardLook seen = convoya::LookAtCard('E', depth);
    if (!seen.card) {
      state.SkipWithError("the card could not be identified");
      break;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetLabel(std::string(look == kRunStart ? "run start" : "presence poll") + ", " +
                 (medium == kExFatCard ? "exFAT through FUSE" : "folder") + ", " +
                 (cache == kCold ? "cold" : "warm"));
}

BENCHMARK(CardLook)
    ->ArgNames({"run", "medium", "tiles", "cold"})
    ->ArgsProduct(
        {{kPresencePoll, kRunStart}, {kFolderCard, kExFatCard}, {1024, 4096, 16384, 65536}, {kWarm, kCold}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
