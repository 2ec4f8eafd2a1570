#pragma once
// The value types of the GDI-like drawing context: colours as COLORREF (0x00BBGGRR, red in the
// low byte) and rectangles whose right and bottom edges lie outside them.

#include <QRect>
#include <QRgb>
#include <algorithm>
#include <cstdint>

#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

using COLORREF = std::uint32_t;
using DWORD = std::uint32_t;

// What getPixel answers outside the surface or the clip.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr COLORREF rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         (static_cast<COLORREF>(b & 0xFF) << 16);
}
constexpr int getRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int getGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int getBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Surfaces are 32-bit images whose pixels are always opaque.
constexpr QRgb toQRgb(COLORREF c) {
  return 0xFF000000u | (static_cast<QRgb>(getRValue(c)) << 16) | (static_cast<QRgb>(getGValue(c)) << 8) |
         static_cast<QRgb>(getBValue(c));
}
constexpr COLORREF fromQRgb(QRgb p) {
  return rgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
             static_cast<int>(p & 0xFF));
}

// A rectangle whose right column and bottom row are not part of it.
struct PLATFORM_UI_EXPORT Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr Rect intersected(const Rect& o) const {
    const Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                 std::min(bottom, o.bottom)};
    return r.isEmpty() ? Rect{} : r;
  }
  QRect toQRect() const { return QRect(left, top, width(), height()); }
  static constexpr Rect fromSize(int x, int y, int cx, int cy) { return Rect{x, y, x + cx, y + cy}; }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::ui
