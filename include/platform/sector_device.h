#pragma once
// Raw 2048-byte sector reading from a disc image file or a block device. Every read is a
// positioned read (pread): no file offset is shared, so clones read safely from other threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/platform_export.h"

namespace platform {

class PLATFORM_EXPORT SectorDevice {
 public:
  static constexpr std::size_t kSectorSize = 2048;

  // Opens an image file or block device read-only. Throws SystemError (ENOMEDIUM when a drive
  // has no disc).
  static std::unique_ptr<SectorDevice> open(const std::filesystem::path& path);

  // Test seam: when set, every device open() creates passes through this function, which may
  // wrap it (e.g. to inject read errors into a reader that opens its own devices). Process-wide.
  using OpenInterposer = std::function<std::unique_ptr<SectorDevice>(std::unique_ptr<SectorDevice>)>;
  static void setOpenInterposer(OpenInterposer interposer);  // an empty function removes it

  virtual ~SectorDevice() = default;

  // Whole sectors on the medium (image size / 2048 rounded down, or BLKGETSIZE64 / 2048).
  virtual std::uint64_t sectorCount() const = 0;
  // A disc is in the drive (CDROM_DRIVE_STATUS); always true for an image file.
  virtual bool mediaPresent() const = 0;
  // Reads `count` sectors from `first` into `out`. Throws SystemError: EIO for a read error
  // (recoverable), ENOMEDIUM for "drive not ready", ESPIPE-free short reads past the end are
  // reported as EIO as well.
  virtual void readSectors(std::uint64_t first, std::uint32_t count, std::byte* out) const = 0;
  // Positioned byte read; same errors as readSectors.
  virtual void readBytes(std::uint64_t offset, std::size_t size, void* out) const = 0;
  // A new device on its own file descriptor.
  virtual std::unique_ptr<SectorDevice> clone() const = 0;
  virtual const std::filesystem::path& path() const = 0;
};

}  // namespace platform
