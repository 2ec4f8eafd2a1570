#pragma once
// Files of the ISO 9660 file system on a medium that is not mounted (a disc image, or a disc in a
// drive without a mount), found from its sectors: the primary volume descriptor from sector 16,
// then one folder after the other from the root. Names match in any ASCII case, as drive paths
// match on every drive, and without their version (";1") and a trailing dot. The medium's bytes
// are untrusted: a structure that does not hold together means no file system (or no such file),
// never a read outside what was loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sector_device.h"

namespace platform {

struct IsoFileExtent {
  std::uint64_t byteOffset = 0;  // from the medium's first byte
  std::uint64_t size = 0;
};

// The extent of the file named by `components` (folders, then the file); nothing when the medium
// holds no ISO 9660 file system, no such file, or the file is stored in more than one extent.
// Read errors of the medium pass on (SystemError).
std::optional<IsoFileExtent> findIsoFile(const SectorDevice& medium, const std::vector<std::string>& components);

}  // namespace platform
