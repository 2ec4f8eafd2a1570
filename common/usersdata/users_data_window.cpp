/*
 * Answers whether points and areas fall in a map window and, for the delta kind, whether they fall
 * in the part that the last move uncovered. The public methods here cast the object to its
 * implementation class and forward the call, so they hold only for objects made by define. An area
 * given as two corners is turned into a rectangle and ends in intersect. A negative width or
 * height bypasses the rectangle tests and makes the queries answer 1.
 */
#include "basalis/users_data_window.h"

#include <algorithm>

namespace basalis {

namespace {

std::int32_t wholeWorldOf(const MapRectangle& r) { return r.width < 0 || r.height < 0 ? 1 : 0; }

// Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic, where
// 0x7FFFFFFF + 10 becomes 0x80000009, a negative edge past the wrap.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The rectangle with all four edges 1 marks "no previous rectangle".
TerravaRect noRectangle() {
  TerravaRect r;
  r.east = r.north = r.west = r.south = 1;
  return r;
}

bool isNoRectangle(const TerravaRect& r) {
  return r.east == 1 && r.north == 1 && r.west == 1 && r.south == 1;
}

// Arguments come as y then x, while MapCoord lists x first; setting the fields by name keeps them
// from being swapped.
bool containsPoint(const TerravaRect& r, long y, long x) {
  MapCoord p;
  p.x = static_cast<std::int32_t>(x);
  p.y = static_cast<std::int32_t>(y);
  return r.contains(p);
}

TerravaRect spanned(const MapCoord& a, const MapCoord& b) {
  TerravaRect r;
  r.east = std::max(a.x, b.x);
  r.north = std::max(a.y, b.y);
  r.west = std::min(a.x, b.x);
  r.south = std::min(a.y, b.y);
  return r;
}

}  // namespace

// The caller owns the result and must give it back with undefine.
UsersDataWindow* UsersDataWindow::define(MapRectangle& r) { return new UsersDataWindowImpl(r); }

const TerravaRect& UsersDataWindow::rectangle() const {
  return static_cast<const UsersDataWindowImpl*>(this)->rectangle();
}
int UsersDataWindow::contain(long y, long x) const {
  return static_cast<const UsersDataWindowImpl*>(this)->contain(y, x);
}
int UsersDataWindow::contain(MapCoord& a, MapCoord& b) const {
  return static_cast<const UsersDataWindowImpl*>(this)->contain(a, b);
}
int UsersDataWindow::intersect(TerravaRect& r) const {
  return static_cast<const UsersDataWindowImpl*>(this)->intersect(r);
}

UsersDataWindowImpl::UsersDataWindowImpl(const MapRectangle& r) : wholeWorld_(wholeWorldOf(r)) {
  rect_.setFrom(r);
}

void UsersDataWindowImpl::undefine() { delete this; }

void UsersDataWindowImpl::redefine(MapRectangle& r) {
  // Both parts are set anew, so a whole-world window can become an ordinary one and the other way
  // round.
  wholeWorld_ = wholeWorldOf(r);
  rect_.setFrom(r);
}

int UsersDataWindowImpl::contain(long y, long x) const {
  return wholeWorld_ || containsPoint(rect_, y, x) ? 1 : 0;
}

// Asks for overlap, not full containment: an area that merely reaches into the window counts.
int UsersDataWindowImpl::contain(MapCoord& a, MapCoord& b) const {
  TerravaRect r = spanned(a, b);
  return intersect(r);
}

int UsersDataWindowImpl::intersect(TerravaRect& r) const { return wholeWorld_ || rect_.intersect(r) ? 1 : 0; }

UsersDataDeltaWindow* UsersDataDeltaWindow::define(MapRectangle& r) {
  return new UsersDataDeltaWindowImpl(r);
}

const TerravaRect& UsersDataDeltaWindow::rectangle() const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->rectangle();
}
const TerravaRect& UsersDataDeltaWindow::prevRectangle() const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->prevRectangle();
}
int UsersDataDeltaWindow::hasPrevRectangle() const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->hasPrevRectangle();
}
int UsersDataDeltaWindow::contain(long y, long x) const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->contain(y, x);
}
int UsersDataDeltaWindow::contain(MapCoord& a, MapCoord& b) const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->contain(a, b);
}
int UsersDataDeltaWindow::intersect(TerravaRect& r) const {
  return static_cast<const UsersDataDeltaWindowImpl*>(this)->intersect(r);
}

UsersDataDeltaWindowImpl::UsersDataDeltaWindowImpl(const MapRectangle& r)
    : wholeWorld_(wholeWorldOf(r)), prev_(noRectangle()) {
  rect_.setFrom(r);
}

void UsersDataDeltaWindowImpl::undefine() { delete this; }

void UsersDataDeltaWindowImpl::redefine(MapRectangle& r) {
  wholeWorld_ = wholeWorldOf(r);
  rect_.setFrom(r);
  // The old exclusion belongs to the former position; if kept, it would hide parts of the new
  // rectangle.
  prev_ = noRectangle();
}

void UsersDataDeltaWindowImpl::move(const MapCoord& d) {
  // Saved before the edges change, and only one step deep: after a second move the first rectangle
  // no longer excludes anything.
  prev_ = rect_;
  rect_.east = wrapAdd(rect_.east, d.x);
  rect_.west = wrapAdd(rect_.west, d.x);
  rect_.north = wrapAdd(rect_.north, d.y);
  rect_.south = wrapAdd(rect_.south, d.y);
}

int UsersDataDeltaWindowImpl::hasPrevRectangle() const { return isNoRectangle(prev_) ? 0 : 1; }

// Without a previous rectangle everything in the rectangle is new: the marker rectangle
// (1, 1, 1, 1) is not a place on the map and excludes nothing.
int UsersDataDeltaWindowImpl::contain(long y, long x) const {
  if (wholeWorld_) return 1;
  if (!containsPoint(rect_, y, x)) return 0;
  return hasPrevRectangle() && containsPoint(prev_, y, x) ? 0 : 1;
}

int UsersDataDeltaWindowImpl::contain(MapCoord& a, MapCoord& b) const {
  TerravaRect r = spanned(a, b);
  return intersect(r);
}

int UsersDataDeltaWindowImpl::intersect(TerravaRect& r) const {
  if (wholeWorld_) return 1;
  if (!rect_.intersect(r)) return 0;
  // Touching the old rectangle outweighs reaching into the new strip: after a move from 0..10 to
  // 5..15, an area from 10 to 14 is refused and one from 11 to 14 counts.
  return hasPrevRectangle() && prev_.intersect(r) ? 0 : 1;
}

}  // namespace basalis
