// Stowell's install of a batch of handheld files against plain writes of the same files, synced
// once: what the install adds (the hold of the card, temporary names and renames, its two syncs
// for the whole batch) should stay small beside the file system's own cost. The same files
// copied each on its own, with the two syncs of a lone replacing file, show what a sync per file
// would cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_copy.h"
#include "install_list.h"
#include "platform/drive_table.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 120;
constexpr const char* kDestination = "E:\\PALM\\PROGRAMS\\CLFILES";

class YesPrompter : public stowell::Prompter {
 public:
  void message(const std::string&, stowell::Icon) override {}
  stowell::Answer askYesNo(const std::string&) override { return stowell::Answer::kYes; }
};

class NoDriveUi : public stowell::CardDriveUi {
 public:
  void showMessage(int) override {}
  std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
};

// Handheld databases of 4 to 64 KB, as an install of an application with its data brings.
std::vector<fs::path> makeSources(const fs::path& folder) {
  fs::create_directories(folder);
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> size(4 << 10, 64 << 10);
  std::vector<fs::path> sources;
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes(size(random), 'd');
    bytes.replace(64, 4, "dict");
    sources.push_back(folder / ("DB" + std::to_string(i) + ".pdb"));
    std::ofstream(sources.back(), std::ios::binary) << bytes;
  }
  return sources;
}

std::int64_t totalBytes(const std::vector<fs::path>& sources) {
  std::int64_t total = 0;
  for (const fs::path& source : sources) total += static_cast<std::int64_t>(fs::file_size(source));
  return total;
}

// Reads each file and writes it under its name with open, write and close, then one syncfs.
void writeRaw(const std::vector<fs::path>& sources, const fs::path& folder) {
  std::vector<char> buffer;
  for (const fs::path& source : sources) {
    std::ifstream in(source, std::ios::binary);
    buffer.assign(std::istreambuf_iterator<char>(in), {});
    const fs::path target = folder / source.filename();
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
      throw std::runtime_error("raw write failed");
    ::close(fd);
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) throw std::runtime_error("raw sync failed");
  ::close(fd);
}

// Each file copied on its own, as one replacing file with its own syncs.
void copyEachAlone(const std::vector<fs::path>& sources) {
  for (const fs::path& source : sources) {
    const stowell::CopyResult result =
        stowell::copyToCard(source, stowell::cardTargetFor(kDestination, source.filename().string()));
    if (result.outcome != stowell::CopyOutcome::kCopied) throw std::runtime_error("copy failed");
  }
}

double secondsOf(const Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration writes the files all three ways into fresh folders, taking turns at going first;
// the time reported is the install's, with the raw write's speed and the ratios beside it.
void InstallVersusRawWrites(benchmark::State& state) {
  testsupport::TempDir dir;
  const testsupport::ScopedEnv ini("ORLIQUE_WININI", (dir / "win.ini").string());
  const std::vector<fs::path> sources = makeSources(dir / "src");
  const fs::path rawFolder = dir / "raw";
  const fs::path card = dir / "card";
  const fs::path clfiles = card / "PALM" / "PROGRAMS" / "CLFILES";
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
  stowell::CAssocTable table;
  NoDriveUi driveUi;
  stowell::CardDriveFinder drives(driveUi, [] { return std::vector<std::string>{"E:"}; });
  YesPrompter prompter;

  double rawSeconds = 0, installSeconds = 0, aloneSeconds = 0;
  int turn = 0;
  for (auto _ : state) {
    const auto fresh = [&] {
      fs::remove_all(rawFolder);
      fs::remove_all(card);
      fs::create_directories(rawFolder);
      fs::create_directories(clfiles);
      ::sync();
    };
    const auto timed = [&](const auto& write) {
      fresh();
      const auto start = Clock::now();
      write();
      return secondsOf(start);
    };
    const auto raw = [&] { rawSeconds += timed([&] { writeRaw(sources, rawFolder); }); };
    const auto install = [&] {
      fresh();
      stowell::InstallList list(table, drives, prompter);
      for (const fs::path& source : sources) list.AddInstallFile(source.string());
      const auto start = Clock::now();
      if (list.InstallFiles() != sources.size()) throw std::runtime_error("install failed");
      const double seconds = secondsOf(start);
      installSeconds += seconds;
      state.SetIterationTime(seconds);
    };
    const auto alone = [&] { aloneSeconds += timed([&] { copyEachAlone(sources); }); };
    switch (turn++ % 3) {
      case 0: raw(), install(), alone(); break;
      case 1: install(), alone(), raw(); break;
      default: alone(), raw(), install(); break;
    }
  }
  const double bytes = static_cast<double>(totalBytes(sources)) * static_cast<double>(state.iterations());
  state.counters["files"] = kFiles;
  state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
  state.counters["install_over_raw_time"] = installSeconds / rawSeconds;
  state.counters["each_alone_over_raw_time"] = aloneSeconds / rawSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  platform::setCurrentDrives(platform::DriveTable());
}
BENCHMARK(InstallVersusRawWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
