#pragma once
// Disc positions as the disc's own records give them: a three-byte sector address (BCD
// minute-second-frame, or a plain 24-bit number on discs with binary addresses; both count from
// sector -150), and an extent of bytes from such a sector.

#include <array>
#include <cstdint>

namespace tilewright {

struct DiscAddress {
  std::array<std::uint8_t, 3> bytes{0xFF, 0xFF, 0xFF};

  static constexpr DiscAddress none() { return {}; }
  static constexpr DiscAddress label() { return DiscAddress{{0xFF, 0xFF, 0xFE}}; }
  static DiscAddress from(const std::uint8_t* p) { return DiscAddress{{p[0], p[1], p[2]}}; }

  bool isNone() const { return bytes == std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}; }
  bool isLabel() const { return bytes == std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFE}; }
  // The 24-bit value b0 << 16 | b1 << 8 | b2: the caches' key.
  std::uint32_t value24() const {
    return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
  }
  // The sector number in the disc's address form. An address before the first sector of the
  // medium (below the 150 lead-in frames) is inconsistent data (TVException 5).
  std::uint32_t sectorNumber(bool binary) const;

  bool operator==(const DiscAddress&) const = default;
};

struct DiscExtent {
  DiscAddress address;
  std::uint32_t offset = 0;  // bytes from the start of the address's sector
  std::uint32_t size = 0;    // bytes
};

}  // namespace tilewright
