#pragma once
// Pixel helpers of the drawing context: rows of a 32-bit surface, DIB pixel bytes, raster
// operations and the colour/monochrome conversions of a blit.

#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/ui/gdi_context.h"

namespace platform::ui::pixels {

inline QRgb* row(QImage& image, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); }
inline const QRgb* row(const QImage& image, int y) {
  return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

inline bool contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The rectangle (x, y, cx, cy) without overflow: edges beyond the int range are pulled in, which
// changes nothing once the result is clipped to a surface.
inline Rect areaOf(long long x, long long y, long long cx, long long cy) {
  if (cx <= 0 || cy <= 0) return Rect{};
  auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
  return Rect{clamp(x), clamp(y), clamp(x + cx), clamp(y + cy)};
}

inline constexpr QRgb kBlack = 0xFF000000u;
inline constexpr QRgb kWhite = 0xFFFFFFFFu;

// `over` laid on `under` with coverage `alpha` (0-255), channel by channel; opaque result.
inline QRgb blend(QRgb over, QRgb under, unsigned alpha) {
  const auto mix = [alpha](unsigned a, unsigned b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
  return 0xFF000000u | (mix((over >> 16) & 0xFF, (under >> 16) & 0xFF) << 16) |
         (mix((over >> 8) & 0xFF, (under >> 8) & 0xFF) << 8) | mix(over & 0xFF, under & 0xFF);
}

// The nearer of black and white.
inline QRgb nearestMono(COLORREF c) {
  return getRValue(c) + getGValue(c) + getBValue(c) >= 383 ? kWhite : kBlack;
}

inline QRgb fromDibBytes(const unsigned char* p) {
  return 0xFF000000u | (static_cast<QRgb>(p[2]) << 16) | (static_cast<QRgb>(p[1]) << 8) | p[0];
}
inline void toDibBytes(QRgb pixel, unsigned char* p) {
  p[0] = static_cast<unsigned char>(pixel & 0xFF);
  p[1] = static_cast<unsigned char>((pixel >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>((pixel >> 16) & 0xFF);
  p[3] = 0;
}

// A ternary raster operation with the default white brush as pattern: bit i of the operation's
// code (bits 16-23) is the result for pattern bit i & 4, source bit i & 2, destination bit i & 1.
inline QRgb rop3(DWORD rop, QRgb s, QRgb d) {
  const std::uint32_t src = s & 0xFFFFFF;
  const std::uint32_t dst = d & 0xFFFFFF;
  switch (rop) {
    case SRCCOPY:
      return 0xFF000000u | src;
    case SRCAND:
      return 0xFF000000u | (src & dst);
    case SRCPAINT:
      return 0xFF000000u | src | dst;
    default:
      break;
  }
  const unsigned code = (rop >> 16) & 0xFF;
  constexpr std::uint32_t pattern = 0xFFFFFF;
  std::uint32_t result = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (((code >> i) & 1) == 0) continue;
    result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
  }
  return 0xFF000000u | (result & 0xFFFFFF);
}

// How a source pixel enters a destination of the other kind.
class Conversion {
 public:
  Conversion() = default;
  static Conversion between(bool sourceMono, COLORREF sourceBackground, bool destMono, COLORREF destText,
                            COLORREF destBackground) {
    Conversion c;
    if (sourceMono && !destMono) {
      c.mode_ = Mode::MonoToColour;
      c.zero_ = toQRgb(destText);
      c.one_ = toQRgb(destBackground);
    } else if (!sourceMono && destMono) {
      c.mode_ = Mode::ColourToMono;
      c.key_ = toQRgb(sourceBackground) & 0xFFFFFF;
    }
    return c;
  }
  QRgb operator()(QRgb s) const {
    switch (mode_) {
      case Mode::MonoToColour:
        return (s & 0xFFFFFF) != 0 ? one_ : zero_;
      case Mode::ColourToMono:
        return (s & 0xFFFFFF) == key_ ? kWhite : kBlack;
      case Mode::Same:
        break;
    }
    return s;
  }

 private:
  enum class Mode { Same, MonoToColour, ColourToMono };
  Mode mode_ = Mode::Same;
  QRgb zero_ = kBlack;
  QRgb one_ = kWhite;
  std::uint32_t key_ = 0;
};

}  // namespace platform::ui::pixels
