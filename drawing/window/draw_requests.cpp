/*
 * Collects draw requests for a later pass and lends out the surfaces that passes draw on. A
 * request merges into the tail while that tail's kick is 0; otherwise it is appended, unless it is
 * a redundant redraw. Surfaces are taken from and put back at either end of a list, while a count
 * of pending draws drives an event that callers can wait on. Each container has one recursive
 * lock, so a SurfaceQueue method can call EndDraw while holding it.
 */
#include "draw_requests.h"

namespace pictora {

int DrawRequestQueue::Add(const DrawRequest& r) {
  std::lock_guard lock(lock_);
  if (!requests_.empty() && requests_.back().kick == 0) {
    DrawRequest& t = requests_.back();
    // The tail takes over the new kick, so a nonzero one closes it: the next Add no longer merges
    // here.
    t.kick = r.kick;
    t.moveMode = r.moveMode;
    t.fullQuality = r.fullQuality;
    // Merged payloads replace the earlier ones; they are not combined.
    if (r.flags & DrawRequest::kScale) t.scale = r.scale;
    if (r.flags & DrawRequest::kCentre) t.centre = r.centre;
    if (r.flags & DrawRequest::kMove) t.dx = r.dx, t.dy = r.dy;
    if (r.flags & DrawRequest::kZoom)
      t.zoomRatio = r.zoomRatio, t.zoomMode = r.zoomMode, t.zoomPoint = r.zoomPoint;
    if (r.flags & DrawRequest::kTiltStep) t.tiltStep = r.tiltStep;
    if (r.flags & DrawRequest::kRotationStep) t.rotationStep = r.rotationStep;
    if (r.flags & DrawRequest::kGrayMode) t.grayMode = r.grayMode;
    if (r.flags & DrawRequest::kColourDisplay) t.colourDisplay = r.colourDisplay;
    if (r.flags & DrawRequest::kViewVector) {
      // This test needs the tail's flags as they were before the merge, so they are combined last.
      // A rotation-only vector followed by a tilt-only one ends with both parts valid.
      if (t.flags & DrawRequest::kViewVector) {
        t.viewVector.valid |= r.viewVector.valid;
        if (r.viewVector.valid & VPMoveVector::kRotationValid) t.viewVector.rotation = r.viewVector.rotation;
        if (r.viewVector.valid & VPMoveVector::kTiltValid) t.viewVector.tilt = r.viewVector.tilt;
      } else {
        t.viewVector = r.viewVector;
      }
    }
    t.flags |= r.flags;
    return 1;
  }
  // A redraw behind a redraw that is already on its way adds nothing.
  if (!requests_.empty() && r.flags == 0 && requests_.back().flags == 0) return 0;
  requests_.push_back(r);
  return 1;
}

// Kicks of 1, 1, 0 from the head give 2.
int DrawRequestQueue::CountKicked() const {
  std::lock_guard lock(lock_);
  int n = 0;
  for (const DrawRequest& r : requests_) {
    if (r.kick == 0) break;
    ++n;
  }
  return n;
}

bool DrawRequestQueue::HasUnkickedTail() const {
  std::lock_guard lock(lock_);
  return !requests_.empty() && requests_.back().kick == 0;
}

DrawRequest DrawRequestQueue::RemoveHead() {
  std::lock_guard lock(lock_);
  DrawRequest r = requests_.front();
  requests_.pop_front();
  return r;
}

void DrawRequestQueue::PushHead(const DrawRequest& r) {
  std::lock_guard lock(lock_);
  requests_.push_front(r);
}

bool DrawRequestQueue::empty() const {
  std::lock_guard lock(lock_);
  return requests_.empty();
}

void DrawRequestQueue::SetScrollRequest(const DrawRequest& r) {
  std::lock_guard lock(lock_);
  scroll_ = r;
}

DrawRequest DrawRequestQueue::GetScrollRequest() const {
  std::lock_guard lock(lock_);
  return scroll_;
}

void SurfaceQueue::AddPair(CDC* a, CDC* b) {
  std::lock_guard lock(lock_);
  if (a) surfaces_.push_back(a);
  if (b) surfaces_.push_back(b);
}

// A borrowed surface stays in the list and must not be handed out for drawing. With `fallback`,
// and exactly two surfaces, the one at the other end is taken instead. If nothing is taken,
// `endIfNone` gives back the caller's BeginDraw.
SurfaceQueue::CDC* SurfaceQueue::TakeNewest(bool fallback, bool endIfNone) {
  std::lock_guard lock(lock_);
  if (!surfaces_.empty() && surfaces_.front() != borrowed_) {
    CDC* s = surfaces_.front();
    surfaces_.pop_front();
    return s;
  }
  if (fallback && surfaces_.size() == 2 && surfaces_.front() == borrowed_) {
    CDC* s = surfaces_.back();
    surfaces_.pop_back();
    return s;
  }
  if (endIfNone) EndDraw();
  return nullptr;
}

SurfaceQueue::CDC* SurfaceQueue::TakeOldest(bool fallback, bool endIfNone) {
  std::lock_guard lock(lock_);
  if (!surfaces_.empty() && surfaces_.back() != borrowed_) {
    CDC* s = surfaces_.back();
    surfaces_.pop_back();
    return s;
  }
  if (fallback && surfaces_.size() == 2 && surfaces_.back() == borrowed_) {
    CDC* s = surfaces_.front();
    surfaces_.pop_front();
    return s;
  }
  if (endIfNone) EndDraw();
  return nullptr;
}

// EndDraw may wake a waiter before the surface is in the list, but the waiter needs this same lock
// to look, so it finds the surface in place.
void SurfaceQueue::PutNewest(CDC* s, bool endDraw) {
  std::lock_guard lock(lock_);
  if (endDraw) EndDraw();
  surfaces_.push_front(s);
}

void SurfaceQueue::PutOldest(CDC* s, bool endDraw) {
  std::lock_guard lock(lock_);
  if (endDraw) EndDraw();
  surfaces_.push_back(s);
}

// The wait comes before the lock: EndDraw needs the lock to set the event, so waiting while
// holding it would never end. One surface is lent at a time; a second call gets null until Unlock.
SurfaceQueue::CDC* SurfaceQueue::Lock(bool wait) {
  if (wait) idle_.wait();
  std::lock_guard lock(lock_);
  if (borrowed_ != nullptr || surfaces_.empty()) return nullptr;
  borrowed_ = surfaces_.front();
  return borrowed_;
}

void SurfaceQueue::Unlock(CDC* s) {
  std::lock_guard lock(lock_);
  if (s == borrowed_) borrowed_ = nullptr;
}

// Drops the pointers without deleting the surfaces, and leaves `borrowed_` as it is.
void SurfaceQueue::RemoveAll(bool wait) {
  if (wait) idle_.wait();
  std::lock_guard lock(lock_);
  surfaces_.clear();
}

// The event is set only while the count is 0, so two begins need two ends before waiters go on.
void SurfaceQueue::BeginDraw() {
  std::lock_guard lock(lock_);
  ++pending_;
  idle_.reset();
}

void SurfaceQueue::EndDraw() {
  std::lock_guard lock(lock_);
  // An end without a begin would wrap the count and leave the queue busy for ever.
  if (pending_ == 0) return;
  if (--pending_ == 0) idle_.set();
}

std::size_t SurfaceQueue::size() const {
  std::lock_guard lock(lock_);
  return surfaces_.size();
}

std::uint32_t SurfaceQueue::pendingDraws() const {
  std::lock_guard lock(lock_);
  return pending_;
}

}  // namespace pictora
