#include "testing/support/loop_cards.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// ext4's shutdown: every operation of the file system fails with EIO from then on, its journal
// not flushed, as when the card went while mounted.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 2;

int runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

bool enterOwnMountNamespace(std::string& why) {
  if (::geteuid() != 0) {
    why = "cards of their own need root (loop devices and mounts)";
    return false;
  }
  if (runQuietly("command -v mkfs.ext4") != 0 || runQuietly("command -v losetup") != 0) {
    why = "mkfs.ext4 or losetup is missing";
    return false;
  }
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
    why = "no loop devices here";
    return false;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool makeCardImage(const fs::path& image, int megabytes) {
  return runQuietly("truncate -s " + std::to_string(megabytes) + "M '" + image.string() + "'") == 0 &&
         runQuietly("mkfs.ext4 -q -F '" + image.string() + "'") == 0;
}

CardReader::CardReader(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

CardReader::~CardReader() { pull(); }

bool CardReader::insert(const fs::path& image) {
  pull();
  // A card pulled while held keeps its file system alive until the holder lets go: the same image
  // mounted again meanwhile would be two file systems writing one card.
  const auto inUse = [&] { return !outputOf("losetup --associated '" + image.string() + "'").empty(); };
  for (int i = 0; i < 200 && inUse(); ++i) ::usleep(20'000);
  if (inUse()) return false;
  // The reader's own device when it is free again, else the next free one.
  std::string device;
  if (!previousDevice_.empty() &&
      runQuietly("losetup '" + previousDevice_ + "' '" + image.string() + "'") == 0)
    device = previousDevice_;
  else
    device = outputOf("losetup --find --show '" + image.string() + "'");
  if (device.empty()) return false;
  const bool mounted = ::mount(device.c_str(), folder_.c_str(), "ext4", 0, nullptr) == 0;
  // Given back now: a device in use is freed as soon as its file system is gone, however the
  // test ends.
  runQuietly("losetup -d '" + device + "'");
  if (!mounted) return false;
  device_ = device;
  mounted_ = true;
  return true;
}

void CardReader::pull() {
  if (!mounted_) return;
  // Its loop device goes with it: at once, or once the last holder of a file system still alive
  // lets go.
  if (::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  previousDevice_ = device_;
  device_.clear();
  mounted_ = false;
}

bool CardReader::failAsPulled() {
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint32_t how = kShutdownNoLogFlush;
  const bool done = ::ioctl(fd, kExt4Shutdown, &how) == 0;
  ::close(fd);
  return done;
}

}  // namespace testsupport
