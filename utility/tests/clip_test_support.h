#pragma once
// Helpers shared by the clipping tests, which run each case on int and on double.

#include <gtest/gtest.h>

#include <vector>

#include "tulbase/geometry.h"

namespace tultest {

using CoordinateTypes = ::testing::Types<int, double>;

template <class T>
std::vector<tul::point2<T>> points(std::initializer_list<std::pair<int, int>> xy) {
  std::vector<tul::point2<T>> out;
  for (auto [x, y] : xy) out.push_back({static_cast<T>(x), static_cast<T>(y)});
  return out;
}

template <class T>
bool insideRect(tul::rect<T> const& r, tul::point2<T> const& p) {
  return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}

// A ring that runs back and forth across the rectangle (0, 0)-(1000, 1000) between points
// beyond opposite corners, so that every border cuts it many times.
template <class T>
std::vector<tul::point2<T>> cornerZigZag(int n) {
  std::vector<tul::point2<T>> out;
  for (int k = 0; k < n; ++k) {
    int s = k * 4;
    switch (k % 4) {
      case 0:
        out.push_back({T(-10 - s / 8), T(-30 - s)});
        break;
      case 1:
        out.push_back({T(1200 + s), T(1300 + s / 8)});
        break;
      case 2:
        out.push_back({T(-30 - s), T(-10 - s / 8)});
        break;
      case 3:
        out.push_back({T(1300 + s / 8), T(1200 + s)});
        break;
    }
  }
  return out;
}

}  // namespace tultest

template <class T>
void PrintTo(tul::point2<T> const& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
