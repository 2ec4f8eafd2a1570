/*
 * Converts the disc's three-byte addresses, BCD minute-second-frame or binary frame counts, into
 * sector numbers.
 */
#include "terrava/sector_address.h"

#include "disc/section_reader.h"
#include "terrava/byte_stream.h"

namespace {
// CD addressing starts two seconds (150 frames) before sector 0; both address forms keep it.
constexpr std::uint32_t kLeadInFrames = 150;
}  // namespace

SectorAddress::SectorAddress(std::uint8_t minute, std::uint8_t second, std::uint8_t frame)
    : sectorNumber_(MSFtoSN(BCDtoBIN(minute), BCDtoBIN(second), BCDtoBIN(frame))) {}

// Takes plain binary values, so the constructor converts from BCD first. At 60 seconds a minute
// and 75 frames a second, 00:02:16 gives 2 * 75 + 16 - 150 = 16.
std::uint32_t SectorAddress::MSFtoSN(std::uint8_t minute, std::uint8_t second, std::uint8_t frame) {
  return (std::uint32_t{minute} * 60 + second) * 75 + frame - kLeadInFrames;
}

void SectorAddress::streamInFrom(TerravaObjectByteStream& stream) {
  std::uint8_t bytes[3];
  stream.getBytes(3, bytes);
  *this = terrava::detail::sectorAddressFromBytes(bytes, stream.binarySectorAddresses != 0);
}

namespace terrava::detail {

SectorAddress sectorAddressFromBytes(const std::uint8_t* p, bool binaryAddresses) {
  // Tested before either form is decoded, since both would turn FF FF FF into an ordinary number.
  if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) return SectorAddress();
  if (!binaryAddresses) return SectorAddress(p[0], p[1], p[2]);
  return SectorAddress(platform::loadBigEndian<3>(p) - kLeadInFrames);
}

}  // namespace terrava::detail
