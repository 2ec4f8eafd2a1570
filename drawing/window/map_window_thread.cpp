#include "map_window_thread.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "../engine/pictora_proxy.h"
#include "basalis/users_data_window.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"
#include "platform/test_slowing.h"
#include "terrava/delta_window.h"
#include "terrava/map_window.h"
#include "terrava/terrava_exception.h"

namespace pictora {

namespace {

constexpr std::uint32_t kRecordBufferBytes = 0x80000;

// A double truncated toward zero into 32 bits; values beyond the range wrap as the 32-bit
// arithmetic of the window's map rectangle does, never reaching undefined conversions.
std::int32_t trunc32(double v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(v);
  if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<std::int32_t>(t);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(t, 4294967296.0))));
}

double cosOfLatitude(std::int32_t y) { return std::fabs(std::cos(y * kRadiansPerUnit)); }

}  // namespace

MapWindowThread::MapWindowThread(PictoraProxy* engine, LMMapWindowOwner* owner, int notifyOwner,
                                 basalis::UsersDataDeltaWindow* usersData, int refineTilted)
    : engine_(engine),
      owner_(owner),
      notifyOwner_(notifyOwner),
      refineTilted_(refineTilted),
      usersData_(usersData) {
  engine_->attachWindow(this);
  try {
    working_.scale = engine_->GetMaxScale();
    MapCoord origin;
    engine_->GetOrigin(&origin);
    working_.mapRect.centerX = origin.x;
    working_.mapRect.centerY = origin.y;
    working_.viewCentre = origin;
    drawn_.viewCentre = origin;
    computeMapRect(0.0, 0.0);
    drawn_.scale = working_.scale;
    drawn_.mapRect = working_.mapRect;
    working_.grayMode = drawn_.grayMode = engine_->GetGrayMode() ? 2 : 0;
    working_.viewPoint.Initialize();
    working_.viewPoint.SetMapWindow(this);
    working_.viewPoint.SetViewPoint(0.0, kHalfPi, 200.0, 200.0, nullptr);
    drawn_.viewPoint = working_.viewPoint;
    deltaWindow_ = terrava_defineDeltaWindow(engine_->GetMapHandle(), working_.mapRect);
    engine_->SelectLayers(deltaWindow_, layerSelection_, true);
    terrava_setThrowOnOutOfMapCoverage(deltaWindow_, 1);
    buffer_.Allocate(kRecordBufferBytes);
    // Starts empty; the scroll pass fills it with what a move uncovers.
    updateRegion_ = QRegion();
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      throw PictoraException(PictoraException::ThreadNotCreated);
    }
  } catch (...) {
    if (deltaWindow_ >= 0) terrava_undefineDeltaWindow(deltaWindow_);
    engine_->detachWindow(this);
    throw;
  }
}

MapWindowThread::~MapWindowThread() {
  if (thread_.joinable()) {
    PostThreadMessage(UM_DRAW_QUIT, 0, 0);
    thread_.join();
  }
}

// --- The thread and its messages ---

bool MapWindowThread::PostThreadMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                        platform::ui::LPARAM) {
  {
    std::lock_guard lock(messagesLock_);
    // Nothing reaches a thread that has been told to quit: the window is on its way out.
    if (quitPosted_) return false;
    if (message == UM_DRAW_QUIT) quitPosted_ = true;
    messages_.push_back(message);
  }
  messagesChanged_.notify_one();
  return true;
}

void MapWindowThread::run() {
  for (;;) {
    platform::ui::UINT message;
    {
      std::unique_lock lock(messagesLock_);
      messagesChanged_.wait(lock, [this] { return !messages_.empty(); });
      message = messages_.front();
      messages_.pop_front();
    }
    // A test run may hold every message back a while, so that a picture always comes late.
    if (message != UM_DRAW_QUIT) platform::slowForTests(platform::SlowedStep::kDrawingMessage);
    switch (message) {
      case UM_DRAW_QUIT:
        return;
      case UM_DRAW_NEXT:
        drawNext();
        break;
      case UM_DRAW_SCROLL:
        drawScroll();
        break;
      case UM_DRAW_LAYERS:
        ReselectLayers();
        break;
      default:
        break;
    }
  }
}

void MapWindowThread::ReselectLayers() {
  std::lock_guard lock(lock_);
  if (deltaWindow_ >= 0) engine_->SelectLayers(deltaWindow_, layerSelection_, true);
}

void MapWindowThread::postNext() {
  surfaces_.BeginDraw();
  if (!PostThreadMessage(UM_DRAW_NEXT, 0, 0)) surfaces_.EndDraw();
}

void MapWindowThread::postScroll() {
  surfaces_.BeginDraw();
  if (!PostThreadMessage(UM_DRAW_SCROLL, 0, 0)) surfaces_.EndDraw();
}

MapWindowInterface::BOOL MapWindowThread::enqueue(DrawRequest r, BOOL force, BOOL kick) {
  const int k = suspended_ ? 0 : kick;
  r.kick = k;
  if (k == 0) {
    requests_.Add(r);
    return 1;
  }
  if (requests_.CountKicked() >= 1 && !force) return 0;
  requests_.Add(r);
  postNext();
  return 1;
}

void MapWindowThread::drawNext() {
  if (requests_.empty()) {
    surfaces_.EndDraw();
    return;
  }
  const DrawRequest r = requests_.RemoveHead();
  resultCode_ = 0;
  std::unique_lock lock(lock_);
  // A request that the thread takes after Destroy began is dropped.
  if (closing_) {
    surfaces_.EndDraw();
    return;
  }
  // The view point changes under the lock on the user-interface thread too (the view mode): read
  // before it, a scroll could be decided on a view that turned meanwhile, or on one half written.
  const bool scroll = r.moveMode != 0 && working_.viewPoint.Is2DNorthUp();
  // The draw ends (a wait for the picture returns) only once the owner has heard how it went.
  CDC* surface = scroll ? surfaces_.TakeNewest(false, false) : surfaces_.TakeOldest(true, false);
  if (surface == nullptr) {
    // Nothing can be drawn now, but a change of the view must not be lost with the picture: a
    // restored view or a centred search result would silently give way to the old view. The
    // request waits at the head of the queue, and the message this draw used up is posted again:
    // shortly when the picture is only borrowed, when surfaces are attached when there are none.
    const bool keep = r.flags != 0;
    const bool borrowed = surfaces_.size() > 0;
    if (keep) {
      requests_.PushHead(r);
      if (!borrowed) ++postsAwaitingSurfaces_;
    }
    lock.unlock();
    if (notifyOwner_) PictoraProxy::NotifyOwner(owner_, kNoSurfaceDropped);
    if (keep && borrowed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      postNext();
    }
    surfaces_.EndDraw();
    return;
  }
  previous_ = Previous{working_.scale, working_.mapRect, working_.xUnitsPerPixel, working_.yUnitsPerPixel};
  const MapCoord zoomPoint = applyRequest(r, scroll);
  int fullQuality = r.fullQuality;
  if (positionShown_ && fullQuality && requests_.CountKicked() >= 1) fullQuality = 0;
  bool finished = false;
  try {
    if (scroll)
      scrollPass(surface, fullQuality, r.dx, r.dy, true);
    else if (r.flags & DrawRequest::kZoom)
      zoomPass(surface, fullQuality, r.zoomMode, zoomPoint);
    else
      fullPass(surface, fullQuality);
    drawOverlayObjects(surface);
    finished = true;
  } catch (const PictoraException& e) {
    resultCode_ |= kNotFinished | e.code;
  } catch (const TerravaException& e) {
    resultCode_ |= kNotFinished | readerFailureCode(e);
  }
  // Read before the surface goes back: once the window is idle, its own thread may change the view
  // point directly. The current position comes and goes under the window lock.
  const bool refinable = !working_.viewPoint.Is2DNorthUp() && !positionShown_;
  endPicture(surface, finished, (r.flags & (DrawRequest::kMove | DrawRequest::kZoom)) != 0);
  lock.unlock();
  finishRequest(resultCode_, refinable, r);
  surfaces_.EndDraw();
}

unsigned long MapWindowThread::readerFailureCode(const TerravaException& e) {
  return e.code == TerravaError::NoMoreMemory  ? 0x10
         : e.code == TerravaError::ReadIOError ? 0x40000040
         : e.code == 1082                      ? 0x40000080
                                               : 0x40010000;
}

void MapWindowThread::endPicture(CDC* surface, bool finished, bool moved) {
  if (!finished) {
    // The previous picture stays the newest; the drawn state keeps its values.
    surfaces_.PutOldest(surface, false);
    return;
  }
  if (moved) working_.viewCentre = mapOfWindowCentre();
  {
    std::lock_guard drawn(drawnLock_);
    drawn_.scale = working_.scale;
    drawn_.mapRect = working_.mapRect;
    drawn_.viewCentre = working_.viewCentre;
    drawn_.viewPoint = working_.viewPoint;
    drawn_.grayMode = working_.grayMode;
    drawn_.colourDisplay = working_.colourDisplay;
    drawnGround_ = working_.ground;
    hasDrawn_ = 1;
  }
  surfaces_.PutNewest(surface, false);
}

void MapWindowThread::finishRequest(unsigned long code, bool refinable, const DrawRequest& r) {
  if (notifyOwner_) PictoraProxy::NotifyOwner(owner_, code);
  // A quick picture of a tilted view is followed by one of full quality once nothing else waits.
  if (refinable && !r.fullQuality && refineTilted_ && requests_.CountKicked() == 0 && !closing_) Redraw(1);
}

void MapWindowThread::drawScroll() {
  const DrawRequest r = requests_.GetScrollRequest();
  // The window lock before the surface: a surface taken without it could be detached and freed
  // by its owner before the draw begins.
  std::unique_lock lock(lock_);
  if (closing_) {
    surfaces_.EndDraw();
    return;
  }
  CDC* surface = surfaces_.TakeNewest(false, false);
  if (surface == nullptr) {
    lock.unlock();
    if (notifyOwner_) PictoraProxy::NotifyOwner(owner_, kNoSurfaceDropped);
    if (scrollPosted_ && !closing_) postScroll();
    surfaces_.EndDraw();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  resultCode_ = 0;
  previous_ = Previous{working_.scale, working_.mapRect, working_.xUnitsPerPixel, working_.yUnitsPerPixel};
  const bool scroll = r.moveMode != 0 && working_.viewPoint.Is2DNorthUp();
  bool finished = false;
  try {
    const bool zoom = (r.flags & DrawRequest::kZoom) != 0;
    if (zoom) {
      working_.scale *= r.zoomRatio;
      try {
        engine_->ClampScale(working_.scale);
      } catch (const PictoraException& e) {
        resultCode_ |= e.code;
      }
    }
    if ((r.flags & DrawRequest::kMove) && !scroll) {
      working_.mapRect.centerX += mul32(working_.xUnitsPerPixel, r.dx);
      working_.mapRect.centerY -= mul32(working_.yUnitsPerPixel, r.dy);
    }
    // A zoom's map rectangle follows its mode and point, as a single zoom's does.
    if (scroll)
      scrollPass(surface, r.fullQuality, r.dx, r.dy, true);
    else if (zoom)
      zoomPass(surface, r.fullQuality, r.zoomMode, r.zoomPoint);
    else
      fullPass(surface, r.fullQuality);
    drawOverlayObjects(surface);
    finished = true;
  } catch (const PictoraException& e) {
    resultCode_ |= kNotFinished | e.code;
  } catch (const TerravaException& e) {
    resultCode_ |= kNotFinished | readerFailureCode(e);
    // A reader failure ends a continuous scroll; a failure of the drawing itself does not.
    scrollPosted_ = 0;
  }
  endPicture(surface, finished, (r.flags & (DrawRequest::kMove | DrawRequest::kZoom)) != 0);
  lock.unlock();
  if (notifyOwner_) PictoraProxy::NotifyOwner(owner_, resultCode_);
  if (scrollPosted_ && !closing_) postScroll();
  surfaces_.EndDraw();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

MapCoord MapWindowThread::mapOfWindowCentre() {
  const Point c{(visibleRect_.left + visibleRect_.right) / 2, (visibleRect_.top + visibleRect_.bottom) / 2};
  MapCoord m;
  VPPoint2MapCoord(c, &m);
  return m;
}

// --- Applying a request ---

void MapWindowThread::computeMapRect(double rx, double ry) {
  const std::int32_t yUnits = trunc32(kUnitsPerMetre * working_.scale);
  const std::int32_t height = mul32(windowRect_.bottom, yUnits);
  working_.mapRect.centerY += trunc32(height * ry);
  const double c = cosOfLatitude(working_.mapRect.centerY);
  const std::int32_t xUnits = trunc32(kUnitsPerMetre * working_.scale / (c > 0.0 ? c : 1e-9));
  const std::int32_t width = mul32(windowRect_.right, xUnits);
  working_.mapRect.centerX -= trunc32(width * rx);
  working_.mapRect.width = width;
  working_.mapRect.height = height;
  working_.xUnitsPerPixel = xUnits;
  working_.yUnitsPerPixel = yUnits;
}

void MapWindowThread::recomputeFromScale() { computeMapRect(0.0, 0.0); }

void MapWindowThread::restorePrevious() {
  working_.scale = previous_.scale;
  working_.mapRect = previous_.mapRect;
  working_.xUnitsPerPixel = previous_.xUnits;
  working_.yUnitsPerPixel = previous_.yUnits;
}

MapCoord MapWindowThread::applyRequest(const DrawRequest& r, bool scroll) {
  const Rect& W = windowRect_;
  const Rect& V = visibleRect_;
  const int wcx = (W.left + W.right) / 2, wcy = (W.top + W.bottom) / 2;
  const int vcx = (V.left + V.right) / 2, vcy = (V.top + V.bottom) / 2;
  const auto clamp = [&] {
    try {
      engine_->ClampScale(working_.scale);
    } catch (const PictoraException& e) {
      resultCode_ |= e.code;
    }
  };
  if (r.flags & DrawRequest::kScale) {
    working_.scale = r.scale;
    clamp();
  } else if (r.flags & DrawRequest::kZoom) {
    double s = r.zoomRatio * working_.scale;
    if (r.zoomMode == 2 && V.right > V.left && V.bottom > V.top) {
      const double ex = static_cast<double>(W.right - W.left) / (V.right - V.left);
      const double ey = static_cast<double>(W.bottom - W.top) / (V.bottom - V.top);
      s *= ex <= ey ? ex : ey;
    }
    working_.scale = s;
    clamp();
  }
  ViewPoint& vp = working_.viewPoint;
  const bool was2D = vp.Is2DNorthUp();
  const bool vectorChange =
      r.flags & (DrawRequest::kViewVector | DrawRequest::kTiltStep | DrawRequest::kRotationStep);
  if (r.flags & DrawRequest::kViewVector) {
    const double rotation = (r.viewVector.valid & VPMoveVector::kRotationValid)
                                ? ViewPoint::Normalize(r.viewVector.rotation)
                                : vp.rotation;
    const double tilt =
        (r.viewVector.valid & VPMoveVector::kTiltValid) ? ViewPoint::Normalize(r.viewVector.tilt) : vp.tilt;
    vp.SetRestrictedViewPoint(rotation, tilt, 0.0, 0.0, nullptr);
  } else {
    if (r.flags & DrawRequest::kTiltStep)
      vp.SetRestrictedViewPoint(vp.rotation, vp.tilt + ViewPoint::Normalize(r.tiltStep), 0.0, 0.0, nullptr);
    if (r.flags & DrawRequest::kRotationStep)
      vp.SetRestrictedViewPoint(vp.rotation + ViewPoint::Normalize(r.rotationStep), vp.tilt, 0.0, 0.0,
                                nullptr);
  }
  std::uint32_t flags = r.flags;
  MapCoord centre = r.centre;
  if (vectorChange) {
    updateViewPointGap();
    if (was2D != vp.Is2DNorthUp()) {
      flags |= DrawRequest::kCentre;
      centre = drawnViewCentre();
    }
  }
  double rx = 0.0, ry = 0.0;
  MapCoord zoomPoint = r.zoomPoint;
  const double k = kUnitsPerMetre;
  const bool flat = vp.Is2DNorthUp();
  if ((flags & DrawRequest::kScale) && flat) {
    if (working_.mapRect.width != 0 && working_.mapRect.height != 0) {
      rx = static_cast<double>(working_.viewCentre.x - working_.mapRect.centerX) / working_.mapRect.width;
      ry = static_cast<double>(working_.mapRect.centerY - working_.viewCentre.y) / working_.mapRect.height;
    }
    working_.mapRect.centerX = working_.viewCentre.x;
    working_.mapRect.centerY = working_.viewCentre.y;
  } else if ((flags & DrawRequest::kZoom) && r.zoomMode == 2 && flat) {
    // The point is to come to the centre of the visible rectangle, not of the whole window: move
    // it by the offset between the two centres, at the new scale (x at the new latitude).
    zoomPoint.y -= trunc32((wcy - vcy) * working_.scale * k);
    zoomPoint.x += trunc32((wcx - vcx) * working_.scale * k / std::max(cosOfLatitude(zoomPoint.y), 1e-9));
  }
  if (flags & DrawRequest::kCentre) {
    // A new centre goes to the visible rectangle's centre, with or without a new scale: the
    // offsets that keep the old view centre in place on the screen belong to a scale change
    // alone, and would put the new centre wherever the old one happened to be shown (off the
    // visible centre once the visible rectangle changed).
    rx = ry = 0.0;
    if (flat) {
      working_.mapRect.centerY = trunc32(centre.y - (wcy - vcy) * working_.scale * k);
      working_.mapRect.centerX =
          trunc32(centre.x +
                  (wcx - vcx) * working_.scale * k / std::max(cosOfLatitude(working_.mapRect.centerY), 1e-9));
    } else {
      working_.mapRect.centerX = centre.x;
      working_.mapRect.centerY = centre.y;
    }
    working_.viewCentre = centre;
  }
  if (flags & (DrawRequest::kScale | DrawRequest::kCentre)) computeMapRect(rx, ry);
  if ((flags & DrawRequest::kMove) && !scroll) {
    working_.mapRect.centerX += mul32(working_.xUnitsPerPixel, r.dx);
    working_.mapRect.centerY -= mul32(working_.yUnitsPerPixel, r.dy);
  }
  if (flags & DrawRequest::kGrayMode) working_.grayMode = r.grayMode;
  if (flags & DrawRequest::kColourDisplay) working_.colourDisplay = r.colourDisplay;
  return zoomPoint;
}

void MapWindowThread::updateViewPointGap() {
  ViewPoint& vp = working_.viewPoint;
  if (positionShown_ && (viewMode_ & 2) && (viewMode_ & 8)) {
    // A vehicle's position low in the window, so that more of the road ahead shows.
    const Rect& W = windowRect_;
    const Rect& V = visibleRect_;
    const int h = std::max(0, vp.GetHorizontalLine());
    const int t = V.top <= h ? 0 : V.top;
    const double gap = ((W.bottom - W.top) - 0.5 * h + 100.0 * t / (h + 100.0)) * static_cast<double>(0.2f);
    vp.SetViewPointGap(0.0, gap);
    vp.SetViewPointOffset((V.left + V.right) / 2 - (W.left + W.right) / 2);
    return;
  }
  if (vp.Is2DNorthUp()) {
    vp.SetViewPointGap(0.0, 0.0);
    vp.SetViewPointOffset(0);
    return;
  }
  const Rect& W = windowRect_;
  const Rect& V = visibleRect_;
  const double gap = (V.top + V.bottom) / 2 - (W.top + W.bottom) / 2;
  vp.SetViewPointGap(0.0, gap);
  vp.SetViewPointOffset((V.left + V.right) / 2 - (W.left + W.right) / 2);
}

// --- View-changing operations ---

MapWindowInterface::BOOL MapWindowThread::SetScale(double scale, BOOL force, BOOL kick) {
  DrawRequest r;
  r.fullQuality = 0;
  r.flags = DrawRequest::kScale;
  r.scale = scale;
  return enqueue(r, force, kick);
}

MapWindowInterface::BOOL MapWindowThread::SetCenter(const MapCoord* centre, BOOL force, BOOL kick) {
  if (!centre) return 0;
  DrawRequest r;
  r.fullQuality = force;
  r.flags = DrawRequest::kCentre;
  r.centre = *centre;
  if (!enqueue(r, force, kick)) return 0;
  if ((!hasDrawn_ || suspended_) && engine_->IsPointCovered(*centre, engine_->GetMaxScale())) {
    // Asked again under the lock: a picture finished meanwhile keeps its own view centre.
    std::lock_guard drawn(drawnLock_);
    if (!hasDrawn_ || suspended_) drawn_.viewCentre = *centre;
  }
  return 1;
}

MapWindowInterface::BOOL MapWindowThread::Redraw(BOOL force) {
  if (!force && requests_.CountKicked() >= 1) return 0;
  DrawRequest r;
  r.kick = suspended_ ? 0 : 1;
  if (!requests_.Add(r)) return 0;
  if (r.kick) postNext();
  return 1;
}

MapWindowInterface::BOOL MapWindowThread::SuspendDrawing(BOOL suspend, BOOL redrawOnResume) {
  const BOOL old = suspended_.exchange(suspend ? 1 : 0);
  if (old && !suspend && redrawOnResume && requests_.HasUnkickedTail()) Redraw(1);
  return old;
}

void MapWindowThread::SetGrayMode(BOOL gray, BOOL kick) {
  DrawRequest r;
  r.kick = suspended_ ? 0 : kick;
  r.flags = DrawRequest::kGrayMode;
  r.grayMode = gray ? 2 : 0;
  requests_.Add(r);
  if (r.kick) postNext();
}

void MapWindowThread::SetColorDisplay(int on, BOOL kick) {
  DrawRequest r;
  r.kick = suspended_ ? 0 : kick;
  r.flags = DrawRequest::kColourDisplay;
  r.colourDisplay = on;
  requests_.Add(r);
  if (r.kick) postNext();
}

void MapWindowThread::FitMapRect(MapRectangle* out, MapRectangle r, int) {
  const MapCoord centre{r.centerX, r.centerY};
  SetCenter(&centre, 1, 0);
  const double m = kMetresPerUnit;
  const double h = r.height * m;
  const double w = std::fabs(std::cos(r.centerY * kRadiansPerUnit)) * r.width * m;
  const double vw = std::max(1, visibleRect_.right - visibleRect_.left);
  const double vh = std::max(1, visibleRect_.bottom - visibleRect_.top);
  const double scale = w / vw >= h / vh ? w / vw : h / vh;
  if (out) {
    out->centerX = r.centerX;
    out->centerY = r.centerY;
    out->height = mul32(trunc32(kUnitsPerMetre * scale), windowRect_.bottom);
    out->width =
        mul32(trunc32(kUnitsPerMetre * scale / std::max(cosOfLatitude(r.centerY), 1e-9)), windowRect_.right);
  }
  SetScale(scale, 1, 1);
}

// --- Getters ---

MapCoord MapWindowThread::drawnViewCentre() const {
  std::lock_guard drawn(drawnLock_);
  return drawn_.viewCentre;
}
MapRectangle MapWindowThread::drawnMapRect() const {
  std::lock_guard drawn(drawnLock_);
  return drawn_.mapRect;
}
double MapWindowThread::drawnScale() const {
  std::lock_guard drawn(drawnLock_);
  return drawn_.scale;
}

double MapWindowThread::GetScale() { return drawnScale(); }
MapWindowInterface::BOOL MapWindowThread::IsGrayMode() {
  std::lock_guard drawn(drawnLock_);
  return drawn_.grayMode == 2;
}
int MapWindowThread::GetColorDisplay() {
  std::lock_guard drawn(drawnLock_);
  return drawn_.colourDisplay;
}
MapWindowInterface::BOOL MapWindowThread::GetDrawnView(pictora::DrawnView* out) {
  std::lock_guard drawn(drawnLock_);
  if (out) {
    out->scale = drawn_.scale;
    out->mapRect = drawn_.mapRect;
    out->viewCentre = drawn_.viewCentre;
    out->vector.rotation = drawn_.viewPoint.rotation;
    out->vector.tilt = drawn_.viewPoint.tilt;
    out->vector.valid = VPMoveVector::kRotationValid | VPMoveVector::kTiltValid;
  }
  return hasDrawn_;
}
void MapWindowThread::GetCenter(MapCoord* out) {
  if (!out) return;
  const MapRectangle r = drawnMapRect();
  *out = MapCoord{r.centerX, r.centerY};
}
void MapWindowThread::GetWindowRect(Rect* out) {
  if (out) *out = windowRect_;
}
void MapWindowThread::GetDrawnMapRect(MapRectangle* out) {
  if (out) *out = drawnMapRect();
}
void MapWindowThread::GetMapRect(MapRectangle* out) {
  if (out) *out = working_.mapRect;
}
void MapWindowThread::GetVisibleRect(Rect* out) {
  if (out) *out = visibleRect_;
}
void MapWindowThread::GetViewCenter(MapCoord* out) {
  if (out) *out = drawnViewCentre();
}
void MapWindowThread::SetVisibleRect(const Rect* r) {
  if (!r) return;
  std::lock_guard lock(lock_);
  visibleRect_ = *r;
  updateViewPointGap();
}

double MapWindowThread::levelScale() const { return currentLevel_ ? currentLevel_->scale : working_.scale; }

Point MapWindowThread::LevelGridPoint(const MapCoord& offset, std::int32_t lat) const {
  const double s = levelScale();
  const double c = cosOfLatitude(lat);
  const std::int32_t dx = trunc32(kUnitsPerMetre * s / (c > 0.0 ? c : 1e-9));
  const std::int32_t dy = trunc32(kUnitsPerMetre * s);
  Point p;
  p.x = dx != 0 ? offset.x / dx : 0;
  p.y = dy != 0 ? -(offset.y / dy) : 0;
  return p;
}

// --- Colours ---

MapWindowInterface::COLORREF MapWindowThread::ConvertColorDark(COLORREF c) {
  if (working_.colourDisplay) return c;
  return working_.grayMode == 2 ? 0xC0C0C0 : 0x404040;
}
MapWindowInterface::COLORREF MapWindowThread::ConvertColorLight(COLORREF c) {
  if (working_.colourDisplay || working_.grayMode == 2) return c;
  return 0xFFFFFF;
}
MapWindowInterface::COLORREF MapWindowThread::ConvertColorFill(COLORREF c) {
  if (working_.colourDisplay) return c;
  if (working_.grayMode == 2) return 0;
  const auto wash = [](COLORREF ch) { return ((ch & 0xFF) + 765) >> 2; };
  return wash(c) | (wash(c >> 8) << 8) | (wash(c >> 16) << 16);
}
MapWindowInterface::COLORREF MapWindowThread::ConvertColorText(COLORREF c) {
  if (working_.colourDisplay) return c;
  if (working_.grayMode == 2) return 0xFFFFFF;
  const bool light = (c & 0xFF) >= 211 && ((c >> 8) & 0xFF) >= 211 && ((c >> 16) & 0xFF) >= 211;
  return light ? 0xFFFFFF : 0;
}

// --- Surfaces ---

void MapWindowThread::AttachSurfaces(CDC* a, CDC* b, BOOL resetVisible) {
  if (!a) return;
  int posts = 0;
  {
    std::lock_guard lock(lock_);
    attachLocked(a, b, resetVisible);
    posts = std::exchange(postsAwaitingSurfaces_, 0);
  }
  while (posts-- > 0) postNext();
}

void MapWindowThread::attachLocked(CDC* a, CDC* b, BOOL resetVisible) {
  surfaces_.AddPair(a, b);
  for (CDC* s : {a, b}) {
    if (!s) continue;
    s->setBkMode(platform::ui::TRANSPARENT);
    s->setPolyFillMode(platform::ui::ALTERNATE);
    s->setViewportOrg(0, 0);
  }
  const QImage* image = a->surface();
  windowRect_ = Rect{0, 0, image ? image->width() : 0, image ? image->height() : 0};
  if (resetVisible || visibleRect_ == Rect{}) visibleRect_ = windowRect_;
  computeMapRect(0.0, 0.0);
  working_.viewPoint.SetHorizontalLine(-719);
  updateViewPointGap();
}

void MapWindowThread::DetachSurfaces() {
  std::lock_guard lock(lock_);
  surfaces_.RemoveAll(false);
}

LMMapWindowInterface::CDC* MapWindowThread::LockSurface(BOOL wait) {
  CDC* s = surfaces_.Lock(wait != 0);
  if (!s) throw PictoraException(PictoraException::NoSurface);
  return s;
}

void MapWindowThread::UnlockSurface(CDC* dc) { surfaces_.Unlock(dc); }

// --- Destruction ---

void MapWindowThread::Destroy(BOOL deferred) {
  if (!destroyPending_) {
    // A continuous move ends with the window: nothing is re-posted, and no request is kept
    // for a thread that will not draw it.
    closing_ = true;
    scrollPosted_ = 0;
    requests_.SetScrollRequest(DrawRequest{});
    PostThreadMessage(UM_DRAW_QUIT, 0, 0);
    std::unique_lock lock(lock_, std::defer_lock);
    if (deferred)
      lock.lock();  // waits for a draw in progress
    else if (thread_.joinable())
      thread_.join();
    engine_->ClearAllMeshes();
    if (deltaWindow_ >= 0) terrava_undefineDeltaWindow(deltaWindow_);
    deltaWindow_ = -1;
    usersData_ = nullptr;
    owner_ = nullptr;
    if (deferred) {
      destroyPending_ = 1;
      engine_->PostToHiddenWindow(this);
      return;
    }
    engine_->detachWindow(this);
    delete this;
    return;
  }
  if (thread_.joinable()) thread_.join();
  engine_->detachWindow(this);
  delete this;
}

}  // namespace pictora

LMMapWindowInterface* LMMapWindowInterface::Create(PictoraInterface* engine, LMMapWindowOwner* owner,
                                                   int notifyOwner, basalis::UsersDataDeltaWindow* usersData,
                                                   int refineTilted) {
  auto* proxy = static_cast<pictora::PictoraProxy*>(engine);
  try {
    return new pictora::MapWindowThread(proxy, owner, notifyOwner, usersData, refineTilted);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
