#pragma once
// The engine's hidden notification window ("PictoraProxy"): a message target on the
// user-interface thread that finishes the deferred destruction of a map window, whose own
// thread may not delete it.

#include <QObject>

#include "platform/ui/messages.h"

namespace pictora {

class PictoraProxy;

class EngineNotifyWindow : public platform::ui::MessageTarget<QObject> {
 public:
  // WM_USER: wParam a map window, lParam the argument of its Destroy.
  static constexpr platform::ui::UINT kDestroyWindow = platform::ui::WM_USER;
  // WM_USER + 1: wParam a map window, destroyed without deferring.
  static constexpr platform::ui::UINT kFinishDestroy = platform::ui::WM_USER + 1;

  explicit EngineNotifyWindow(PictoraProxy& engine);

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 private:
  PictoraProxy& engine_;
};

}  // namespace pictora
