#include "platform/ui/device_change.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace platform::ui {

int broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (postMessage(widget, message, wParam, lParam)) ++count;
  }
  return count;
}

int broadcastDeviceNotice(const DeviceNotice& notice) {
  return broadcastMessage(WM_DEVICECHANGE, notice.event, deviceNoticeLParam(notice));
}

DeviceChangeBroadcaster::DeviceChangeBroadcaster(DeviceWatcher::Options options, QObject* parent)
    : QObject(parent) {
  watcher_ = std::make_unique<DeviceWatcher>(
      [this](const DeviceNotice& notice) {
        // The watcher thread only queues; the broadcast runs on this object's thread. The watcher
        // is joined before this object goes, so `this` outlives every queued call's posting.
        QMetaObject::invokeMethod(
            this, [notice] { broadcastDeviceNotice(notice); }, Qt::QueuedConnection);
      },
      std::move(options));
}

DeviceChangeBroadcaster::~DeviceChangeBroadcaster() { watcher_->stop(); }

}  // namespace platform::ui
