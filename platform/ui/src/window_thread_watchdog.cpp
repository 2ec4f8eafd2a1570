#include "platform/ui/window_thread_watchdog.h"

#ifdef ORLIQUE_TEST_CHECKS
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "testing/support/brake_limits.h"
#endif

namespace platform::ui {

#ifdef ORLIQUE_TEST_CHECKS

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kEvery = 100ms;
// A tick of the watchdog's own that comes late (the process stopped by a signal, a machine too busy
// to run the watchdog) counts as two at the most: what is counted is the time the window's thread
// had and did not take the input, not the time the process did not run.
constexpr auto kLongestTick = 2 * kEvery;
// How long the window's thread has to give its stack once asked: it gives none when the kernel
// holds it in a call that it cannot leave for a signal (a card's driver that does not answer).
constexpr auto kStackGivenWithin = 2s;

bool watching() {
  // Read once: the run sets it before the process starts.
  static const bool on = [] {
    const char* text = std::getenv("ORLIQUE_TEST_WINDOW_WATCHDOG");
    return text && std::string(text) == "1";
  }();
  return on;
}

std::atomic<int> heldOnPurpose{0};
// The closes the hidden window took, and the windows of the application shown: a thread that
// shows none has no user to take input from.
std::atomic<unsigned> closesTaken{0};
std::atomic<int> windowsShown{0};

// The window's thread's stack, as it takes it itself when asked by a signal.
const int kStackSignal = SIGRTMIN + 4;
constexpr int kMostFrames = 64;
void* stackFrames[kMostFrames];
std::atomic<int> stackDepth{-1};

// The window's thread goes no further once it has given its stack: the test ends where it stood.
void giveStack(int) {
  stackDepth = ::backtrace(stackFrames, kMostFrames);
  for (;;) ::pause();
}

// A frame told as a reader reads it: its module and place in it, and what addr2line makes of that
// (function, file and line, with the functions inlined there).
void tellFrame(int index, void* returnAddress) {
  // The call's own instruction, just before the place it returns to.
  const auto address = reinterpret_cast<std::uintptr_t>(returnAddress) - (index == 0 ? 0 : 1);
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) {
    std::fprintf(stderr, "  #%d %#lx\n", index, static_cast<unsigned long>(address));
    return;
  }
  // A shared object, or a program built to be placed anywhere, counts its places from its start.
  const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
  const std::uintptr_t place =
      header->e_type == ET_DYN ? address - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : address;
  std::fprintf(stderr, "  #%d %s+%#lx\n", index, info.dli_fname, static_cast<unsigned long>(place));
  char where[32];
  std::snprintf(where, sizeof where, "%#lx", static_cast<unsigned long>(place));
  const std::string command =
      "addr2line -C -f -i -p -e '" + std::string(info.dli_fname) + "' " + where + " 2>/dev/null";
  std::fflush(stderr);
  if (FILE* told = ::popen(command.c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, told)) std::fprintf(stderr, "      %s", line);
    ::pclose(told);
  }
}

[[noreturn]] void reportAndEnd(pid_t windowThread, Clock::duration untaken, Clock::duration limit) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::fprintf(stderr,
               "Orlique test check: the window's thread left the user's input untaken for %lld ms "
               "(the limit is %lld ms); its stack:\n",
               static_cast<long long>(duration_cast<milliseconds>(untaken).count()),
               static_cast<long long>(duration_cast<milliseconds>(limit).count()));
  std::fflush(stderr);
  struct sigaction action {};
  action.sa_handler = giveStack;
  sigemptyset(&action.sa_mask);
  ::sigaction(kStackSignal, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), windowThread, kStackSignal);
  const auto until = Clock::now() + kStackGivenWithin;
  while (stackDepth < 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  if (const int depth = stackDepth; depth >= 0) {
    // The first frames are the signal's: its handler and the kernel's return from it.
    for (int i = 2; i < depth; ++i) tellFrame(i - 2, stackFrames[i]);
  } else {
    std::fprintf(stderr, "  (held in the kernel, where it takes no signal; the kernel's stack:)\n");
    std::ifstream kernel("/proc/self/task/" + std::to_string(windowThread) + "/stack");
    for (std::string line; std::getline(kernel, line);) std::fprintf(stderr, "  %s\n", line.c_str());
  }
  std::fflush(stderr);
  // Without a core: its dump waits for every thread, and a card that does not answer may hold one
  // for ever.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::abort();
}

// The hidden window that the window system's closes go to, every one refused: it stays, unseen.
// Shown as a tool tip would be, which no modal window holds back: the user's input that a modal box
// takes reaches it too.
class PingedWindow final : public QWindow {
 public:
  PingedWindow() {
    setObjectName("WindowThreadWatchdog");
    setFlags(Qt::ToolTip);
  }
  bool waiting = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    waiting = false;
    ++closesTaken;
  }
};

class Watchdog final : public QObject {
 public:
  // What the watcher needs of the process is taken here, on the window's thread: the limit reads the
  // environment, which a test may be changing with setenv as the application is made, and getenv
  // beside setenv reads an array that setenv may free; the first backtrace loads what it unwinds
  // with, which is not done in the window's thread's handler either.
  explicit Watchdog(QCoreApplication& application)
      : QObject(&application),
        windowThread_(::gettid()),
        limit_(testsupport::underTheBrakes(testsupport::kWindowThreadTakesInputWithin)) {
    void* warm[1];
    ::backtrace(warm, 1);
    heldOnPurpose = application.property(kWindowThreadHeldOnPurpose).toInt();
    application.installEventFilter(this);
    connect(&pinging_, &QTimer::timeout, this, [this] { ping(); });
    pinging_.start(kEvery);
    watcher_ = std::thread([this] { watch(); });
  }
  ~Watchdog() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    watcher_.join();
  }

 protected:
  // Which windows are shown, from their own show and hide: counted where they change, so that a
  // thread that closes its last window and then waits is not taken for one that leaves a user
  // waiting.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DynamicPropertyChange && watched == parent() &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kWindowThreadHeldOnPurpose) {
      heldOnPurpose = watched->property(kWindowThreadHeldOnPurpose).toInt();
      return false;
    }
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || !watched->isWindowType() ||
        watched == &window_ || !static_cast<QWindow*>(watched)->isTopLevel())
      return false;
    if (event->type() == QEvent::Show) {
      if (!shown_.contains(watched))
        connect(watched, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
      shown_.insert(watched);
    } else {
      shown_.remove(watched);
    }
    windowsShown = int(shown_.size());
    return false;
  }

 private:
  void forget(QObject* window) {
    shown_.remove(window);
    windowsShown = int(shown_.size());
  }

  // One close at a time: a thread that holds them back is not sent a heap of them.
  void ping() {
    if (window_.waiting) return;
    window_.waiting = true;
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(&window_);
  }

  void watch() {
    // A thread of the test build takes none of the process's signals.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const Clock::duration limit = limit_;
    unsigned seen = closesTaken;
    Clock::duration untaken{};
    Clock::time_point last = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, kEvery, [this] { return stopping_; })) {
      const Clock::time_point now = Clock::now();
      const Clock::duration tick = std::min<Clock::duration>(now - last, kLongestTick);
      last = now;
      const unsigned taken = closesTaken;
      if (taken != seen || heldOnPurpose > 0 || windowsShown == 0) {
        seen = taken;
        untaken = {};
        continue;
      }
      untaken += tick;
      if (untaken >= limit) reportAndEnd(windowThread_, untaken, limit);
    }
  }

  const pid_t windowThread_;
  const Clock::duration limit_;
  PingedWindow window_;
  QTimer pinging_;
  QSet<QObject*> shown_;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

// Every application with windows gets one as it is made, in a test run: the program's and a test's.
void startWatching() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!watching() || !qobject_cast<QGuiApplication*>(application)) return;
  new Watchdog(*application);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startWatching)

#endif

}  // namespace platform::ui
