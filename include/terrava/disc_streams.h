#pragma once
// The device streams: a map file (the disc image from the label sector on), a raw drive read
// through its block device or image file, and the raw-access driver of the 9x family, which
// does not exist on this platform.

#include <cstdint>
#include <memory>
#include <string>

#include "terrava/byte_stream.h"

namespace platform {
class SectorDevice;
}

class TERRAVA_EXPORT TerravaFileStream : public TerravaObjectByteStream {
 public:
  // A host path, or a drive path "X:\..." resolved through the drive table. A file that cannot
  // be opened throws its errno with the path as detail.
  explicit TerravaFileStream(const std::string& path);
  ~TerravaFileStream() override;

  std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const override;
  std::uint32_t sectorCount() override;
  int isOpen() override;
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override;
  std::uint16_t retryLimit() const override { return 10; }

 private:
  TerravaFileStream(std::shared_ptr<const platform::SectorDevice> device);
  std::shared_ptr<const platform::SectorDevice> device_;
};

class TERRAVA_EXPORT TerravaDriveStream : public TerravaObjectByteStream {
 public:
  // drive: 0 = A:. Opens the drive's raw device (1093 when it cannot); a drive without a disc
  // stays unopened and isOpen answers 0.
  explicit TerravaDriveStream(std::uint8_t drive);
  ~TerravaDriveStream() override;

  std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const override;
  std::uint32_t sectorCount() override;
  int isOpen() override;
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override;
  void selectDrive(std::uint8_t drive) override;
  std::uint16_t retryLimit() const override { return 20; }

  std::uint8_t drive() const { return drive_; }

 private:
  TerravaDriveStream(std::uint8_t drive, std::uint32_t mask, std::shared_ptr<const platform::SectorDevice> device);
  bool isCdRomInMask(std::uint8_t drive) const;
  void openDevice();  // throws 1093; leaves the handle invalid when the drive has no disc

  std::uint8_t drive_;
  std::uint32_t logicalDriveMask_;
  std::shared_ptr<const platform::SectorDevice> device_;  // null = invalid handle
};

// Raw drive access of the 9x family through its driver and in-process server. Neither exists
// here: taking the driver fails with 1086 "CreateDispatch", so this stream is never built.
class TERRAVA_EXPORT TerravaVxdStream : public TerravaObjectByteStream {
 public:
  explicit TerravaVxdStream(std::uint8_t drive);

  std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const override;
  std::uint32_t sectorCount() override { return 0; }
  int isOpen() override { return 0; }
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override;
  void selectDrive(std::uint8_t drive) override;
  std::uint16_t retryLimit() const override { return 20; }
};
