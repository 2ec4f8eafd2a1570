#include "testing/support/mounted_card_image.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

bool runQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line a command prints, or nothing when it fails.
std::string firstLineOf(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return {};
  std::array<char, 256> line{};
  std::string out;
  if (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) out = line.data();
  if (::pclose(pipe) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool hasProgram(const char* name) { return runQuietly(std::string("command -v ") + name); }

// A mount namespace for the calling thread alone (its later threads and children too), whose
// mounts never reach the machine's. Once per thread.
bool ownMountNamespace(std::string& whyNot) {
  thread_local bool own = false;
  if (own) return true;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    whyNot = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    return false;
  }
  own = true;
  return true;
}

}  // namespace

std::unique_ptr<MountedCardImage> MountedCardImage::make(const fs::path& folder, CardFileSystem kind,
                                                         int megabytes, std::string& whyNot) {
  if (::geteuid() != 0) {
    whyNot = "a loop mount needs root";
    return nullptr;
  }
  const bool exfat = kind == CardFileSystem::kExFat32K;
  const char* mkfs = exfat ? "mkfs.exfat" : "mkfs.ext4";
  for (const char* program : {"losetup", mkfs, exfat ? "mount.exfat-fuse" : "mount"}) {
    if (!hasProgram(program)) {
      whyNot = std::string(program) + " is not installed (scripts/setup.sh installs it)";
      return nullptr;
    }
  }
  if (exfat && !fs::exists("/dev/fuse")) {
    whyNot = "no /dev/fuse";
    return nullptr;
  }
  if (!ownMountNamespace(whyNot)) return nullptr;

  const fs::path image = folder / "card.img";
  std::error_code error;
  fs::create_directories(folder, error);
  {
    std::ofstream(image, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(image, std::uintmax_t(megabytes) << 20, error);
  }
  const std::string format = exfat ? "mkfs.exfat -c 32K " : "mkfs.ext4 -q -F -b 4096 -m 0 ";
  if (error || !runQuietly(format + shellQuoted(image.string()))) {
    whyNot = std::string(mkfs) + " failed";
    return nullptr;
  }
  std::unique_ptr<MountedCardImage> card(new MountedCardImage);
  card->device_ = firstLineOf("losetup --find --show " + shellQuoted(image.string()));
  if (card->device_.empty()) {
    whyNot = "no free loop device";
    return nullptr;
  }
  const fs::path mountPoint = folder / "card";
  fs::create_directories(mountPoint, error);
  const std::string mount =
      exfat ? "mount.exfat-fuse " + shellQuoted(card->device_) + " " + shellQuoted(mountPoint.string())
            : "mount -t ext4 " + shellQuoted(card->device_) + " " + shellQuoted(mountPoint.string());
  if (!runQuietly(mount)) {
    whyNot = "the image could not be mounted";
    return nullptr;  // the destructor lets the loop device go
  }
  card->mountPoint_ = mountPoint;
  return card;
}

MountedCardImage::~MountedCardImage() {
  if (!mountPoint_.empty()) {
    // A FUSE driver may still be busy for a moment after the last write.
    for (int attempt = 0; attempt < 50 && ::umount(mountPoint_.c_str()) != 0 && errno == EBUSY; ++attempt)
      ::usleep(100'000);
  }
  // Let go even while the driver still holds it: the kernel frees it once the driver closes it.
  if (!device_.empty()) runQuietly("losetup -d " + shellQuoted(device_));
}

std::uint64_t MountedCardImage::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(mountPoint_.c_str(), &info) != 0) return 0;
  return std::uint64_t(info.f_bavail) * info.f_frsize;
}

}  // namespace testsupport
