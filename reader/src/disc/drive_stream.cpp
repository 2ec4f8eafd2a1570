/*
 * Reads raw sectors from the CD-ROM drive behind a letter index, where 0 stands for A. The letter
 * mask is taken at construction, while the device stays missing for as long as an open finds no
 * disc in the drive. Reading needs a device, so isOpen is the call that tries again to get one,
 * and selectDrive moves the stream to another letter.
 */
#include "disc/device_errors.h"
#include "platform/drive_table.h"
#include "platform/sector_device.h"
#include "terrava/disc_streams.h"

namespace {

char letterOf(std::uint8_t drive) { return static_cast<char>('A' + drive); }

}  // namespace

TerravaDriveStream::TerravaDriveStream(std::uint8_t drive)
    : drive_(drive), logicalDriveMask_(platform::currentDrives().letterMask()) {
  openDevice();
}

TerravaDriveStream::TerravaDriveStream(std::uint8_t drive, std::uint32_t mask,
                                       std::shared_ptr<const platform::SectorDevice> device)
    : drive_(drive), logicalDriveMask_(mask), device_(std::move(device)) {}

TerravaDriveStream::~TerravaDriveStream() = default;

// The range test comes first because a shift by 32 or more is undefined. Drive 3, letter D, tests
// mask bit 8. The kind comes from the current drive table, but a letter absent from the mask is
// refused whatever that table says.
bool TerravaDriveStream::isCdRomInMask(std::uint8_t drive) const {
  if (drive >= 26 || !(logicalDriveMask_ & (1u << drive))) return false;
  const auto info = platform::currentDrives().find(letterOf(drive));
  return info && info->kind == platform::DriveKind::CdRom;
}

void TerravaDriveStream::openDevice() {
  const auto info = drive_ < 26 ? platform::currentDrives().find(letterOf(drive_)) : std::nullopt;
  if (!info || info->device.empty()) throw TerravaException(TerravaError::CantOpenLogicalDrive);
  try {
    device_ = platform::SectorDevice::open(info->device);
  } catch (const platform::SystemError& e) {
    // A drive without a disc refuses the open itself: the handle stays invalid, isOpen answers 0
    // and tries the open again, so a disc inserted later is found.
    if (e.errorNumber() == ENOMEDIUM) return;
    throw TerravaException(TerravaError::CantOpenLogicalDrive);
  }
}

// Without duplicateHandle the copy shares the device and does not take over the buffer; with it,
// the copy gets its own handle and the buffered data too. A stream with no device yields a copy
// with none.
std::unique_ptr<TerravaObjectByteStream> TerravaDriveStream::clone(bool duplicateHandle) const {
  std::shared_ptr<const platform::SectorDevice> device = device_;
  if (duplicateHandle && device_) {
    try {
      device = device_->clone();
    } catch (const platform::SystemError&) {
      throw TerravaException(TerravaError::CantOpenLogicalDrive);
    }
  }
  std::unique_ptr<TerravaDriveStream> copy(new TerravaDriveStream(drive_, logicalDriveMask_, std::move(device)));
  copy->copyMediumStateFrom(*this);
  if (duplicateHandle) copy->copyBufferFrom(*this);
  return copy;
}

std::uint32_t TerravaDriveStream::sectorCount() {
  if (!device_) return 0;
  try {
    return static_cast<std::uint32_t>(device_->sectorCount());
  } catch (const std::exception&) {
    return 0;
  }
}

int TerravaDriveStream::isOpen() {
  if (!isCdRomInMask(drive_)) return 0;
  // An open that fails for a reason other than a missing disc leaves isOpen as an exception, not
  // as 0.
  if (!device_) openDevice();
  if (!device_) return 0;
  try {
    return device_->mediaPresent() ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void TerravaDriveStream::readBlock(std::uint32_t sector, std::uint16_t count, void* destination) {
  if (!device_) throw TerravaException(TerravaError::CantOpenLogicalDrive);
  try {
    device_->readSectors(sector, count, static_cast<std::byte*>(destination));
  } catch (const platform::SystemError& e) {
    throw terrava::detail::readFailure(e, "readBlock ReadFile");
  }
}

void TerravaDriveStream::selectDrive(std::uint8_t drive) {
  base = SectorAddress(0);
  bufferOffset = 0;
  if (drive == drive_) return;
  drive_ = drive;
  // Dropped before the new open, so a failed open cannot leave reads going to the previous drive.
  device_.reset();
  if (isCdRomInMask(drive)) {
    try {
      openDevice();
    } catch (const TerravaException&) {
      device_.reset();  // stays invalid; isOpen tries again
    }
  }
}
