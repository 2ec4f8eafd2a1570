#include "platform/device_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "device_watcher_udev.h"
#include "platform/system_error.h"

namespace platform {

DeviceWatcher::DeviceWatcher(Callback callback) : DeviceWatcher(std::move(callback), Options{}) {}

DeviceWatcher::DeviceWatcher(Callback callback, Options options)
    : callback_(std::move(callback)),
      options_(std::move(options)),
      udev_(std::make_unique<UdevBlockMonitor>()) {}

DeviceWatcher::~DeviceWatcher() {
  stop();
  if (mountInfoFd_ >= 0) ::close(mountInfoFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

DriveTable DeviceWatcher::load() const {
  if (options_.loadDrives) return options_.loadDrives();
  reloadDrives();
  return currentDrives();
}

void DeviceWatcher::start() {
  if (thread_.joinable()) return;
  if (wakeFd_ < 0) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw SystemError(errno, "eventfd");
  }
  if (options_.watchMountInfo && mountInfoFd_ < 0) {
    mountInfoFd_ = ::open(options_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  }
  mountInfoActive_ = mountInfoFd_ >= 0;
  udevActive_ = options_.watchUdev && udev_->open();
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
  }
  last_ = snapshotDrives(load());
  thread_ = std::thread([this] { run(); });
}

void DeviceWatcher::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake();
  thread_.join();
  std::lock_guard lock(mutex_);
  injected_.clear();
  rescanRequested_ = false;
}

void DeviceWatcher::wake() {
  if (wakeFd_ < 0) return;
  std::uint64_t one = 1;
  // A full counter only means a wake-up is pending already.
  [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void DeviceWatcher::inject(const DeviceNotice& notice) {
  {
    std::lock_guard lock(mutex_);
    injected_.push_back(notice);
  }
  wake();
}

void DeviceWatcher::rescan() {
  {
    std::lock_guard lock(mutex_);
    rescanRequested_ = true;
  }
  wake();
}

void DeviceWatcher::run() {
  using Clock = std::chrono::steady_clock;
  auto nextPoll = Clock::now() + options_.pollInterval;
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakeFd_, POLLIN, 0};
    int mountIndex = -1, udevIndex = -1;
    if (mountInfoFd_ >= 0) {
      mountIndex = static_cast<int>(count);
      fds[count++] = {mountInfoFd_, POLLPRI, 0};
    }
    if (udevActive_) {
      udevIndex = static_cast<int>(count);
      fds[count++] = {udev_->fd(), POLLIN, 0};
    }
    int timeout = -1;
    if (options_.pollInterval.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(0, left));
    }
    int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) break;

    bool look = false;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t got = ::read(wakeFd_, &value, sizeof value);
    }
    // The kernel reports a changed mount table as POLLPRI | POLLERR and rearms on the poll itself.
    if (ready > 0 && mountIndex >= 0 && (fds[mountIndex].revents & (POLLPRI | POLLERR))) look = true;
    if (ready > 0 && udevIndex >= 0 && (fds[udevIndex].revents & POLLIN)) look = udev_->drain() || look;
    if (options_.pollInterval.count() > 0 && Clock::now() >= nextPoll) {
      look = true;
      nextPoll = Clock::now() + options_.pollInterval;
    }

    std::deque<DeviceNotice> injected;
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_) return;
      injected.swap(injected_);
      if (rescanRequested_) look = true;
      rescanRequested_ = false;
    }
    for (const DeviceNotice& notice : injected) callback_(notice);
    if (!look) continue;

    DriveSnapshot now;
    try {
      now = snapshotDrives(load());
    } catch (const std::exception&) {
      // A mount table caught half-written is read again at the next event or poll.
      continue;
    }
    std::vector<DeviceNotice> notices = diffDriveSnapshots(last_, now);
    last_ = std::move(now);
    for (const DeviceNotice& notice : notices) callback_(notice);
  }
}

}  // namespace platform
