#pragma once
// Field access for disc blocks that the converter holds in memory. Blocks that the conversion
// keeps are loaded whole and their known big-endian fields are turned into the machine's order in
// place, once; afterwards the conversion reads them with loadU16/loadU32 (unaligned, machine
// order), so a unit read many times is not decoded again on every read.

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "disc/tv_exception.h"
#include "platform/byte_cursor.h"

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

// Blocks that are decoded rather than kept are read big-endian through the checked cursor: a read
// outside the block is inconsistent disc data (TVException 5).
struct InconsistentDisc {
  [[noreturn]] void operator()() const { throwInconsistentDisc(); }
};
using DiscBytes = platform::ByteCursor<InconsistentDisc>;

// True when [offset, offset + length) lies inside a block of `size` bytes (no overflow).
inline bool fitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) noexcept {
  return offset <= size && length <= size - offset;
}

}  // namespace tilewright
