#include "notify_window.h"

#include "pictora_proxy.h"

namespace pictora {

EngineNotifyWindow::EngineNotifyWindow(PictoraProxy& engine) : engine_(engine) {
  setObjectName(QStringLiteral("PictoraProxy"));
}

platform::ui::LRESULT EngineNotifyWindow::handleMessage(platform::ui::UINT message,
                                                        platform::ui::WPARAM wParam,
                                                        platform::ui::LPARAM lParam) {
  if (message != kDestroyWindow && message != kFinishDestroy) return 0;
  auto* window = reinterpret_cast<AttachedMapWindow*>(wParam);
  // A window that is no longer attached has been deleted already (twice posted, or destroyed by
  // other means since): its pointer must not be followed.
  if (window == nullptr || !engine_.isAttached(window)) return 0;
  window->Destroy(message == kDestroyWindow ? static_cast<int>(lParam) : 0);
  return 0;
}

}  // namespace pictora
