#include "block_device_backing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_descriptor.h"

namespace permora {
namespace {

using Through = MountDoubts::FileBacking::Through;

// Devices built on devices built on devices... deeper than any real stack.
constexpr int kMaxDepth = 16;

struct FolderClose {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

enum class Presence { kPresent, kAbsent, kUnknown };

Presence presenceOf(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return Presence::kPresent;
  return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path of the file a loop device reads, as sysfs gives it: the whole path and a line end. A
// file's name may hold line ends of its own. Empty when it cannot be read.
std::string backingFile(const std::string& sysfsFile) {
  const platform::FileDescriptor file(::open(sysfsFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  std::string path;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    path.append(buffer, static_cast<std::size_t>(got));
  }
  if (!path.ends_with('\n')) return {};
  path.pop_back();
  return path;
}

// The device's own folder under /sys/devices, where its partitions are its subfolders.
bool resolved(const std::string& link, std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(link.c_str(), nullptr), &std::free);
  if (!real) return false;
  folder = real.get();
  return true;
}

BlockDevice examine(const std::string& folder, Through through, int depth,
                    MountDoubts::FileBacking& backing) {
  if (depth > kMaxDepth) return BlockDevice::kUnknown;
  switch (presenceOf(folder + "/loop")) {
    case Presence::kPresent: {
      backing.through = through;
      backing.loopDevice = lastComponent(folder);
      backing.file = backingFile(folder + "/loop/backing_file");
      return BlockDevice::kReadsFile;
    }
    case Presence::kUnknown:
      return BlockDevice::kUnknown;
    case Presence::kAbsent:
      break;
  }
  switch (presenceOf(folder + "/partition")) {
    case Presence::kPresent:
      // A partition reads what its disk reads.
      return examine(folder.substr(0, folder.rfind('/')), depth == 0 ? Through::kPartition : through,
                     depth + 1, backing);
    case Presence::kUnknown:
      return BlockDevice::kUnknown;
    case Presence::kAbsent:
      break;
  }
  // The devices it is built on: a device mapper's or a RAID's members.
  const std::unique_ptr<DIR, FolderClose> slaves(::opendir((folder + "/slaves").c_str()));
  if (!slaves) return errno == ENOENT ? BlockDevice::kReadsNoFile : BlockDevice::kUnknown;
  errno = 0;
  while (const dirent* entry = ::readdir(slaves.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string member;
    if (!resolved("/sys/class/block/" + name, member)) return BlockDevice::kUnknown;
    const BlockDevice found = examine(member, Through::kDeviceOnTop, depth + 1, backing);
    if (found != BlockDevice::kReadsNoFile) return found;
    errno = 0;
  }
  return errno == 0 ? BlockDevice::kReadsNoFile : BlockDevice::kUnknown;
}

}  // namespace

BlockDevice examineBlockDevice(unsigned major, unsigned minor, MountDoubts::FileBacking& backing) {
  // Only the kernel's own sysfs tells what a device reads.
  struct statfs sysfs;
  if (::statfs("/sys/dev/block", &sysfs) != 0 || sysfs.f_type != SYSFS_MAGIC) return BlockDevice::kUnknown;
  std::string folder;
  if (!resolved("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), folder))
    return errno == ENOENT ? BlockDevice::kNone : BlockDevice::kUnknown;
  backing.device = lastComponent(folder);
  return examine(folder, Through::kLoopDevice, 0, backing);
}

}  // namespace permora
