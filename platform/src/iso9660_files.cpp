#include "iso9660_files.h"

#include <cstring>
#include <span>

#include "platform/byte_cursor.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::uint64_t kSectorSize = SectorDevice::kSectorSize;
constexpr std::uint64_t kFirstDescriptor = 16;
// A set of volume descriptors ends long before this; a medium that does not end it is no file
// system of ours.
constexpr std::uint64_t kMaxDescriptors = 32;
// Far beyond any folder of a map disc, and a bound on what a damaged size makes us read.
constexpr std::uint32_t kMaxFolderBytes = 4u << 20;

constexpr std::uint8_t kPrimaryDescriptor = 1;
constexpr std::uint8_t kSetTerminator = 255;
constexpr std::uint8_t kFolderFlag = 0x02;
constexpr std::uint8_t kNotFinalExtentFlag = 0x80;

struct Damaged {};
struct ThrowDamaged {
  [[noreturn]] void operator()() const { throw Damaged{}; }
};
using Cursor = ByteCursor<ThrowDamaged>;

struct Record {
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
  std::string name;
};

// Numbers are stored twice, little-endian first; the big-endian copy follows.
std::uint32_t bothEndian32(const Cursor& c, std::size_t offset) { return c.u32(offset + 4); }
std::uint16_t bothEndian16(const Cursor& c, std::size_t offset) { return c.u16(offset + 2); }

Record readRecord(const Cursor& c) {
  Record r;
  r.extent = bothEndian32(c, 2);
  r.size = bothEndian32(c, 10);
  r.flags = c.u8(25);
  const std::uint8_t nameLength = c.u8(32);
  r.name.assign(reinterpret_cast<const char*>(c.at(33, nameLength)), nameLength);
  return r;
}

// "TERRAVA.MAP;1" -> "TERRAVA.MAP", "README." -> "README".
std::string withoutVersion(std::string name) {
  if (const auto semicolon = name.find(';'); semicolon != std::string::npos) name.erase(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::vector<std::uint8_t> readSectors(const SectorDevice& medium, std::uint64_t first, std::uint64_t bytes) {
  const std::uint64_t count = (bytes + kSectorSize - 1) / kSectorSize;
  std::vector<std::uint8_t> data(count * kSectorSize);
  if (count != 0) medium.readSectors(first, static_cast<std::uint32_t>(count), reinterpret_cast<std::byte*>(data.data()));
  return data;
}

bool fitsOnMedium(const Record& r, std::uint64_t mediumSectors) {
  const std::uint64_t sectors = (std::uint64_t{r.size} + kSectorSize - 1) / kSectorSize;
  return r.extent <= mediumSectors && sectors <= mediumSectors - r.extent;
}

std::optional<Record> rootFolder(const SectorDevice& medium, std::uint64_t mediumSectors) {
  for (std::uint64_t s = kFirstDescriptor; s < kFirstDescriptor + kMaxDescriptors && s < mediumSectors; ++s) {
    const std::vector<std::uint8_t> sector = readSectors(medium, s, kSectorSize);
    if (std::memcmp(sector.data() + 1, "CD001", 5) != 0 || sector[0] == kSetTerminator) return std::nullopt;
    if (sector[0] != kPrimaryDescriptor) continue;
    const Cursor descriptor(sector);
    if (bothEndian16(descriptor, 128) != kSectorSize) return std::nullopt;  // logical block size
    return readRecord(descriptor.sub(156, 34));
  }
  return std::nullopt;
}

std::optional<Record> findInFolder(const SectorDevice& medium, std::uint64_t mediumSectors, const Record& folder,
                                   const std::string& wanted) {
  if (!(folder.flags & kFolderFlag) || folder.size > kMaxFolderBytes || !fitsOnMedium(folder, mediumSectors))
    return std::nullopt;
  const std::vector<std::uint8_t> data = readSectors(medium, folder.extent, folder.size);
  const Cursor entries(std::span<const std::uint8_t>(data.data(), folder.size));
  for (std::size_t offset = 0; offset < folder.size;) {
    const std::uint8_t length = entries.u8(offset);
    if (length == 0) {  // records do not cross sectors: the rest of this one is padding
      offset = (offset / kSectorSize + 1) * kSectorSize;
      continue;
    }
    const Record r = readRecord(entries.sub(offset, length));
    offset += length;
    if (r.name.size() == 1 && (r.name[0] == '\0' || r.name[0] == '\1')) continue;  // the folder, its parent
    if (compareNoCaseAscii(withoutVersion(r.name), wanted) == 0) return r;
  }
  return std::nullopt;
}

}  // namespace

std::optional<IsoFileExtent> findIsoFile(const SectorDevice& medium, const std::vector<std::string>& components) {
  if (components.empty()) return std::nullopt;
  const std::uint64_t mediumSectors = medium.sectorCount();
  try {
    std::optional<Record> at = rootFolder(medium, mediumSectors);
    for (const std::string& component : components) {
      if (!at) return std::nullopt;
      at = findInFolder(medium, mediumSectors, *at, withoutVersion(component));
    }
    // A file of more than one extent (beyond 4 GiB) cannot be read as one run of sectors.
    if (!at || (at->flags & (kFolderFlag | kNotFinalExtentFlag)) || !fitsOnMedium(*at, mediumSectors))
      return std::nullopt;
    return IsoFileExtent{std::uint64_t{at->extent} * kSectorSize, at->size};
  } catch (const Damaged&) {
    return std::nullopt;
  }
}

}  // namespace platform
