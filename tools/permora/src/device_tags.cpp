#include "device_tags.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <memory>

#include "block_device_backing.h"
#include "platform/file_descriptor.h"

namespace permora {
namespace {

struct ProbeFree {
  void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

// The value the probe names the tag by: a partition's by its disk's table.
const char* probeValueOf(std::string_view name) {
  if (name == "LABEL") return "LABEL";
  if (name == "UUID") return "UUID";
  if (name == "PARTLABEL") return "PART_ENTRY_NAME";
  return "PART_ENTRY_UUID";
}

}  // namespace

std::string unquotedTagValue(const std::string& written) {
  if (written.size() >= 2 && (written.front() == '"' || written.front() == '\'') && written.back() == written.front())
    return written.substr(1, written.size() - 2);
  return written;
}

bool isDeviceTag(std::string_view name) {
  return name == "LABEL" || name == "UUID" || name == "PARTLABEL" || name == "PARTUUID";
}

TagMatch deviceCarriesTag(dev_t device, const std::string& name, const std::string& value) {
  // A device that reads a file reads it through whatever file system holds the file: a user's FUSE
  // mount, or her disk, whose program or hardware may keep every read waiting for as long as she
  // likes. Such a device is doubted for the file it reads anyway; what it carries is left untold.
  MountDoubts::FileBacking backing;
  if (examineBlockDevice(major(device), minor(device), backing) != BlockDevice::kReadsNoFile)
    return TagMatch::kUntold;
  return readDeviceTag(device, name, value);
}

TagMatch readDeviceTag(dev_t device, const std::string& name, const std::string& value) {
  const std::unique_ptr<char, decltype(&std::free)> node(blkid_devno_to_devname(device), &std::free);
  if (!node) return TagMatch::kUntold;
  // The very device, not whatever the name may lead to by now.
  const platform::FileDescriptor opened(::open(node.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat seen;
  if (!opened.valid() || ::fstat(opened.get(), &seen) != 0 || !S_ISBLK(seen.st_mode) || seen.st_rdev != device)
    return TagMatch::kUntold;
  const std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), opened.get(), 0, 0) != 0 ||
      blkid_probe_enable_superblocks(probe.get(), 1) != 0 ||
      blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID) != 0 ||
      blkid_probe_enable_partitions(probe.get(), 1) != 0 ||
      blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS) != 0)
    return TagMatch::kUntold;
  // 1: no file system or table at all, so no tag either; an error, or signatures of more than one
  // file system, leave it untold.
  const int probed = blkid_do_safeprobe(probe.get());
  if (probed == 1) return TagMatch::kDoesNot;
  if (probed != 0) return TagMatch::kUntold;
  const char* found = nullptr;
  if (blkid_probe_lookup_value(probe.get(), probeValueOf(name), &found, nullptr) != 0 || !found)
    return TagMatch::kDoesNot;
  // Identifiers are hex, written in either case; a label is exactly what it is.
  const bool same =
      name == "LABEL" || name == "PARTLABEL" ? value == found : ::strcasecmp(value.c_str(), found) == 0;
  return same ? TagMatch::kCarries : TagMatch::kDoesNot;
}

}  // namespace permora
