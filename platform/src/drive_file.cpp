/*
 * Opens a file named by a drive path as a sector device. For a CD-ROM letter that has a device but
 * no mounted root, the path is looked up in the disc's own ISO 9660 file system, and the extent
 * found is wrapped in a device that shifts file offsets to medium offsets. Other paths, including
 * those of unknown letters, are resolved to a host path and opened there.
 */
#include "platform/drive_file.h"

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "drive_path.h"
#include "iso9660_files.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// One file of a medium: a run of its bytes.
class MediumFileDevice final : public SectorDevice {
 public:
  MediumFileDevice(std::unique_ptr<SectorDevice> medium, IsoFileExtent extent, std::filesystem::path path)
      : medium_(std::move(medium)), extent_(extent), path_(std::move(path)) {}

  // Rounds down: a partial last sector is not counted, but readBytes() still reaches it.
  std::uint64_t sectorCount() const override { return extent_.size / kSectorSize; }
  bool mediaPresent() const override { return medium_->mediaPresent(); }

  void readSectors(std::uint64_t first, std::uint32_t count, std::byte* out) const override {
    // Without this check the product below could wrap around 64 bits and read from a wrong place
    // in the file.
    if (first > std::numeric_limits<std::uint64_t>::max() / kSectorSize)
      throw SystemError(EIO, "pread " + path_.string() + ": sector beyond the file");
    readBytes(first * kSectorSize, std::size_t{count} * kSectorSize, out);
  }

  // The offset is checked first, so the subtraction cannot wrap. In a file of 5000 bytes, offset
  // 4096 with size 904 is read and size 905 throws.
  void readBytes(std::uint64_t offset, std::size_t size, void* out) const override {
    // The file ends where its extent ends, whatever lies after it on the medium.
    if (offset > extent_.size || size > extent_.size - offset)
      throw SystemError(EIO, "pread " + path_.string() + ": short read");
    medium_->readBytes(extent_.byteOffset + offset, size, out);
  }

  std::unique_ptr<SectorDevice> clone() const override {
    return std::make_unique<MediumFileDevice>(medium_->clone(), extent_, path_);
  }

  const std::filesystem::path& path() const override { return path_; }

 private:
  std::unique_ptr<SectorDevice> medium_;
  IsoFileExtent extent_;
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<SectorDevice> openDriveFile(std::string_view windowsPath) {
  const DrivePath parsed = parseDrivePath(windowsPath);
  const auto drive = currentDrives().find(parsed.letter);
  if (!drive || !drive->root.empty() || drive->kind != DriveKind::CdRom || drive->device.empty())
    return SectorDevice::open(resolveWindowsPath(windowsPath));

  std::unique_ptr<SectorDevice> medium = SectorDevice::open(drive->device);
  const auto extent = findIsoFile(*medium, parsed.components);
  if (!extent) throw SystemError(ENOENT, "open " + std::string(windowsPath) + " on " + drive->device.string());
  // The device path with the components added, such as /dev/sr0/A/B. It names the file in messages
  // and need not exist on the host.
  std::filesystem::path path = drive->device;
  for (const auto& component : parsed.components) path /= component;
  return std::make_unique<MediumFileDevice>(std::move(medium), *extent, std::move(path));
}

}  // namespace platform
