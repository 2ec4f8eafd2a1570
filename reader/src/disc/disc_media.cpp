#include "disc/disc_media.h"

#include <cerrno>

#include "disc/errno_mapping.h"
#include "platform/drive_file.h"
#include "platform/system_error.h"
#include "terrava/disc_detection.h"
#include "terrava/disc_streams.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

std::string rootMapFilePath(std::uint8_t drive, bool lmmap) {
  std::string path = " :\\";
  path[0] = static_cast<char>('A' + drive);
  return path + (lmmap ? "Lmmap.map" : "Terrava.map");
}

namespace {

// Whether the file is there to be read; a drive whose medium refuses to be read throws.
bool readable(const std::string& windowsPath) {
  try {
    platform::openDriveFile(windowsPath);
    return true;
  } catch (const platform::SystemError& e) {
    switch (e.errorNumber()) {
      case ENOENT:     // no such file
      case ENOTDIR:
      case EISDIR:     // a folder of that name
      case ENODEV:     // no folder or medium for the letter, or not a regular file
      case ENOMEDIUM:  // no disc in the drive
        return false;
      default:
        throw TerravaException(codeForErrno(e.errorNumber()), windowsPath);
    }
  }
}

}  // namespace

std::optional<bool> findRootMapFile(std::uint8_t drive) {
  if (readable(rootMapFilePath(drive, true))) return true;
  if (readable(rootMapFilePath(drive, false))) return false;
  return std::nullopt;
}

std::unique_ptr<TerravaObjectByteStream> openDiscCode(std::uint16_t discCode) {
  const auto drive = static_cast<std::uint8_t>(discCode & TerravaDiscCode::DriveMask);
  if (discCode & TerravaDiscCode::RootMapFile) {
    return std::make_unique<TerravaFileStream>(rootMapFilePath(drive, discCode & TerravaDiscCode::LmmapFile));
  }
  if (discCode & TerravaDiscCode::VxdDevice) return std::make_unique<TerravaVxdStream>(drive);
  return std::make_unique<TerravaDriveStream>(drive);
}

}  // namespace terrava::detail
