#pragma once
// 32-bit size arithmetic that reports overflow instead of wrapping.

#include <cstdint>
#include <optional>

namespace tul::detail {

inline std::optional<unsigned> roundUp(std::uint64_t value, unsigned multiple) {
  std::uint64_t rounded = (value + multiple - 1) / multiple * multiple;
  if (rounded > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<unsigned>(rounded);
}

}  // namespace tul::detail
