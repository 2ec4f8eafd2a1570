#pragma once
// The clipping of the rectangle operations of Dibits and the per-pixel walks over an area.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace basalis::dib {

// An area of a buffer and where the other buffer of the operation is read from.
struct Area {
  int x = 0;  // first column in this buffer
  int y = 0;  // first buffer row in this buffer
  int w = 0;
  int h = 0;
  int otherX = 0;  // first column read from the other buffer
  int otherY = 0;
};

// The rectangle (x, y, w, h) clipped to a buffer of width x height: cut at the far edges first,
// then shortened by what lies before column and row 0. Nothing when it leaves no pixel.
inline std::optional<Area> clip(int width, int height, int x, int y, int w, int h) {
  long long cw = w;
  long long ch = h;
  if (static_cast<long long>(x) + cw >= width) cw = static_cast<long long>(width) - x;
  if (static_cast<long long>(y) + ch >= height) ch = static_cast<long long>(height) - y;
  if (x < 0) cw += x;
  if (y < 0) ch += y;
  if (cw <= 0 || ch <= 0) return std::nullopt;
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  return Area{x0,
              y0,
              static_cast<int>(cw),
              static_cast<int>(ch),
              static_cast<int>(x0 - static_cast<long long>(x)),
              static_cast<int>(y0 - static_cast<long long>(y))};
}

inline std::uint8_t* pixel(std::uint8_t* bits, int width, int x, int y) {
  return bits +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
}

// Runs op(pixel) over the area of a buffer.
template <typename Op>
void forEachPixel(std::uint8_t* bits, int width, const Area& a, Op op) {
  for (int j = 0; j < a.h; ++j) {
    std::uint8_t* p = pixel(bits, width, a.x, a.y + j);
    for (int i = 0; i < a.w; ++i, p += 4) op(p, i, j);
  }
}

// Runs op(channel, otherChannel) -> new channel on blue, green and red of every pixel of the
// area, the other buffer read from the area's other origin.
template <typename Op>
void combine(std::uint8_t* bits, int width, const std::uint8_t* other, int otherWidth, const Area& a, Op op) {
  for (int j = 0; j < a.h; ++j) {
    std::uint8_t* p = pixel(bits, width, a.x, a.y + j);
    const std::uint8_t* o = pixel(const_cast<std::uint8_t*>(other), otherWidth, a.otherX, a.otherY + j);
    for (int i = 0; i < a.w; ++i, p += 4, o += 4) {
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(op(static_cast<int>(p[c]), static_cast<int>(o[c])));
    }
  }
}

// The glass formula: the channel moves towards its target by alpha / 256 of the way, the step
// rounded toward minus infinity.
inline std::uint8_t glass(int c, int target, int alpha) {
  const long long step = (static_cast<long long>(alpha) * (static_cast<long long>(target) - c)) >> 8;
  return static_cast<std::uint8_t>(c + step);
}

}  // namespace basalis::dib
