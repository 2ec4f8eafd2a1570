/*
 * Turns a sector number into a three-byte address, either BCD minute, second and frame or a
 * big-endian frame count. Sector 0 stands for "no address".
 */
#include "testing/discbuilder/sector_address_encoding.h"

#include <stdexcept>
#include <string>

namespace discbuilder {
namespace {

constexpr std::uint32_t kLeadIn = 150;  // two seconds of 75 frames before sector 0

std::uint8_t toBcd(std::uint32_t value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

}  // namespace

std::uint32_t maxEncodableSector(AddressForm form) {
  // The last BCD address is 99:59:74, frame 449999, so the highest sector is 449849.
  if (form == AddressForm::Bcd) return (99 * 60 + 59) * 75 + 74 - kLeadIn;
  return 0xFFFFFE - kLeadIn;  // 0xFFFFFF would read back as the empty address
}

std::array<std::uint8_t, 3> encodeSectorAddress(AddressForm form, std::uint32_t sector) {
  if (sector == 0) return {0xFF, 0xFF, 0xFF};
  if (sector > maxEncodableSector(form)) {
    throw std::out_of_range("sector " + std::to_string(sector) + " does not fit a three-byte address");
  }
  // Sector 16 becomes frame 166: bytes 00 02 16 in BCD, 00 00 A6 otherwise.
  const std::uint32_t frames = sector + kLeadIn;
  if (form == AddressForm::Bcd) {
    return {toBcd(frames / (60 * 75)), toBcd((frames / 75) % 60), toBcd(frames % 75)};
  }
  return {static_cast<std::uint8_t>(frames >> 16), static_cast<std::uint8_t>(frames >> 8),
          static_cast<std::uint8_t>(frames)};
}

}  // namespace discbuilder
