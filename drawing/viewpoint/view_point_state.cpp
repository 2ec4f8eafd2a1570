// Setting a ViewPoint: rotation, tilt and distances, the tilt limits, the horizon, and the stack
// of saved states.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "pictora/units.h"
#include "pictora/view_point.h"

using pictora::kHalfPi;
using pictora::kPi;
using pictora::kQuarterPi;
using pictora::kTwoPi;

namespace {

constexpr std::uint64_t kHalfPiBits = 0x3FF921FB54442D28;
static_assert(std::bit_cast<std::uint64_t>(kHalfPi) == kHalfPiBits);

// Beyond this many turns, taking whole turns off one at a time no longer changes the value.
constexpr double kManyTurns = 1.0e6 * kTwoPi;

// The saved states of every ViewPoint of the process. The lock only keeps the container whole
// when two threads push or pop at once; which state a pop gets is still the caller's affair.
struct StateStack {
  std::mutex lock;
  std::vector<ViewPoint> states;
};

StateStack& stateStack() {
  static StateStack stack;
  return stack;
}

}  // namespace

void ViewPoint::Initialize() {
  minimumTilt = kQuarterPi;
  maximumTilt = kHalfPi;
  mapWindow = nullptr;
  locked = 0;
  SetHorizontalLine(0);
  viewMode = 1;
  SetViewPoint(0.0, kHalfPi, 200.0, 200.0, nullptr);
  gapX = 0.0;
  gapY = 0.0;
  offset = 0;
}

bool ViewPoint::Is2DNorthUp() const {
  return std::bit_cast<std::uint64_t>(tilt) == kHalfPiBits && rotation == 0.0;
}

void ViewPoint::SetViewPointGap(double x, double y) {
  gapX = x;
  gapY = y;
  recomputeHorizon();
}

std::int32_t ViewPoint::SetHorizontalLine(std::int32_t flatRow) {
  horizonSetting = flatRow;
  recomputeHorizon();
  return horizonLine;
}

void ViewPoint::apply(double newRotation, double newTilt, double viewDistance, double screenDist) {
  rotation = newRotation;
  tilt = newTilt;
  viewPointDistance = viewDistance;
  screenDistance = screenDist;
  cosRotation = std::cos(newRotation);
  sinRotation = std::sin(newRotation);
  cosTilt = std::cos(newTilt);
  sinTilt = std::sin(newTilt);
  eyeX = std::trunc(viewDistance * sinRotation * cosTilt);
  eyeY = std::trunc(viewDistance * sinTilt);
  eyeZ = std::trunc(viewDistance * cosRotation * cosTilt);
}

// The horizon is the window row of the flat row `horizonSetting` seen without rotation and
// without the vertical gap. It is worked out on this object's own values and put back after,
// whether or not the object is locked: the horizon follows the view even while the view is
// held, as a locked object would otherwise measure it with its rotation still applied.
void ViewPoint::recomputeHorizon() {
  if (mapWindow == nullptr) {
    horizonLine = 0;
    return;
  }
  const double savedRotation = rotation;
  const double savedGapY = gapY;
  apply(0.0, tilt, viewPointDistance, screenDistance);
  gapY = 0.0;
  if (Is2DNorthUp()) {
    horizonLine = horizonSetting;
  } else {
    horizonLine = project(0.0, static_cast<double>(horizonSetting), frame(), false).y;
  }
  gapY = savedGapY;
  apply(savedRotation, tilt, viewPointDistance, screenDistance);
}

void ViewPoint::SetViewPoint(double newRotation, double newTilt, double viewDistance, double screenDist,
                             ViewPoint* target) {
  if (locked) return;
  if (viewDistance == 0.0) viewDistance = viewPointDistance;
  if (screenDist == 0.0) screenDist = screenDistance;
  (target != nullptr ? target : this)->apply(newRotation, newTilt, viewDistance, screenDist);
  recomputeHorizon();
}

void ViewPoint::SetViewPoint(const VPMoveVector& v, double viewDistance, double screenDist,
                             ViewPoint* target) {
  SetViewPoint((v.valid & VPMoveVector::kRotationValid) ? v.rotation : rotation,
               (v.valid & VPMoveVector::kTiltValid) ? v.tilt : tilt, viewDistance, screenDist, target);
}

bool ViewPoint::SetRestrictedViewPoint(double newRotation, double newTilt, double viewDistance,
                                       double screenDist, ViewPoint* target) {
  if (locked) return false;
  bool within = true;
  const double normalized = Normalize(newTilt);
  if (std::isnan(normalized)) {
    // A tilt that is no angle lies within no limit: the current tilt stays.
    newTilt = tilt;
    within = false;
  } else if (normalized < minimumTilt) {
    newTilt = minimumTilt;
    within = false;
  } else if (normalized > maximumTilt) {
    newTilt = maximumTilt;
    within = false;
  }
  SetViewPoint(newRotation, newTilt, viewDistance, screenDist, target);
  return within;
}

bool ViewPoint::SetRestrictedViewPoint(const VPMoveVector& v, double viewDistance, double screenDist,
                                       ViewPoint* target) {
  return SetRestrictedViewPoint((v.valid & VPMoveVector::kRotationValid) ? v.rotation : rotation,
                                (v.valid & VPMoveVector::kTiltValid) ? v.tilt : tilt, viewDistance,
                                screenDist, target);
}

// A move without a target moves this object.
void ViewPoint::MoveViewPoint(double newRotation, double newTilt, ViewPoint* target) {
  if (locked) return;
  if (target == nullptr) target = this;
  target->rotation = newRotation;
  target->tilt = newTilt;
  SetViewPoint(newRotation, newTilt, viewPointDistance, screenDistance, target);
}

void ViewPoint::MoveViewPoint(const VPMoveVector& v, ViewPoint* target) {
  MoveViewPoint((v.valid & VPMoveVector::kRotationValid) ? v.rotation : rotation,
                (v.valid & VPMoveVector::kTiltValid) ? v.tilt : tilt, target);
}

bool ViewPoint::MoveRestrictedViewPoint(double newRotation, double newTilt, ViewPoint* target) {
  if (locked) return false;
  if (target == nullptr) target = this;
  target->rotation = newRotation;
  target->tilt = newTilt;
  return SetRestrictedViewPoint(newRotation, newTilt, viewPointDistance, screenDistance, target);
}

bool ViewPoint::MoveRestrictedViewPoint(const VPMoveVector& v, ViewPoint* target) {
  return MoveRestrictedViewPoint((v.valid & VPMoveVector::kRotationValid) ? v.rotation : rotation,
                                 (v.valid & VPMoveVector::kTiltValid) ? v.tilt : tilt, target);
}

// Whole turns come off one at a time, so that a few turns away from [-pi, pi] give exactly
// angle - n * 2pi. An angle too far out for that to end is first brought near by a remainder,
// and an infinite angle has no direction at all.
double ViewPoint::Normalize(double angle) {
  if (!std::isfinite(angle)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(angle) > kManyTurns) angle = std::fmod(angle, kTwoPi);
  while (angle > kPi) angle -= kTwoPi;
  while (angle < -kPi) angle += kTwoPi;
  return angle;
}

void ViewPoint::Normalize() {
  rotation = Normalize(rotation);
  tilt = Normalize(tilt);
}

void ViewPoint::PushCurrentState() const {
  StateStack& stack = stateStack();
  std::lock_guard guard(stack.lock);
  if (stack.states.empty()) stack.states.reserve(10);
  stack.states.push_back(*this);
}

void ViewPoint::PopCurrentState() {
  StateStack& stack = stateStack();
  std::lock_guard guard(stack.lock);
  if (stack.states.empty()) return;
  *this = stack.states.back();
  stack.states.pop_back();
  if (stack.states.empty()) stack.states.shrink_to_fit();
}

ViewPoint::Frame ViewPoint::frame() const {
  Frame f;
  if (mapWindow != nullptr) {
    const Rect window = mapWindow->windowRect();
    f.right = window.right;
    f.bottom = window.bottom;
    f.map = mapWindow->workingMapRect();
  }
  return f;
}
