#pragma once
// Field access for disc blocks that the converter holds in memory. Blocks are loaded whole and
// their known big-endian fields are turned into the machine's order in place, once; afterwards
// the conversion reads them with loadU16/loadU32 (unaligned, machine order).

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tilewright {

inline void toNative16(std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) std::swap(p[0], p[1]);
}

inline void toNative32(std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
}

inline std::uint16_t loadU16(const std::uint8_t* p) noexcept {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline std::uint32_t loadU32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Big-endian values of blocks that are decoded rather than kept.
inline std::uint16_t bigU16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t bigU32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Signed 24-bit big-endian value.
inline std::int32_t bigI24(const std::uint8_t* p) noexcept {
  const std::uint32_t u = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  return static_cast<std::int32_t>(u << 8) >> 8;
}

// True when [offset, offset + length) lies inside a block of `size` bytes (no overflow).
inline bool fitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) noexcept {
  return offset <= size && length <= size - offset;
}

}  // namespace tilewright
