#pragma once
// What the drawing engine needs of the map windows attached to it. The map window with its
// drawing thread implements this; the engine keeps the windows in creation order and calls them
// on the user-interface thread only.

#include "platform/ui/messages.h"

namespace pictora {

// Thread message of a map window's drawing thread: reselect the delta window's layers through
// the engine after the layer visibility changed.
inline constexpr platform::ui::UINT UM_DRAW_LAYERS = platform::ui::WM_USER + 3;

class AttachedMapWindow {
 public:
  virtual ~AttachedMapWindow() = default;

  // With deferred set, the window finishes its destruction later through the engine's
  // notification window; otherwise it detaches itself from the engine and is deleted.
  virtual void Destroy(int deferred) = 0;
  // 0 when the redraw was not queued.
  virtual int Redraw(int force) = 0;
  virtual void SetGrayMode(int gray, int kick) = 0;
  // Queues a message on the window's drawing thread; false when it has no thread to take it.
  virtual bool PostThreadMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                 platform::ui::LPARAM lParam) = 0;
  // Forgets the window's selected map sheets (their states were just released).
  virtual void ClearSelectedMeshes() = 0;
  // Hands the reader the window's own copy of the engine's layer selection, under the window
  // lock: the reader reads the array it is given on the window's drawing thread.
  virtual void ReselectLayers() = 0;
};

}  // namespace pictora
