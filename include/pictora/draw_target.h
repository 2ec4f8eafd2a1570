#pragma once
// The three drawing calls that a ViewPoint makes at projected places, as the drawing context of a
// surface offers them. Each returns what the drawing context returns.

#include <cstdint>

#include "pictora/window_types.h"

namespace pictora {

class DrawTarget {
 public:
  // Text formatted into `rect` (the drawing context may change the rectangle it is given).
  virtual int drawText(const char* text, int count, Rect* rect, std::uint32_t format) = 0;
  // Text with its reference point at (x, y).
  virtual bool extTextOut(int x, int y, std::uint32_t options, const Rect* clip, const char* text,
                          std::uint32_t count, const int* dx) = 0;
  // A device-independent bitmap stretched into the destination rectangle.
  virtual int stretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                            int srcWidth, int srcHeight, const void* bits, const void* bitmapInfo,
                            std::uint32_t usage, std::uint32_t rop) = 0;

 protected:
  ~DrawTarget() = default;
};

}  // namespace pictora
