#include "platform/device_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "device_watcher_udev.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"

namespace platform {

struct DeviceWatcher::State {
  State(Callback callback, Options options)
      : callback(std::move(callback)),
        options(std::move(options)),
        udev(std::make_unique<UdevBlockMonitor>()) {}
  ~State() {
    if (mountInfoFd >= 0) ::close(mountInfoFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  const Callback callback;
  const Options options;
  int wakeFd = -1;
  int mountInfoFd = -1;
  std::unique_ptr<UdevBlockMonitor> udev;
  bool udevActive = false;
  bool mountInfoActive = false;
  DriveSnapshot last;  // only the watcher thread touches it once it has taken its first look

  std::mutex mutex;
  std::condition_variable ended;
  // Under the mutex:
  bool stopRequested = false;
  bool rescanRequested = false;
  bool finished = false;    // the thread has ended its work
  bool leftBehind = false;  // nobody waits for it: it delivers nothing more
  bool firstLookTaken = false;
  std::deque<DeviceNotice> injected;
};

DeviceWatcher::DeviceWatcher(Callback callback) : DeviceWatcher(std::move(callback), Options{}) {}

DeviceWatcher::DeviceWatcher(Callback callback, Options options)
    : state_(std::make_shared<State>(std::move(callback), std::move(options))) {}

DeviceWatcher::~DeviceWatcher() { stop(); }

bool DeviceWatcher::watchingUdev() const { return state_->udevActive; }

bool DeviceWatcher::watchingMountInfo() const { return state_->mountInfoActive; }

DriveTable DeviceWatcher::load(const State& state) {
  if (state.options.loadDrives) return state.options.loadDrives();
  reloadDrives();
  return currentDrives();
}

void DeviceWatcher::start() {
  if (thread_.joinable()) return;
  State& state = *state_;
  if (state.wakeFd < 0) {
    state.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wakeFd < 0) throw SystemError(errno, "eventfd");
  }
  if (state.options.watchMountInfo && state.mountInfoFd < 0) {
    state.mountInfoFd = ::open(state.options.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  }
  state.mountInfoActive = state.mountInfoFd >= 0;
  state.udevActive = state.options.watchUdev && state.udev->open();
  {
    std::lock_guard lock(state.mutex);
    state.stopRequested = false;
    state.finished = false;
    state.firstLookTaken = false;
  }
  thread_ = std::thread([state = state_]() mutable {
    // The first look at the drives, on this thread: a card that never answers holds it, not the
    // caller. Notices tell of changes after it.
    DriveSnapshot first;
    try {
      first = snapshotDrives(load(*state));
    } catch (const std::exception&) {
      // Taken as no drive at all: the next look tells what is there.
    }
    {
      std::lock_guard lock(state->mutex);
      state->last = std::move(first);
      state->firstLookTaken = true;
      state->ended.notify_all();
    }
    run(state);
    bool leftBehind = false;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      leftBehind = state->leftBehind;
      state->ended.notify_all();
    }
    if (!leftBehind) return;
    // What it held goes with it, and the process may end once it has.
    state.reset();
    threadLeftBehindEnded();
  });
  // Drives that answer are looked at before this returns, as a caller that changes them next
  // expects; a look held up in the kernel is not waited for.
  std::unique_lock lock(state.mutex);
  state.ended.wait_for(lock, kStuckAfter, [&state] { return state.firstLookTaken; });
}

void DeviceWatcher::stop() {
  if (!thread_.joinable()) return;
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopRequested = true;
    wake(*state_);
    ended = state_->ended.wait_for(lock, kStuckAfter, [this] { return state_->finished; });
    if (!ended) {
      state_->leftBehind = true;
      countThreadLeftBehind();
    }
    state_->injected.clear();
    state_->rescanRequested = false;
  }
  if (ended) {
    thread_.join();
    return;
  }
  thread_.detach();
  // A start after this one watches with a state of its own.
  state_ = std::make_shared<State>(state_->callback, state_->options);
}

void DeviceWatcher::wake(const State& state) {
  if (state.wakeFd < 0) return;
  std::uint64_t one = 1;
  // A full counter only means a wake-up is pending already.
  [[maybe_unused]] ssize_t written = ::write(state.wakeFd, &one, sizeof one);
}

void DeviceWatcher::inject(const DeviceNotice& notice) {
  {
    std::lock_guard lock(state_->mutex);
    state_->injected.push_back(notice);
  }
  wake(*state_);
}

void DeviceWatcher::rescan() {
  {
    std::lock_guard lock(state_->mutex);
    state_->rescanRequested = true;
  }
  wake(*state_);
}

void DeviceWatcher::run(const std::shared_ptr<State>& shared) {
  State& state = *shared;
  using Clock = std::chrono::steady_clock;
  auto nextPoll = Clock::now() + state.options.pollInterval;
  // Delivers notices unless the watcher stopped meanwhile: once stop() has returned, nothing is
  // delivered, whatever this thread was doing as it stopped.
  const auto deliver = [&state](const std::vector<DeviceNotice>& notices) {
    std::lock_guard lock(state.mutex);
    if (state.stopRequested) return false;
    for (const DeviceNotice& notice : notices) state.callback(notice);
    return true;
  };
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {state.wakeFd, POLLIN, 0};
    int mountIndex = -1, udevIndex = -1;
    if (state.mountInfoFd >= 0) {
      mountIndex = static_cast<int>(count);
      fds[count++] = {state.mountInfoFd, POLLPRI, 0};
    }
    if (state.udevActive) {
      udevIndex = static_cast<int>(count);
      fds[count++] = {state.udev->fd(), POLLIN, 0};
    }
    int timeout = -1;
    if (state.options.pollInterval.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(0, left));
    }
    int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) break;

    bool look = false;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t got = ::read(state.wakeFd, &value, sizeof value);
    }
    // The kernel reports a changed mount table as POLLPRI | POLLERR and rearms on the poll itself.
    if (ready > 0 && mountIndex >= 0 && (fds[mountIndex].revents & (POLLPRI | POLLERR))) look = true;
    if (ready > 0 && udevIndex >= 0 && (fds[udevIndex].revents & POLLIN)) look = state.udev->drain() || look;
    if (state.options.pollInterval.count() > 0 && Clock::now() >= nextPoll) {
      look = true;
      nextPoll = Clock::now() + state.options.pollInterval;
    }

    std::deque<DeviceNotice> injected;
    {
      std::lock_guard lock(state.mutex);
      if (state.stopRequested) return;
      injected.swap(state.injected);
      if (state.rescanRequested) look = true;
      state.rescanRequested = false;
    }
    if (!deliver({injected.begin(), injected.end()})) return;
    if (!look) continue;

    DriveSnapshot now;
    try {
      // A look at each drive's folder: a card that never answers holds the thread here.
      now = snapshotDrives(load(state));
    } catch (const std::exception&) {
      // A mount table caught half-written is read again at the next event or poll.
      continue;
    }
    std::vector<DeviceNotice> notices = diffDriveSnapshots(state.last, now);
    state.last = std::move(now);
    if (!deliver(notices)) return;
  }
}

}  // namespace platform
