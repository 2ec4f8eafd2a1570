/*
 * Injects one device notice into a broadcaster's watcher and checks that two top-level windows
 * each receive it exactly once as WM_DEVICECHANGE, while a child window receives nothing. The
 * broadcaster is started before the injection, and the test then waits up to five seconds for
 * delivery.
 */
#include "platform/ui/device_change.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <vector>

#include "platform/ui/application.h"
#include "testing/support/event_wait.h"

namespace platform::ui {
namespace {

class Window : public MessageTarget<QWidget> {
 public:
  using MessageTarget<QWidget>::MessageTarget;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DEVICECHANGE) notices.push_back(deviceNoticeFromMessage(wParam, lParam));
    return 0;
  }
  std::vector<DeviceNotice> notices;
};

TEST(DeviceChangeTest, WatcherNoticesReachEveryTopLevelWindowOnTheUiThread) {
  ensureApplication();
  Window first, second;
  Window child(&first);  // not a top-level window: the broadcast passes it by
  DeviceWatcher::Options options;
  // With mount, udev and timed watching off and an empty drive table, the injected notice is the
  // only one expected.
  options.watchMountInfo = false;
  options.watchUdev = false;
  options.pollInterval = std::chrono::milliseconds(0);
  options.loadDrives = [] { return DriveTable(); };
  DeviceChangeBroadcaster broadcaster(options);
  broadcaster.start();

  // Bit 0 stands for drive A, so Q, 16 letters on, gives the mask 0x10000.
  DeviceNotice notice{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, 1u << ('Q' - 'A'), DBTF_MEDIA};
  broadcaster.watcher().inject(notice);
  (void)testsupport::waitFor([&] { return !first.notices.empty() && !second.notices.empty(); },
                             std::chrono::seconds(5));
  // The wait's result is discarded, so a timeout shows up here as a count of 0.
  ASSERT_EQ(first.notices.size(), 1u);
  ASSERT_EQ(second.notices.size(), 1u);
  EXPECT_EQ(first.notices[0], notice);
  EXPECT_TRUE(child.notices.empty());
}

}  // namespace
}  // namespace platform::ui
