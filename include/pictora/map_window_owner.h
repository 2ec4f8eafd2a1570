#pragma once
// The owner of a map window (the main program's map view): told on the window's drawing thread
// when a request has been drawn, and asked to paint the sky above a tilted view's horizon.

#include "pictora/pictora_export.h"
#include "pictora/window_types.h"

namespace platform::ui {
class DeviceContext;
}

class PICTORA_EXPORT MapWindowOwner {
 public:
  virtual ~MapWindowOwner() = default;
  // The request's code word: the PictoraException codes caught while drawing it, ORed.
  virtual void OnRenderingDone(unsigned long code) = 0;
};

class PICTORA_EXPORT LMMapWindowOwner : public MapWindowOwner {
 public:
  virtual void OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double angle, double tilt) = 0;
};
