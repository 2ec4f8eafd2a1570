// Moving and zooming the map, the view vector of a tilted view, the view mode and the current
// position of a vehicle-style display, and the small settings of the mesh marking.
#include <algorithm>
#include <cmath>

#include "../engine/pictora_proxy.h"
#include "map_window_thread.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"

namespace pictora {

namespace {

constexpr std::uint32_t kScrollPicture = 1;
constexpr std::uint32_t kRedrawPicture = 2;
// Lets a move or zoom join the queue although a kicked request is already waiting there. It has no
// effect together with kContinuous, which is tested first.
constexpr std::uint32_t kForce = 1u << 30;
constexpr std::uint32_t kContinuous = 1u << 31;

constexpr std::uint32_t kNorthUp = 1;
constexpr std::uint32_t kHeadingUp = 2;
constexpr std::uint32_t kKeepRotation = 4;
constexpr std::uint32_t kLockViewPoint = 0x20;
constexpr std::uint32_t kUnlockViewPoint = 0x40;

// The rotation that turns a heading (2^32 units a full turn, clockwise from north) to the top.
double headingUpRotation(std::int32_t heading) {
  // The product is formed in double, so a large heading cannot overflow 32 bits. A heading of 2^30
  // is a quarter turn and gives -pi/2 before Normalize; headings past half a turn arrive as
  // negative numbers.
  return ViewPoint::Normalize(-(heading * 360.0 / kUnitsPerCircle * kPi / 180.0));
}

}  // namespace

MapWindowInterface::BOOL MapWindowThread::MoveMap(std::int32_t dx, std::int32_t dy, DWORD flags) {
  DrawRequest r;
  r.kick = 1;
  r.fullQuality = 0;
  r.flags = DrawRequest::kMove;
  // Scrolling wins when both bits are set. With neither bit the call throws before anything is
  // queued.
  if (flags & kScrollPicture)
    r.moveMode = 1;
  else if (flags & kRedrawPicture)
    r.moveMode = 0;
  else
    throw PictoraException(PictoraException::NoMoveMode);
  r.dx = dx;
  r.dy = dy;
  return postMoveOrZoom(r, flags);
}

MapWindowInterface::BOOL MapWindowThread::ZoomMapByRatio(double ratio, DWORD flags, std::int32_t x,
                                                         std::int32_t y, int) {
  DrawRequest r;
  r.kick = 1;
  r.fullQuality = 0;
  r.flags = DrawRequest::kZoom;
  r.zoomRatio = ratio;
  // The low three bits of the flags travel on as the zoom mode, so kForce and kContinuous are cut
  // off here and act in postMoveOrZoom.
  r.zoomMode = static_cast<std::int32_t>(flags & 7);
  r.zoomPoint = MapCoord{x, y};
  return postMoveOrZoom(r, flags);
}

// Moves and zooms are kicked even while drawing is suspended: the user is dragging.
MapWindowInterface::BOOL MapWindowThread::postMoveOrZoom(const DrawRequest& r, DWORD flags) {
  if (flags & kContinuous) {
    // The request is stored before the flag is raised, so a thread woken by the message finds it.
    // While the flag is already up, further calls store their request and post no second message.
    requests_.SetScrollRequest(r);
    // The flag goes up before the message: the thread re-posts only while it is set.
    if (scrollPosted_.exchange(1) == 0) postScroll();
    return 1;
  }
  // A step that meets a waiting kicked request is dropped and reported with 0, so input arriving
  // faster than the drawing does not pile up.
  if (requests_.CountKicked() >= 1 && !(flags & kForce)) return 0;
  requests_.Add(r);
  postNext();
  return 1;
}

void MapWindowThread::StopMove() { scrollPosted_ = 0; }

void MapWindowThread::StopMoveAndRedraw() {
  // The flag is cleared first, so that the scrolling is no longer re-posted when the redraw is
  // asked for.
  scrollPosted_ = 0;
  Redraw(1);
}

MapWindowInterface::BOOL MapWindowThread::MoveViewPoint(const VPMoveVector* v, BOOL force, BOOL kick) {
  if (!v) return 0;
  DrawRequest r;
  r.fullQuality = 0;
  r.flags = DrawRequest::kViewVector;
  r.viewVector = *v;
  return enqueue(r, force, kick);
}

void MapWindowThread::GetViewPointVector(VPMoveVector* out) {
  if (!out) return;
  pictora::DrawnView drawn;
  // The vector comes from the view as last drawn, so a MoveViewPoint still in the queue does not
  // show in it yet.
  GetDrawnView(&drawn);
  *out = drawn.vector;
}

MapWindowInterface::BOOL MapWindowThread::Tilt(double step, BOOL force, BOOL kick) {
  DrawRequest r;
  r.fullQuality = 0;
  r.flags = DrawRequest::kTiltStep;
  r.tiltStep = step;
  return enqueue(r, force, kick);
}

MapWindowInterface::BOOL MapWindowThread::Rotate(double step, BOOL force, BOOL kick) {
  DrawRequest r;
  r.fullQuality = 0;
  r.flags = DrawRequest::kRotationStep;
  r.rotationStep = step;
  return enqueue(r, force, kick);
}

// The working view point is also the drawing thread's, so it changes under the window lock.
void MapWindowThread::SetViewMode(DWORD mode, DWORD) {
  bool changed2D = false;
  {
    std::lock_guard lock(lock_);
    ViewPoint& vp = working_.viewPoint;
    // Taken before the mode changes anything, for the comparison at the end of the locked block.
    const bool was2D = vp.Is2DNorthUp();
    viewMode_ = mode;
    vp.SetViewMode(mode);
    // Unlocking comes before the turns and locking after them, so a lock asked for in the same
    // call holds the state the new mode has produced.
    if (mode & kUnlockViewPoint) vp.LockCurrentState(false);
    // Passes the present tilt back in, so a change of mode alters the rotation and leaves the
    // tilt.
    const auto turnTo = [&](double rotation) { vp.SetViewPoint(rotation, vp.tilt, 0.0, 0.0, nullptr); };
    // The tests run in sequence, so a later bit overrides an earlier one: with kNorthUp and
    // kHeadingUp both set, the heading decides. Without a shown position there is no heading to
    // follow, and both modes turn to north.
    if (positionShown_) {
      if (mode & kNorthUp) turnTo(0.0);
      if (mode & kHeadingUp) turnTo(headingUpRotation(heading_));
      if (mode & kKeepRotation) turnTo(vp.rotation);
    } else if (mode & (kNorthUp | kHeadingUp)) {
      turnTo(0.0);
    }
    updateViewPointGap();
    if (mode & kLockViewPoint) vp.LockCurrentState(true);
    changed2D = was2D != vp.Is2DNorthUp();
  }
  if (changed2D) {
    // Reached after the lock is released. Switching between the flat north-up view and any other
    // one sets the drawn centre anew.
    const MapCoord centre = drawnViewCentre();
    SetCenter(&centre, 1, 0);
  }
}

MapWindowInterface::BOOL MapWindowThread::SetCurrentPosition(const MapCoord* position, std::int32_t heading) {
  if (!position) return 0;
  bool flat = true;
  double rotation = 0.0;
  {
    std::lock_guard lock(lock_);
    // The gap depends on whether a position is shown, so it is updated on the first position and
    // not on later ones.
    if (!positionShown_) {
      positionShown_ = 1;
      updateViewPointGap();
    }
    heading_ = heading;
    flat = working_.viewPoint.Is2DNorthUp();
    rotation = working_.viewPoint.rotation;
  }
  // The heading is already stored at this point, so a later SetViewMode turns to the newest one
  // even if this position is skipped during a scroll.
  if (scrollPosted_) return 0;
  DrawRequest r;
  r.kick = 1;
  r.fullQuality = flat ? 0 : 1;
  r.flags = DrawRequest::kCentre;
  r.centre = *position;
  if (viewMode_ & kHeadingUp) {
    r.flags |= DrawRequest::kViewVector;
    r.viewVector = VPMoveVector{headingUpRotation(heading), 0.0, VPMoveVector::kRotationValid};
  } else if ((viewMode_ & kNorthUp) && rotation != 0.0) {
    r.flags |= DrawRequest::kViewVector;
    r.viewVector = VPMoveVector{0.0, 0.0, VPMoveVector::kRotationValid};
  }
  if (requests_.CountKicked() >= 1) return 0;
  requests_.Add(r);
  postNext();
  return 1;
}

void MapWindowThread::ClearCurrentPosition() {
  std::lock_guard lock(lock_);
  positionShown_ = 0;
  updateViewPointGap();
}

char MapWindowThread::GetCurrentLevel() {
  // Until a current level is set, the level is looked up from the working scale; 0 is returned if
  // that finds none.
  const ScaleLevel* level = currentLevel_ ? currentLevel_ : engine_->FindScaleLevel(working_.scale);
  return level ? static_cast<char>(level->level) : 0;
}

void MapWindowThread::DrawIcon(CDC* dc, const Point* p, WORD code, Rect* out) {
  if (!dc || !p) return;
  Rect box;
  TextDC text;
  // The text context borrows the caller's handle for this one icon and gives it up again before
  // going out of scope.
  text.attach(dc->getSafeHdc());
  engine_->DrawIcon(&text, p, code, &box);
  text.detach();
  if (out) *out = box;
}

MapWindowInterface::BOOL MapWindowThread::GetGroundColor(COLORREF* out) {
  // Read once, so the value compared with kNoGround is also the value handed out.
  const COLORREF ground = drawnGround_;
  if (!out || ground == kNoGround) return 0;
  *out = ground;
  return 1;
}

void MapWindowThread::SetXorColors(const COLORREF* colours, int n) {
  // Fewer than four colours replace the leading entries and leave the others as they were: n = 2
  // changes the first two.
  if (!colours || n <= 0) return;
  // The window keeps four colours; any further ones are not read.
  std::copy_n(colours, std::min<std::size_t>(static_cast<std::size_t>(n), xorColours_.size()),
              xorColours_.begin());
}

}  // namespace pictora
