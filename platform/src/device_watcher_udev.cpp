/*
 * Tells a polling caller that some block device changed, without saying which. open() connects to
 * udev's events, fd() gives the descriptor to wait on, and drain() empties the queue so that the
 * descriptor stops being readable. Built without libudev, the same class is made of stubs whose
 * open() returns false.
 */
#include "device_watcher_udev.h"

#ifdef ORLIQUE_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace platform {

#ifdef ORLIQUE_HAVE_LIBUDEV

struct UdevBlockMonitor::Handles {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
};

UdevBlockMonitor::UdevBlockMonitor() : handles_(new Handles) {}

UdevBlockMonitor::~UdevBlockMonitor() {
  // Both handles are null unless open() succeeded, since a failed open() clears them.
  if (handles_->monitor) udev_monitor_unref(handles_->monitor);
  if (handles_->context) udev_unref(handles_->context);
  delete handles_;
}

bool UdevBlockMonitor::open() {
  if (handles_->monitor) return true;
  handles_->context = udev_new();
  if (!handles_->context) return false;
  handles_->monitor = udev_monitor_new_from_netlink(handles_->context, "udev");
  // The filter is set before receiving starts, so events of other subsystems do not enter the
  // queue.
  if (handles_->monitor &&
      udev_monitor_filter_add_match_subsystem_devtype(handles_->monitor, "block", nullptr) >= 0 &&
      udev_monitor_enable_receiving(handles_->monitor) >= 0) {
    return true;
  }
  if (handles_->monitor) udev_monitor_unref(handles_->monitor);
  // Cleared so that the destructor does not release it twice and a later open() can try again.
  handles_->monitor = nullptr;
  udev_unref(handles_->context);
  handles_->context = nullptr;
  return false;
}

int UdevBlockMonitor::fd() const { return handles_->monitor ? udev_monitor_get_fd(handles_->monitor) : -1; }

bool UdevBlockMonitor::drain() {
  if (!handles_->monitor) return false;
  bool any = false;
  // The monitor's socket is non-blocking: receive until it is empty.
  while (udev_device* device = udev_monitor_receive_device(handles_->monitor)) {
    udev_device_unref(device);
    any = true;
  }
  return any;
}

#else

struct UdevBlockMonitor::Handles {};
UdevBlockMonitor::UdevBlockMonitor() : handles_(new Handles) {}
UdevBlockMonitor::~UdevBlockMonitor() { delete handles_; }
bool UdevBlockMonitor::open() { return false; }
int UdevBlockMonitor::fd() const { return -1; }
bool UdevBlockMonitor::drain() { return false; }

#endif

}  // namespace platform
