#pragma once
// Synthetic Terrava discs for tests. A DiscBuilder owns the label and a sparse set of sectors;
// structure writers (the vendor record now, later the sheet table, display attribute tables,
// sheet blocks, units and layers) reserve named sections through it, fill them with ByteWriter
// and point the label at them. The result is written as a raw disc image (sector 0 at offset 0)
// or as a root map file (the image from the label sector on), and the layout summary tells
// tests where everything went.
//
//   discbuilder::DiscBuilder disc({.title = "Kanto"});
//   discbuilder::VendorRecordWriter({1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 7, 8}).writeTo(disc);
//   disc.writeRawImage(dir / "disc.img");
//   disc.writeMapFile(dir / "Lmmap.map");

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testing/discbuilder/byte_writer.h"
#include "testing/discbuilder/label.h"

namespace discbuilder {

constexpr std::uint32_t kSectorSize = 2048;
constexpr std::uint32_t kLabelSector = 16;

struct SectionInfo {
  std::string name;
  std::uint32_t firstSector = 0;
  std::uint32_t byteCount = 0;
  std::uint32_t sectorSpan() const { return (byteCount + kSectorSize - 1) / kSectorSize; }
  std::uint64_t byteAddress() const { return std::uint64_t{firstSector} * kSectorSize; }
};

struct DiscLayout {
  AddressForm addressForm = AddressForm::Bcd;
  std::uint32_t labelSector = kLabelSector;
  std::uint32_t sectorCount = 0;  // sectors in the raw image
  std::vector<SectionInfo> sections;

  // A copy, so that `const auto& s = disc.layout().section(name)` stays valid. Throws
  // std::out_of_range for an unknown name.
  SectionInfo section(const std::string& name) const;
  bool has(const std::string& name) const;
};

class DiscBuilder {
 public:
  explicit DiscBuilder(LabelSpec label = {});

  LabelSpec& label() { return label_; }
  const LabelSpec& label() const { return label_; }
  // The disc's sector-address form, which follows the label identifier.
  AddressForm addressForm() const { return addressFormOf(label_.identifier); }
  // A writer in the disc's address form.
  ByteWriter newWriter(std::size_t initialSize = 0) const { return ByteWriter(addressForm(), initialSize); }

  // Reserves whole sectors for `byteCount` bytes after everything placed so far.
  SectionInfo reserveSection(const std::string& name, std::uint32_t byteCount);
  // Reserves at a chosen sector (tests of far-away structures); must not overlap the label.
  SectionInfo placeSection(const std::string& name, std::uint32_t firstSector, std::uint32_t byteCount);
  // Copies data into a reserved section (at most its byte count).
  void fillSection(const SectionInfo& section, std::span<const std::uint8_t> data);
  // reserveSection + fillSection.
  SectionInfo addSection(const std::string& name, std::span<const std::uint8_t> data);

  // Raw access for tests that damage a disc on purpose. Bytes in the label sector are laid over
  // the label rendered from label() when the image is written.
  void writeBytesAt(std::uint64_t byteAddress, std::span<const std::uint8_t> data);
  // The image is at least this many sectors long (zero-filled).
  void setMinimumSectorCount(std::uint32_t sectors) { minimumSectors_ = sectors; }

  DiscLayout layout() const;
  // The label sector as it will be written.
  std::vector<std::uint8_t> labelSector() const;
  // Reads back `count` bytes of the finished image at a byte address (label included).
  std::vector<std::uint8_t> imageBytes(std::uint64_t byteAddress, std::size_t count) const;

  // Files are written sparsely: untouched sectors are holes.
  void writeRawImage(const std::filesystem::path& path) const;
  void writeMapFile(const std::filesystem::path& path) const;

 private:
  std::uint32_t sectorCount() const;
  void writeImage(const std::filesystem::path& path, std::uint32_t fromSector) const;

  LabelSpec label_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> sectors_;  // sector number -> 2048 bytes
  std::vector<SectionInfo> sections_;
  std::vector<std::pair<std::size_t, std::uint8_t>> labelPatches_;  // offset in the label, byte
  std::uint32_t nextFreeSector_ = kLabelSector + 1;
  std::uint32_t minimumSectors_ = kLabelSector + 1;
};

}  // namespace discbuilder
