/*
 * Serves sectors out of a map file as if they were read from the disc itself. A path is opened
 * either through the drive table or directly, and the resulting device is kept for the life of the
 * stream and may be shared with clones. Reads turn a sector number into a byte offset, and system
 * errors become reader exceptions.
 */
#include <cctype>

#include "disc/device_errors.h"
#include "disc/errno_mapping.h"
#include "platform/drive_file.h"
#include "platform/sector_device.h"
#include "terrava/disc_streams.h"

namespace {

// "D:\Lmmap.map" and a bare "D:" count as drive paths, "/mnt/Lmmap.map" does not. The cast keeps
// isalpha defined for bytes above 127.
bool isDrivePath(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::shared_ptr<const platform::SectorDevice> openMapFile(const std::string& path) {
  try {
    return isDrivePath(path) ? platform::openDriveFile(path) : platform::SectorDevice::open(path);
  } catch (const platform::SystemError& e) {
    throw TerravaException(terrava::detail::codeForErrno(e.errorNumber()), path);
  }
}

}  // namespace

TerravaFileStream::TerravaFileStream(const std::string& path) : device_(openMapFile(path)) {}

TerravaFileStream::TerravaFileStream(std::shared_ptr<const platform::SectorDevice> device) : device_(std::move(device)) {}

TerravaFileStream::~TerravaFileStream() = default;

// Needs a device, which the path constructor guarantees by throwing when the open fails. Sharing
// it is enough for a second position on the file; duplicateHandle also copies the buffer.
std::unique_ptr<TerravaObjectByteStream> TerravaFileStream::clone(bool duplicateHandle) const {
  std::shared_ptr<const platform::SectorDevice> device = device_;
  if (duplicateHandle) {
    try {
      device = device_->clone();
    } catch (const platform::SystemError& e) {
      throw TerravaException(terrava::detail::codeForErrno(e.errorNumber()), device_->path().string());
    }
  }
  std::unique_ptr<TerravaFileStream> copy(new TerravaFileStream(std::move(device)));
  copy->copyMediumStateFrom(*this);
  if (duplicateHandle) copy->copyBufferFrom(*this);
  return copy;
}

std::uint32_t TerravaFileStream::sectorCount() {
  try {
    return static_cast<std::uint32_t>(device_->sectorCount());
  } catch (const std::exception&) {
    return 0;
  }
}

int TerravaFileStream::isOpen() { return device_ != nullptr; }

void TerravaFileStream::readBlock(std::uint32_t sector, std::uint16_t count, void* destination) {
  // The file starts with the label sector.
  if (sector < kLabelSector) throw TerravaException(TerravaError::RecoverableReadError, "readBlock lseek");
  // The subtraction is unsigned, hence the range check before it. The product is formed in 64
  // bits, so offsets beyond 4 GB do not wrap; two sectors after the label gives 2 * kSectorBytes.
  const std::uint64_t offset = std::uint64_t{sector - kLabelSector} * kSectorBytes;
  try {
    device_->readBytes(offset, std::size_t{count} * kSectorBytes, destination);
  } catch (const platform::SystemError& e) {
    throw terrava::detail::readFailure(e, "readBlock read");
  }
}
