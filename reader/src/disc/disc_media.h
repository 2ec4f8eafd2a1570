#pragma once
// Streams on the medium a disc code names, shared by detection and opening.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "terrava/byte_stream.h"

namespace terrava::detail {

// "X:\Lmmap.map" or "X:\Terrava.map" of a drive.
std::string rootMapFilePath(std::uint8_t drive, bool lmmap);
// The root map file of a drive that can be read: Lmmap.map first; none when neither is there. On
// a CD-ROM letter with only a medium it is looked for in the medium's file system. Throws
// TerravaException when the drive's folder or medium refuses to be read.
std::optional<bool> findRootMapFile(std::uint8_t drive);
// A new stream on the medium of a disc code (file, raw drive or 9x driver).
std::unique_ptr<TerravaObjectByteStream> openDiscCode(std::uint16_t discCode);

}  // namespace terrava::detail
