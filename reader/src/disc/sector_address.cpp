#include "terrava/sector_address.h"

#include "terrava/byte_stream.h"

namespace {
// CD addressing starts two seconds (150 frames) before sector 0; both address forms keep it.
constexpr std::uint32_t kLeadInFrames = 150;
}  // namespace

SectorAddress::SectorAddress(std::uint8_t minute, std::uint8_t second, std::uint8_t frame)
    : sectorNumber_(MSFtoSN(BCDtoBIN(minute), BCDtoBIN(second), BCDtoBIN(frame))) {}

std::uint32_t SectorAddress::MSFtoSN(std::uint8_t minute, std::uint8_t second, std::uint8_t frame) {
  return (std::uint32_t{minute} * 60 + second) * 75 + frame - kLeadInFrames;
}

void SectorAddress::streamInFrom(TerravaObjectByteStream& stream) {
  std::uint8_t b0, b1, b2;
  stream >> b0 >> b1 >> b2;
  if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF) {
    sectorNumber_ = 0;
  } else if (stream.binarySectorAddresses == 0) {
    sectorNumber_ = MSFtoSN(BCDtoBIN(b0), BCDtoBIN(b1), BCDtoBIN(b2));
  } else {
    sectorNumber_ = ((std::uint32_t{b0} << 16) | (std::uint32_t{b1} << 8) | b2) - kLeadInFrames;
  }
}
