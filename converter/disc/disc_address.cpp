/*
 * Turns a three-byte disc address into a sector number.
 */
#include "disc/disc_address.h"

#include "disc/tv_exception.h"

namespace tilewright {

namespace {
constexpr std::uint32_t kLeadInFrames = 150;
std::uint32_t fromBcd(std::uint8_t b) { return (b >> 4) * 10u + (b & 15u); }
}  // namespace

std::uint32_t DiscAddress::sectorNumber(bool binary) const {
  // BCD bytes 01 02 03 are (60 + 2) * 75 + 3 = 4653 frames, which is sector 4503.
  const std::uint32_t frames =
      binary ? value24() : (fromBcd(bytes[0]) * 60 + fromBcd(bytes[1])) * 75 + fromBcd(bytes[2]);
  if (frames < kLeadInFrames) throwInconsistentDisc();
  return frames - kLeadInFrames;
}

}  // namespace tilewright
