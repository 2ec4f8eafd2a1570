#pragma once
// Plane geometry types shared by the clipping functions and the line and polygon queries,
// each on int or double coordinates.

namespace tul {

// Axis-parallel rectangle, borders included: a point is inside when x0 <= x <= x1 and
// y0 <= y <= y1.
template <class T>
struct rect {
  T x0;  // low x
  T y0;  // low y
  T x1;  // high x
  T y1;  // high y

  friend bool operator==(rect const&, rect const&) = default;
};

template <class T>
struct point2 {
  T x;
  T y;

  friend bool operator==(point2 const&, point2 const&) = default;
};

template <class T>
struct tuple2 {
  T x;
  T y;

  friend bool operator==(tuple2 const&, tuple2 const&) = default;
};

}  // namespace tul
