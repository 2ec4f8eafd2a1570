#pragma once
// The two guarded containers between a map window's callers and its drawing thread: the queue of
// draw requests (unkicked requests merge into one) and the queue of lent surfaces (the newest
// finished picture at the head).

#include <cstdint>
#include <list>
#include <mutex>

#include "pictora/view_point.h"
#include "platform/event.h"
#include "terrava/geometry.h"

namespace platform::ui {
class DeviceContext;
}

namespace pictora {

struct DrawRequest {
  enum Flag : std::uint32_t {
    kScale = 1,
    kCentre = 2,
    kViewVector = 4,
    kMove = 8,
    kZoom = 16,
    kTiltStep = 0x20,
    kRotationStep = 0x40,
    kGrayMode = 0x80,
    kColourDisplay = 0x100,
  };

  std::int32_t kick = 0;
  std::int32_t moveMode = 0;
  std::int32_t fullQuality = 1;
  std::uint32_t flags = 0;
  double scale = 0.0;
  MapCoord centre{};
  VPMoveVector viewVector{};
  std::int32_t dx = 0, dy = 0;
  double zoomRatio = 0.0;
  std::int32_t zoomMode = 0;
  MapCoord zoomPoint{};
  double tiltStep = 0.0;
  double rotationStep = 0.0;
  std::int32_t grayMode = 0;
  std::int32_t colourDisplay = 0;
};

class DrawRequestQueue {
 public:
  // 1 when appended or merged into the unkicked tail; 0 when a plain redraw behind a kicked plain
  // redraw was dropped.
  int Add(const DrawRequest& r);
  // Requests from the head up to the first unkicked one.
  int CountKicked() const;
  bool HasUnkickedTail() const;
  // The queue must not be empty.
  DrawRequest RemoveHead();
  // Puts a taken request back in front, to be drawn before everything behind it.
  void PushHead(const DrawRequest& r);
  bool empty() const;
  void SetScrollRequest(const DrawRequest& r);
  DrawRequest GetScrollRequest() const;

 private:
  mutable std::recursive_mutex lock_;
  std::list<DrawRequest> requests_;
  DrawRequest scroll_;
};

class SurfaceQueue {
 public:
  using CDC = platform::ui::DeviceContext;

  SurfaceQueue() : idle_(platform::Event::Reset::Manual, true) {}
  void AddPair(CDC* a, CDC* b);
  CDC* TakeNewest(bool fallback, bool endIfNone);
  CDC* TakeOldest(bool fallback, bool endIfNone);
  void PutNewest(CDC* s, bool endDraw);
  void PutOldest(CDC* s, bool endDraw);
  CDC* Lock(bool wait);
  void Unlock(CDC* s);
  void RemoveAll(bool wait);
  void BeginDraw();
  void EndDraw();

  std::size_t size() const;
  std::uint32_t pendingDraws() const;
  bool isIdle() const { return idle_.isSet(); }

 private:
  mutable std::recursive_mutex lock_;
  std::list<CDC*> surfaces_;
  platform::Event idle_;
  std::uint32_t pending_ = 0;
  CDC* borrowed_ = nullptr;
};

}  // namespace pictora
