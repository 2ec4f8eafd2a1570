#include "platform/device_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>

#include "device_watcher_drives.h"
#include "device_watcher_udev.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a look at the drives waits for each drive it asks: one that answers does so well within
// it (a CD drive telling its status). One that has not answered by then keeps the state it was
// last seen in, and what it tells is delivered as its answer comes.
constexpr std::chrono::milliseconds kDriveAnswersWithin{500};

bool sameDrive(const DriveInfo& a, const DriveInfo& b) {
  return a.letter == b.letter && a.kind == b.kind && a.root == b.root && a.device == b.device;
}

}  // namespace

// The looks at one drive, each on a thread of its own.
struct DeviceWatcher::DriveLook {
  explicit DriveLook(DriveInfo drive) : drive(std::move(drive)) {}

  const DriveInfo drive;
  std::thread thread;  // the latest look's; it has ended once `underWay` is false, unless left behind
  // Under the state's mutex:
  bool underWay = false;
  Clock::time_point since;  // of the look under way
  bool awaited = false;     // the look at the drives that asked for it waits for its answer
  bool leftBehind = false;
  // Its first answer is what was there as the watcher started, not a change.
  bool fromTheStart = false;
  std::optional<DriveState> answer;  // not yet taken
};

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
  DriveSnapshot last;  // under the mutex, as the looks' answers

  std::mutex mutex;
  std::condition_variable ended;
  // Under the mutex:
  bool stopRequested = false;
  bool rescanRequested = false;
  bool finished = false;    // the thread has ended its work
  bool leftBehind = false;  // nobody waits for it: it delivers nothing more
  bool firstLookTaken = false;
  std::deque<DeviceNotice> injected;
  std::vector<std::shared_ptr<DriveLook>> looks;
  std::condition_variable answered;
  bool lateAnswer = false;  // a drive answered after the look that asked it had gone on

  DriveTable table;  // the latest loaded; only the watcher thread touches it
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
    // The first look at the drives, off the caller's thread. Notices tell of changes after it.
    (void)lookAtTheDrives(state, true, true);
    {
      std::lock_guard lock(state->mutex);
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
    state_->answered.notify_all();
    ended = state_->ended.wait_for(lock, kStuckAfter, [this] { return state_->finished; });
    if (!ended) {
      state_->leftBehind = true;
      countThreadLeftBehind();
    }
    state_->injected.clear();
    state_->rescanRequested = false;
  }
  leaveTheLooks(*state_);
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

void DeviceWatcher::leaveTheLooks(State& state) {
  std::vector<std::shared_ptr<DriveLook>> looks;
  {
    std::unique_lock lock(state.mutex);
    looks.swap(state.looks);
    // A look is waited for as long as a stopped thread is, counted from its start: one under way
    // longer is stuck in the kernel, and is left behind at once.
    Clock::time_point until = Clock::now();
    for (const auto& look : looks)
      if (look->underWay) until = std::max(until, look->since + kStuckAfter);
    state.ended.wait_until(lock, until, [&looks] {
      return std::none_of(looks.begin(), looks.end(), [](const auto& look) { return look->underWay; });
    });
    for (const auto& look : looks) {
      if (!look->underWay) continue;
      look->leftBehind = true;
      countThreadLeftBehind();
    }
  }
  for (const auto& look : looks) {
    if (!look->thread.joinable()) continue;
    if (look->leftBehind)
      look->thread.detach();
    else
      look->thread.join();
  }
}

void DeviceWatcher::takeALook(std::shared_ptr<State> state, std::shared_ptr<DriveLook> look) {
  pthread_setname_np(pthread_self(), "drive look");
  std::optional<DriveState> found;
  try {
    found = lookAtDrive(look->drive);  // a drive that does not answer holds this thread here
  } catch (const std::exception&) {
    // No answer: the drive keeps the state it was last seen in until its next look.
  }
  bool leftBehind = false;
  {
    std::lock_guard lock(state->mutex);
    look->answer = std::move(found);
    look->underWay = false;
    leftBehind = look->leftBehind;
    if (look->awaited) {
      state->answered.notify_all();
    } else if (!state->stopRequested) {
      state->lateAnswer = true;
      wake(*state);
    }
    state->ended.notify_all();
  }
  if (!leftBehind) return;
  // What it held goes with it, and the process may end once it has.
  look.reset();
  state.reset();
  threadLeftBehindEnded();
}

std::optional<std::vector<DeviceNotice>> DeviceWatcher::lookAtTheDrives(const std::shared_ptr<State>& shared,
                                                                         bool askAgain, bool first) {
  State& state = *shared;
  if (askAgain) {
    try {
      state.table = load(state);
    } catch (const std::exception&) {
      // A mount table caught half-written is read again at the next event or poll; meanwhile only
      // the answers come late are taken. A first one that cannot be read is taken as no drive.
      askAgain = false;
    }
  }
  std::unique_lock lock(state.mutex);
  if (state.stopRequested) return std::nullopt;
  const auto lookAt = [&state](const DriveInfo& drive) -> std::shared_ptr<DriveLook> {
    for (const auto& look : state.looks)
      if (sameDrive(look->drive, drive)) return look;
    return nullptr;
  };
  std::vector<std::shared_ptr<DriveLook>> asked;
  if (askAgain) {
    // The looks at drives gone from the table that have ended go; one still under way stays until
    // it has, or until the watcher stops.
    std::erase_if(state.looks, [&](const std::shared_ptr<DriveLook>& look) {
      const std::optional<DriveInfo> now = state.table.find(look->drive.letter);
      if (look->underWay || (now && sameDrive(*now, look->drive))) return false;
      if (look->thread.joinable()) look->thread.join();
      return true;
    });
    for (const DriveInfo& drive : state.table.drives()) {
      std::shared_ptr<DriveLook> look = lookAt(drive);
      if (!look) look = state.looks.emplace_back(std::make_shared<DriveLook>(drive));
      // A drive still on an earlier look is not asked again: its answer comes as it does.
      if (look->underWay || look->answer) continue;
      if (look->thread.joinable()) look->thread.join();  // ended: it is no longer under way
      look->underWay = true;
      look->since = Clock::now();
      look->fromTheStart = first;
      try {
        look->thread = std::thread(&DeviceWatcher::takeALook, shared, look);
      } catch (const std::system_error&) {
        // No thread to be had now: the drive is asked again at the next look.
        look->underWay = false;
        continue;
      }
      look->awaited = true;
      asked.push_back(look);
    }
    state.answered.wait_for(lock, kDriveAnswersWithin, [&] {
      return state.stopRequested ||
             std::none_of(asked.begin(), asked.end(), [](const auto& look) { return look->underWay; });
    });
    if (state.stopRequested) return std::nullopt;
    for (const auto& look : asked) look->awaited = false;
  }
  state.lateAnswer = false;

  DriveSnapshot now;
  for (const DriveInfo& drive : state.table.drives()) {
    const auto seen = std::find_if(state.last.begin(), state.last.end(),
                                   [&drive](const DriveState& last) { return sameDrive(last.drive, drive); });
    const std::shared_ptr<DriveLook> look = lookAt(drive);
    if (look && look->answer) {
      now.push_back(std::move(*look->answer));
      look->answer.reset();
      // What was there as the watcher started, come late, is no arrival.
      if (look->fromTheStart && seen == state.last.end()) state.last.push_back(now.back());
      look->fromTheStart = false;
    } else if (seen != state.last.end()) {
      // Not answered: as it was last seen. A drive never seen yet is told of once it answers.
      now.push_back(*seen);
    }
  }
  std::vector<DeviceNotice> notices = diffDriveSnapshots(state.last, now);
  state.last = std::move(now);
  return notices;
}

void DeviceWatcher::run(const std::shared_ptr<State>& shared) {
  State& state = *shared;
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
    bool lateAnswer = false;
    {
      std::lock_guard lock(state.mutex);
      if (state.stopRequested) return;
      injected.swap(state.injected);
      if (state.rescanRequested) look = true;
      state.rescanRequested = false;
      lateAnswer = state.lateAnswer;
    }
    if (!deliver({injected.begin(), injected.end()})) return;
    if (!look && !lateAnswer) continue;

    const std::optional<std::vector<DeviceNotice>> notices = lookAtTheDrives(shared, look, false);
    if (!notices || !deliver(*notices)) return;
  }
}

}  // namespace platform
