#pragma once
// Where an edge from start to end crosses a border of the clip rectangle, for the polygon
// clips. The int form is exact: a wide product and a quotient truncated toward zero.

namespace tul::detail {

// The coordinate along the other axis where the edge reaches border, given the edge's start
// (s, sOther) and end (e, eOther) along the border's axis; s != e.
inline int borderCrossing(int border, int s, int e, int sOther, int eOther) {
  __int128 product =
      static_cast<__int128>(static_cast<long long>(border) - s) * (static_cast<long long>(eOther) - sOther);
  return static_cast<int>(sOther + product / (static_cast<long long>(e) - s));
}

inline double borderCrossing(double border, double s, double e, double sOther, double eOther) {
  return sOther + (border - s) * (eOther - sOther) / (e - s);
}

// The four borders in the order the polygon clips take them.
enum class Border { kBottom, kRight, kTop, kLeft };
inline constexpr Border kBorderOrder[] = {Border::kBottom, Border::kRight, Border::kTop, Border::kLeft};

template <class T, class Point, class Rect>
bool insideBorder(Border border, Rect const& r, Point const& p) {
  switch (border) {
    case Border::kBottom:
      return p.y >= r.y0;
    case Border::kRight:
      return p.x <= r.x1;
    case Border::kTop:
      return p.y <= r.y1;
    case Border::kLeft:
      return p.x >= r.x0;
  }
  return false;
}

// The point where the edge start-end, whose ends lie on different sides, crosses the border.
template <class T, class Point, class Rect>
Point crossBorder(Border border, Rect const& r, Point const& start, Point const& end) {
  switch (border) {
    case Border::kBottom:
      return {borderCrossing(r.y0, start.y, end.y, start.x, end.x), r.y0};
    case Border::kTop:
      return {borderCrossing(r.y1, start.y, end.y, start.x, end.x), r.y1};
    case Border::kRight:
      return {r.x1, borderCrossing(r.x1, start.x, end.x, start.y, end.y)};
    case Border::kLeft:
      return {r.x0, borderCrossing(r.x0, start.x, end.x, start.y, end.y)};
  }
  return start;
}

}  // namespace tul::detail
