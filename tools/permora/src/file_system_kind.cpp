/*
 * Tells from an open descriptor's mount whether its file system stores no owners: the mount id
 * leads to the mount table entry, and the entry's type to a kind. Only a bare "fuseblk" needs its
 * block device probed. A failed lookup or probe gives the same empty answer as a file system that
 * keeps owners.
 */
#include "file_system_kind.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/mount_info.h"
#include "process_files.h"

namespace permora {
namespace {

bool keepsNoOwners(const std::string& kind) {
  static const std::set<std::string> kinds = {"msdos", "vfat", "exfat"};
  return kinds.count(kind) > 0;
}

struct ProbeFree {
  void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

// What the block device `path` of the system's /dev holds, as its first blocks tell.
std::string kindOnDevice(const std::string& path) {
  // Normalised before the prefix test, so "/dev/../tmp/x" becomes "/tmp/x" and is turned down.
  const std::string device = std::filesystem::path(path).lexically_normal().string();
  struct stat seen;
  if (!device.starts_with("/dev/") || ::stat(device.c_str(), &seen) != 0 || !S_ISBLK(seen.st_mode)) return {};
  const std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe_from_filename(device.c_str()));
  // Safe probing gives 0 only for one clear match; conflicting signatures leave the kind empty.
  if (!probe || blkid_probe_enable_superblocks(probe.get(), 1) != 0 || blkid_do_safeprobe(probe.get()) != 0)
    return {};
  const char* type = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 || !type) return {};
  // The text belongs to the probe; the returned string is a copy that outlives it.
  return type;
}

std::string kindOf(const platform::MountInfoEntry& mount) {
  // A FUSE program names its kind after the dot, when it does ("fuseblk.exfat", "fuse.exfat").
  for (const char* fuse : {"fuse.", "fuseblk."})
    if (mount.fsType.starts_with(fuse)) return mount.fsType.substr(std::string(fuse).size());
  if (mount.fsType == "fuseblk") return kindOnDevice(mount.source);
  return mount.fsType;
}

}  // namespace

std::string ownerlessFileSystemOf(int fd) {
  std::uint64_t id = 0;
  platform::MountInfoEntry mount;
  if (!mountIdOf(fd, id) || !processFileSystemAtProc() || !platform::findMount(id, mount)) return {};
  std::string kind = kindOf(mount);
  return keepsNoOwners(kind) ? kind : std::string();
}

}  // namespace permora
