#pragma once
// Users-data windows: rectangles of interest over the map that the reader's road finding and
// the drawing library's map windows test positions and rectangles against. A window whose
// width or height is negative stands for the whole world. The delta variant also remembers
// where its rectangle was before the last move, so that only the newly uncovered part counts.
//
// Windows are made on the heap by `define` and destroyed by their own `undefine`; whoever holds
// one last calls `undefine`. No locking: a window belongs to one thread at a time.

#include <cstdint>

#include "basalis/basalis_export.h"
#include "terrava/geometry.h"

namespace basalis {

class BASALIS_EXPORT UsersDataWindow {
 public:
  // A new window over r. Allocation failure throws std::bad_alloc.
  static UsersDataWindow* define(MapRectangle& r);

  virtual void undefine() = 0;
  virtual void redefine(MapRectangle& r) = 0;

  const TerravaRect& rectangle() const;
  // Latitude first, then longitude.
  int contain(long y, long x) const;
  // Whether the rectangle spanned by two corner points concerns the window.
  int contain(MapCoord& a, MapCoord& b) const;
  int intersect(TerravaRect& r) const;

 protected:
  UsersDataWindow() = default;
  ~UsersDataWindow() = default;
};

class BASALIS_EXPORT UsersDataDeltaWindow {
 public:
  // A new window over r, without a previous rectangle. Allocation failure throws std::bad_alloc.
  static UsersDataDeltaWindow* define(MapRectangle& r);

  virtual void undefine() = 0;
  // Also forgets the previous rectangle.
  virtual void redefine(MapRectangle& r) = 0;
  // The rectangle becomes the previous one and moves by d (wrapping 32-bit addition).
  virtual void move(const MapCoord& d) = 0;

  const TerravaRect& rectangle() const;
  const TerravaRect& prevRectangle() const;
  int hasPrevRectangle() const;
  // The tests count only what lies in the rectangle and not in the previous one.
  int contain(long y, long x) const;
  int contain(MapCoord& a, MapCoord& b) const;
  int intersect(TerravaRect& r) const;

 protected:
  UsersDataDeltaWindow() = default;
  ~UsersDataDeltaWindow() = default;
};

// The implementations. Their fields are read in this order by the reader and the drawing
// library: the whole-world flag, the rectangle, and for the delta window the previous rectangle.
class BASALIS_EXPORT UsersDataWindowImpl final : public UsersDataWindow {
 public:
  explicit UsersDataWindowImpl(const MapRectangle& r);

  void undefine() override;
  void redefine(MapRectangle& r) override;

  std::int32_t wholeWorld() const { return wholeWorld_; }
  const TerravaRect& rectangle() const { return rect_; }
  int contain(long y, long x) const;
  int contain(MapCoord& a, MapCoord& b) const;
  int intersect(TerravaRect& r) const;

 private:
  std::int32_t wholeWorld_;
  TerravaRect rect_;
};

class BASALIS_EXPORT UsersDataDeltaWindowImpl final : public UsersDataDeltaWindow {
 public:
  explicit UsersDataDeltaWindowImpl(const MapRectangle& r);

  void undefine() override;
  void redefine(MapRectangle& r) override;
  void move(const MapCoord& d) override;

  std::int32_t wholeWorld() const { return wholeWorld_; }
  const TerravaRect& rectangle() const { return rect_; }
  const TerravaRect& prevRectangle() const { return prev_; }
  // 0 exactly when all four edges of the previous rectangle are 1 (none).
  int hasPrevRectangle() const;
  int contain(long y, long x) const;
  int contain(MapCoord& a, MapCoord& b) const;
  int intersect(TerravaRect& r) const;

 private:
  std::int32_t wholeWorld_;
  TerravaRect rect_;
  TerravaRect prev_;
};

}  // namespace basalis
