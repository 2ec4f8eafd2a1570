#pragma once
// Conversions from the projection's doubles to the integers of window points and map
// coordinates. A projection of a point at infinity or of a degenerate view can give values far
// outside any integer range, or no number at all; these conversions never leave their range.

#include <cmath>
#include <cstdint>
#include <limits>

namespace pictora::detail {

// Truncated toward zero and limited to the 32-bit range; no number gives 0.
inline std::int32_t saturateInt32(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Truncated toward zero and taken modulo 2^32, as binary angles wrap; no number gives 0.
inline std::int32_t wrapInt32(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::trunc(v);
  constexpr double kRange = 4294967296.0;
  if (v < -2147483648.0 || v > 2147483647.0) {
    v = std::fmod(v, kRange);
    if (v < 0) v += kRange;
    if (v >= 2147483648.0) v -= kRange;
  }
  return static_cast<std::int32_t>(v);
}

// Truncated toward zero and limited to the window range +-limit; no number gives 0.
inline std::int32_t limitWindow(double v, std::int32_t limit) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v < -limit) return -limit;
  if (v > limit) return limit;
  return static_cast<std::int32_t>(v);
}

// 32-bit differences and sums of map coordinates, wrapping as the angles do.
inline std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace pictora::detail
