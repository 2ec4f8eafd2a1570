#pragma once
// Window points and rectangles of the drawing library, laid out as the drawing context takes them:
// 32-bit pixel coordinates, x to the right and y downwards; a rectangle excludes its right and
// bottom edges.

#include <cstdint>

namespace pictora {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace pictora
