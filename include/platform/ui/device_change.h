#pragma once
// Device notices on screen: WM_DEVICECHANGE is broadcast to every top-level window. The
// DeviceWatcher runs on its own thread; the broadcaster brings its notices to the
// user-interface thread and posts them there.
//
// The message's wParam is the event (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE) and its lParam
// the notice's fields (deviceNoticeLParam / deviceNoticeFromMessage).

#include <QObject>
#include <memory>

#include "platform/device_watcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

// Posts the message to every top-level widget that handles messages; returns how many. Call it
// on the user-interface thread.
PLATFORM_UI_EXPORT int broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_UI_EXPORT int broadcastDeviceNotice(const DeviceNotice& notice);

class PLATFORM_UI_EXPORT DeviceChangeBroadcaster : public QObject {
 public:
  explicit DeviceChangeBroadcaster(DeviceWatcher::Options options = {}, QObject* parent = nullptr);
  // Stops and joins the watcher.
  ~DeviceChangeBroadcaster() override;

  void start() { watcher_->start(); }
  void stop() { watcher_->stop(); }
  DeviceWatcher& watcher() { return *watcher_; }

 private:
  std::unique_ptr<DeviceWatcher> watcher_;
};

}  // namespace platform::ui
