#include "disc/disc_media.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "terrava/disc_detection.h"
#include "terrava/disc_streams.h"

namespace terrava::detail {

std::string rootMapFilePath(std::uint8_t drive, bool lmmap) {
  std::string path = " :\\";
  path[0] = static_cast<char>('A' + drive);
  return path + (lmmap ? "Lmmap.map" : "Terrava.map");
}

namespace {

bool readable(const std::string& windowsPath) {
  try {
    const std::filesystem::path host = platform::resolveWindowsPath(windowsPath);
    std::error_code ec;
    return std::filesystem::is_regular_file(host, ec) && ::access(host.c_str(), R_OK) == 0;
  } catch (const platform::SystemError&) {
    return false;  // no root folder on that letter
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
