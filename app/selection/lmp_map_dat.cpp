/*
 * Converts the start-position file between its bytes and LMPMapDat, and works out the scale and
 * coordinates that go in it. encode and decode must keep the same field order and widths, as the
 * format carries no tags. Read and Write wrap them with file access, and placeStart fills in only
 * the position and scale, so a file read first keeps its other values and records.
 */
#include "lmp_map_dat.h"

#include <cerrno>
#include <optional>

#include "basalis/archive.h"
#include "basalis/file.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace orlique {
namespace {

// More than any file this program writes can hold (a count is at most 32767 records).
constexpr std::uint64_t kMaxFileSize = LMPMapDat::kFixedSize + 4 * 32767;

}  // namespace

std::vector<std::uint8_t> LMPMapDat::encode() const {
  basalis::MemoryFile file;
  WriteArchive out(&file);
  out << int(longitude) << int(latitude) << static_cast<unsigned int>(scale) << short(valueA) << short(valueB)
      << static_cast<unsigned char>(valueC) << static_cast<short>(records.size());
  for (const LMPMapRecord& r : records)
    out << short(r.value) << static_cast<unsigned char>(r.first) << static_cast<unsigned char>(r.second);
  return file.bytes();
}

bool LMPMapDat::decode(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kFixedSize) return false;
  basalis::MemoryFile file(bytes);
  ReadArchive in(&file);
  int lon = 0, lat = 0;
  unsigned int sc = 0;
  short a = 0, b = 0, count = 0;
  unsigned char c = 0;
  in >> lon >> lat >> sc >> a >> b >> c >> count;
  // A negative count is turned away before the cast, which would make it huge. Each record takes 4
  // bytes, so a count of 3 needs 12 beyond the fixed part; extra bytes at the end are accepted.
  if (count < 0 || bytes.size() < kFixedSize + 4 * std::size_t(count)) return false;
  std::vector<LMPMapRecord> read(static_cast<std::size_t>(count));
  for (LMPMapRecord& r : read) {
    short value = 0;
    unsigned char first = 0, second = 0;
    in >> value >> first >> second;
    r = {value, first, second};
  }
  // Assigned only now, so a refused file leaves the object as it was.
  longitude = lon;
  latitude = lat;
  scale = sc;
  valueA = a;
  valueB = b;
  valueC = c;
  records = std::move(read);
  return true;
}

bool LMPMapDat::Read(const std::filesystem::path& path) {
  std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  std::unique_ptr<platform::ReadableFile> file;
  try {
    file = fs->openForRead(path);
  } catch (const platform::SystemError&) {
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(file->size(), kMaxFileSize)));
  // Cut to what was really read, so that a short read fails decode's size checks instead of
  // passing as zeros.
  bytes.resize(file->read(bytes.data(), bytes.size()));
  return decode(bytes);
}

bool LMPMapDat::Write(const std::filesystem::path& path) {
  std::optional<platform::ReplacingFile> file;
  try {
    file.emplace(platform::currentFileSystem(), path);
  } catch (const platform::SystemError&) {
    return false;
  }
  const std::vector<std::uint8_t> bytes = encode();
  file->write(bytes.data(), bytes.size());
  file->commit();
  return true;
}

std::string startPositionDrivePath(char drive) {
  return std::string(1, drive) + ":\\" + kStartPositionCardPath;
}

std::uint32_t startScaleForLevel(int level, std::uint32_t current) {
  switch (level) {
    case 0:
      return 100000;
    case 1:
      return 22000;
    case 2:
      return 3000;
    case 3:
      return 250;
    default:
      return current;
  }
}

// Scales a coordinate whose full circle is 2^32 units, dropping its sign. A latitude past 2^30, a
// quarter circle, is folded back: 5 * 2^28 becomes 3 * 2^28, which gives 2,430,000 tenths and a
// result of 243,000,000. The division truncates before the factor of 100, so results are multiples
// of 100; the largest, 648,000,000, fits 32 bits.
std::int32_t startPositionValue(std::int32_t coordinate, bool latitude) {
  // 64 bits: the magnitude of -2^31 and the product below do not fit 32.
  std::int64_t c = coordinate;
  if (c < 0) c = -c;
  if (latitude && c >= (std::int64_t(1) << 30)) c = (std::int64_t(1) << 31) - c;
  const std::int64_t tenths = c * 12'960'000 / (std::int64_t(1) << 32);
  return static_cast<std::int32_t>(tenths * 100);
}

void placeStart(LMPMapDat& file, const MapRectangle& tile, int level) {
  file.scale = startScaleForLevel(level, file.scale);
  file.latitude = startPositionValue(tile.centerY, true);
  file.longitude = startPositionValue(tile.centerX, false);
}

}  // namespace orlique
