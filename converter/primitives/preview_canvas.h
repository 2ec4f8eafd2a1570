#pragma once
// Where a primitive draws its preview: positions in device pixels, colours as 32-bit COLORREF
// values (red | green << 8 | blue << 16). Every line is solid and one pixel wide. A
// canvas over the program's drawing context implements it; the conversion itself never draws.

#include <cstddef>
#include <cstdint>

namespace tilewright {

struct PreviewPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(PreviewPoint const&, PreviewPoint const&) = default;
};

class PreviewCanvas {
 public:
  virtual ~PreviewCanvas() = default;
  // An open line through the points.
  virtual void polyline(PreviewPoint const* points, std::size_t count, std::uint32_t penColour) = 0;
  // A filled polygon, outlined with penColour unless `outlined` is false.
  virtual void polygon(PreviewPoint const* points, std::size_t count, std::uint32_t fillColour, bool outlined,
                       std::uint32_t penColour) = 0;
  virtual void pixel(int x, int y, std::uint32_t colour) = 0;
};

}  // namespace tilewright
