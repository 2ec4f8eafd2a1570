#pragma once
// Opening a file by its drive path ("Q:\Terrava.map") for reading. A drive with a folder gives
// the host file under it (resolveWindowsPath). A CD-ROM letter that has only a medium (a disc
// image named in ORLIQUE_DRIVES, or a disc that is not mounted) gives the file from the
// medium's ISO 9660 file system, as the drive shows it once mounted.

#include <memory>
#include <string_view>

#include "platform/platform_export.h"
#include "platform/sector_device.h"

namespace platform {

// Throws SystemError: ENOENT when the medium holds no such file (or no file system), ENODEV when
// the drive has neither a folder nor a medium, and what opening or reading reports.
PLATFORM_EXPORT std::unique_ptr<SectorDevice> openDriveFile(std::string_view windowsPath);

}  // namespace platform
