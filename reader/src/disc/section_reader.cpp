#include "disc/section_reader.h"

#include <cstring>

namespace terrava::detail {

std::int32_t SectionReader::angle24() {
  const std::uint8_t* p = take(3);
  const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  return static_cast<std::int32_t>(v << 8) >> 8;
}

SectorAddress SectionReader::sectorAddress(bool binaryAddresses) {
  const std::uint8_t* p = take(3);
  if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) return SectorAddress();
  if (!binaryAddresses) return SectorAddress(p[0], p[1], p[2]);
  const std::uint32_t frames = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  return SectorAddress(frames - 150);
}

void SectionReader::copy(void* destination, std::size_t n) {
  if (n != 0) std::memcpy(destination, take(n), n);
}

}  // namespace terrava::detail
