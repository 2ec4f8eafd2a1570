// A batch's flush reaches the device of every file system its files lie on: the whole file system
// is written in one go (syncfs), and then one of the batch's own files or folders there is synced
// (fsync), because a file system without a sync operation of its own (FAT, exFAT) writes its
// pages for syncfs but sends the device no cache flush, which an fsync of one of its files does.
//
// The test sees the system calls by defining syncfs and fsync in this executable, which the
// platform's code then calls; each records what it was given and calls the C library's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

struct SyncCall {
  bool wholeFileSystem;  // syncfs rather than fsync
  dev_t device;
  ino_t inode;
};

std::mutex& callsMutex() {
  static std::mutex mutex;
  return mutex;
}
bool recording = false;
std::vector<SyncCall>& calls() {
  static std::vector<SyncCall> all;
  return all;
}

void record(bool wholeFileSystem, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  std::lock_guard lock(callsMutex());
  if (recording) calls().push_back({wholeFileSystem, info.st_dev, info.st_ino});
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int syncfs(int fd) {
  record(true, fd);
  static const auto next = real<int (*)(int)>("syncfs");
  return next(fd);
}

extern "C" int fsync(int fd) {
  record(false, fd);
  static const auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

namespace {

namespace fs = std::filesystem;

struct Recording {
  Recording() {
    std::lock_guard lock(callsMutex());
    calls().clear();
    recording = true;
  }
  ~Recording() {
    std::lock_guard lock(callsMutex());
    recording = false;
  }
  std::vector<SyncCall> Calls() const {
    std::lock_guard lock(callsMutex());
    return calls();
  }
};

struct stat statOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

void makeFile(const fs::path& path) { std::ofstream(path) << "bytes"; }

// Each device of `paths` got a syncfs and, after it, an fsync of one of `paths` on that device.
void expectEachDeviceReached(const std::vector<fs::path>& paths, const std::vector<SyncCall>& made) {
  std::vector<struct stat> infos;
  for (const fs::path& path : paths) infos.push_back(statOf(path));
  for (const struct stat& info : infos) {
    SCOPED_TRACE("device " + std::to_string(info.st_dev));
    std::size_t synced = made.size();
    for (std::size_t i = 0; i < made.size() && synced == made.size(); ++i)
      if (made[i].wholeFileSystem && made[i].device == info.st_dev) synced = i;
    ASSERT_LT(synced, made.size()) << "the file system was not synced";
    bool flushed = false;
    for (std::size_t i = synced + 1; i < made.size(); ++i) {
      if (made[i].wholeFileSystem || made[i].device != info.st_dev) continue;
      for (const struct stat& own : infos)
        flushed |= own.st_dev == info.st_dev && own.st_ino == made[i].inode;
    }
    EXPECT_TRUE(flushed) << "no file or folder of the batch was synced after the file system";
  }
}

TEST(HostFlushTogether, EachFileSystemOfTheBatchIsSyncedAndItsDeviceFlushedThroughOneOfItsFiles) {
  testsupport::TempDir dir;
  const std::vector<fs::path> oneFileSystem{dir / "A.DAT", dir / "B.DAT", dir.path()};
  makeFile(oneFileSystem[0]);
  makeFile(oneFileSystem[1]);
  {
    Recording recording;
    platform::hostFileSystem()->flushTogether(oneFileSystem);
    const std::vector<SyncCall> made = recording.Calls();
    expectEachDeviceReached(oneFileSystem, made);
    // A batch costs one sync of its file system and one of a file there, however many it holds.
    EXPECT_EQ(made.size(), 2u);
  }

  // A second file system: a folder in shared memory, which is a file system of its own.
  std::error_code error;
  const fs::path other = fs::path("/dev/shm") / ("orlique-flush-" + std::to_string(::getpid()));
  fs::create_directories(other, error);
  if (error || statOf(other).st_dev == statOf(dir.path()).st_dev) {
    fs::remove_all(other, error);
    ORLIQUE_CANNOT_SET_UP("no second file system to write to");
  }
  makeFile(other / "C.DAT");
  const std::vector<fs::path> twoFileSystems{dir / "A.DAT", other / "C.DAT", dir / "B.DAT"};
  {
    Recording recording;
    platform::hostFileSystem()->flushTogether(twoFileSystems);
    expectEachDeviceReached(twoFileSystems, recording.Calls());
  }
  fs::remove_all(other, error);
}

}  // namespace
