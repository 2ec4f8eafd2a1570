/*
 * Assembles a disc image in memory as a sparse map of sectors and writes it to a file. Sections
 * only reserve sector ranges; their data goes through writeBytesAt, which splits it at sector
 * borders. The label sector is not stored in the map: it is encoded from the label record whenever
 * it is needed, and raw bytes aimed at it are kept as patches laid on top. Both output files come
 * from the same routine and differ only in the sector they start from.
 */
#include "testing/discbuilder/disc_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace discbuilder {

SectionInfo DiscLayout::section(const std::string& name) const {
  for (const auto& s : sections) {
    if (s.name == name) return s;
  }
  throw std::out_of_range("no section " + name);
}

bool DiscLayout::has(const std::string& name) const {
  return std::any_of(sections.begin(), sections.end(), [&](const SectionInfo& s) { return s.name == name; });
}

DiscBuilder::DiscBuilder(LabelSpec label) : label_(std::move(label)) {}

SectionInfo DiscBuilder::reserveSection(const std::string& name, std::uint32_t byteCount) {
  return placeSection(name, nextFreeSector_, byteCount);
}

SectionInfo DiscBuilder::placeSection(const std::string& name, std::uint32_t firstSector, std::uint32_t byteCount) {
  SectionInfo section{name, firstSector, byteCount};
  // One past the last sector, computed in 64 bits so the sum cannot wrap. An empty section still
  // takes one sector, so the next one reserved gets a different address.
  const std::uint64_t end = std::uint64_t{firstSector} + std::max<std::uint32_t>(section.sectorSpan(), 1);
  // Two sectors from 15 end at 17 and are refused; one sector from 15 ends at 16 and fits just
  // before the label.
  if (firstSector <= kLabelSector && end > kLabelSector) throw std::invalid_argument("section overlaps the label");
  if (end > 0xFFFFFFFFu) throw std::out_of_range("section beyond 32-bit sector numbers");
  sections_.push_back(section);
  // The mark only moves forward: a section placed low leaves it alone, and one placed far out
  // sends later reservations behind it.
  nextFreeSector_ = std::max<std::uint32_t>(nextFreeSector_, static_cast<std::uint32_t>(end));
  return section;
}

void DiscBuilder::fillSection(const SectionInfo& section, std::span<const std::uint8_t> data) {
  if (data.size() > section.byteCount) throw std::length_error("data larger than section " + section.name);
  writeBytesAt(section.byteAddress(), data);
}

SectionInfo DiscBuilder::addSection(const std::string& name, std::span<const std::uint8_t> data) {
  SectionInfo section = reserveSection(name, static_cast<std::uint32_t>(data.size()));
  fillSection(section, data);
  return section;
}

void DiscBuilder::writeBytesAt(std::uint64_t byteAddress, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint64_t at = byteAddress + done;
    const auto sector = static_cast<std::uint32_t>(at / kSectorSize);
    const std::size_t within = at % kSectorSize;
    // Takes what fits in the current sector. Ten bytes at address 4090 go as 6 bytes into sector 1
    // from offset 2042, then 4 into sector 2 from offset 0.
    const std::size_t n = std::min<std::size_t>(kSectorSize - within, data.size() - done);
    if (sector == kLabelSector) {
      // Kept apart so that changes made to label() after this call still reach the image. Patches
      // are applied in order, so the last one for an offset wins.
      for (std::size_t i = 0; i < n; ++i) labelPatches_.emplace_back(within + i, data[done + i]);
      done += n;
      continue;
    }
    auto& bytes = sectors_[sector];
    // Fills a newly created sector with zeros; one that already exists has its full size and keeps
    // its bytes.
    bytes.resize(kSectorSize, 0);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), n, bytes.begin() + static_cast<std::ptrdiff_t>(within));
    done += n;
  }
}

std::vector<std::uint8_t> DiscBuilder::labelSector() const {
  std::vector<std::uint8_t> sector = encodeLabelSector(label_);
  for (const auto& [offset, byte] : labelPatches_) sector[offset] = byte;
  return sector;
}

std::uint32_t DiscBuilder::sectorCount() const {
  std::uint32_t count = std::max(minimumSectors_, nextFreeSector_);
  // The map is ordered, so its last key is the highest sector written. This counts raw writes that
  // lie beyond every section.
  if (!sectors_.empty()) count = std::max(count, sectors_.rbegin()->first + 1);
  return count;
}

DiscLayout DiscBuilder::layout() const {
  DiscLayout layout;
  layout.addressForm = addressForm();
  layout.sectorCount = sectorCount();
  layout.sections = sections_;
  return layout;
}

// Sectors without data read as zeros, also beyond the end of the image.
std::vector<std::uint8_t> DiscBuilder::imageBytes(std::uint64_t byteAddress, std::size_t count) const {
  std::vector<std::uint8_t> out(count, 0);
  const std::vector<std::uint8_t> label = labelSector();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = byteAddress + i;
    const auto sector = static_cast<std::uint32_t>(at / kSectorSize);
    const std::size_t within = at % kSectorSize;
    if (sector == kLabelSector) {
      out[i] = label[within];
    } else if (auto it = sectors_.find(sector); it != sectors_.end()) {
      out[i] = it->second[within];
    }
  }
  return out;
}

void DiscBuilder::writeRawImage(const std::filesystem::path& path) const { writeImage(path, 0); }

void DiscBuilder::writeMapFile(const std::filesystem::path& path) const { writeImage(path, kLabelSector); }

void DiscBuilder::writeImage(const std::filesystem::path& path, std::uint32_t fromSector) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  auto fail = [&](const char* what) {
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
  };
  auto put = [&](std::uint32_t sector, const std::vector<std::uint8_t>& bytes) {
    // Callers must pass a sector not below `fromSector`, as the unsigned difference would wrap. In
    // a map file sector 20 lands at (20 - 16) * 2048 = 8192.
    const auto offset = static_cast<off_t>(std::uint64_t{sector - fromSector} * kSectorSize);
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) fail("pwrite");
  };
  put(kLabelSector, labelSector());
  for (const auto& [sector, bytes] : sectors_) {
    if (sector >= fromSector && sector != kLabelSector) put(sector, bytes);
  }
  // Sets the full length, since reserved sectors without data at the end were never written. The
  // count is at least 17, so the difference stays positive for both kinds of file.
  const auto size = static_cast<off_t>(std::uint64_t{sectorCount() - fromSector} * kSectorSize);
  if (::ftruncate(fd, size) != 0) fail("ftruncate");
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + path.string());
}

}  // namespace discbuilder
