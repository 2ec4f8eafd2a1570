#include "virtual_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/ui/application.h"
#include "testing/support/brake_limits.h"
#include "testing/support/temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// How long the X server, and then the window manager, may take to come up: on a crowded machine
// (a load of six times its cores) either took more than ten seconds.
constexpr int kStartMs = 60'000;

// What a child that could not get a mount namespace of its own ends with.
constexpr int kNoOwnMounts = 126;

std::optional<fs::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Starts `arguments` with this process's environment, `environment` set over it. The child goes with the
// test: a test that crashes or is killed leaves no server behind. Its output goes nowhere; of this process's
// descriptors it has only `keep`. With `ownKeymapFolder`, a child run by root gets a folder of its own
// over /var/lib/xkb, where an X server run by root would otherwise leave the keymaps it compiles: a
// test changes nothing of the machine's system folders.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            int keep = -1, bool ownKeymapFolder = false) {
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : environment) replaced |= own.starts_with(name);
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here on.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  if (ownKeymapFolder && ::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoOwnMounts);
    // Where the folder is missing the server has nowhere there to write.
    if (::access("/var/lib/xkb", F_OK) == 0 &&
        ::mount("tmpfs", "/var/lib/xkb", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0)
      ::_exit(kNoOwnMounts);
  }
  const int nothing = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(nothing, fd);
  if (nothing > 2) ::close(nothing);
  if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// The server's display number, as it writes it once it takes connections.
std::optional<int> readDisplayNumber(int fd) {
  std::string text;
  QElapsedTimer clock;
  clock.start();
  while (text.find('\n') == std::string::npos && clock.elapsed() < underTheBrakes(kStartMs)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  if (text.find('\n') == std::string::npos) return std::nullopt;
  return std::atoi(text.c_str());
}

// Whether a window manager takes the screen within the start time: it then marks the root window,
// and the windows mapped from then on are its to place.
bool windowManagerArrives(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const char kMark[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kMark - 1, kMark), nullptr);
  bool arrived = false;
  QElapsedTimer clock;
  clock.start();
  while (atom && !arrived && clock.elapsed() < underTheBrakes(kStartMs)) {
    xcb_get_property_reply_t* mark = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    arrived = mark && xcb_get_property_value_length(mark) > 0;
    std::free(mark);
    if (!arrived) ::usleep(20'000);
  }
  std::free(atom);
  xcb_disconnect(connection);
  return arrived;
}

class Desktop {
 public:
  std::string start() {
    const std::optional<fs::path> xvfb = findProgram("Xvfb");
    if (!xvfb) return "Xvfb is not installed (scripts/setup.sh installs it)";
    const std::optional<fs::path> openbox = findProgram("openbox");
    if (!openbox) return "openbox is not installed (scripts/setup.sh installs it)";

    // The server picks a display number no other server has and says which.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe for the X server's display number";
    xvfb_ = spawn({xvfb->string(), "-displayfd", std::to_string(pipe[1]), "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24"},
                  {}, pipe[1], true);
    ::close(pipe[1]);
    const std::optional<int> number = readDisplayNumber(pipe[0]);
    ::close(pipe[0]);
    if (!number) {
      int status = 0;
      if (::waitpid(xvfb_, &status, WNOHANG) == xvfb_) {
        // Collected: its id may go to another process, which the end must not signal.
        xvfb_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoOwnMounts)
          return "no mount namespace of its own for the X server, which run by root would write in "
                 "/var/lib/xkb";
      }
      return "Xvfb did not start";
    }
    const std::string display = ":" + std::to_string(*number);

    // The window manager keeps its settings and log in the test's folder.
    openbox_ = spawn({openbox->string(), "--sm-disable"},
                     {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                      "XDG_CACHE_HOME=" + (home_ / "cache").string()});
    if (!windowManagerArrives(display)) return "openbox did not start on the test's X server";

    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // Without a session bus the bus library would start one for the display, which outlives the
    // test: a bus nobody answers on instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "no-bus").string()).c_str(), 0);
    return {};
  }

  ~Desktop() {
    // The window manager first: it would only report the server's end.
    stop(openbox_);
    stop(xvfb_);
  }

 private:
  TempDir home_;
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
};

}  // namespace

std::string useVirtualDesktop() {
  static const std::string reason = [] {
    if (QCoreApplication::instance())
      return "the application runs on " + QGuiApplication::platformName().toStdString() +
             ", made before the test's own screen";
    static Desktop desktop;
    if (std::string failed = desktop.start(); !failed.empty()) return failed;
    platform::ui::ensureApplication();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
      return "the application runs on " + QGuiApplication::platformName().toStdString() + ", not on X11";
    return std::string();
  }();
  return reason;
}

std::string screenDifference(QWidget& window, int timeoutMs) {
  std::string difference = "it never came on the screen";
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    // Compared once more after the time is up: the wait may have run another dialog's whole loop.
    QWindow* handle = window.windowHandle();
    if (window.isVisible() && handle && handle->isExposed()) {
      const QRect place(window.mapToGlobal(QPoint(0, 0)), window.size());
      const QImage shown = handle->screen()
                               ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
      if (shown == painted) return {};
      long differing = 0, black = 0;
      if (shown.size() == painted.size()) {
        for (int y = 0; y < shown.height(); ++y)
          for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == painted.pixel(x, y)) continue;
            ++differing;
            if (qGray(shown.pixel(x, y)) == 0) ++black;
          }
      }
      std::ostringstream out;
      out << "the screen at " << place.x() << "," << place.y() << " (" << place.width() << "x"
          << place.height() << ") shows " << differing << " of " << long(place.width()) * place.height()
          << " pixels otherwise than the window paints them, " << black << " of them black";
      difference = out.str();
    }
    if (clock.elapsed() >= underTheBrakes(timeoutMs)) return difference;
    QTest::qWait(20);
  }
}

}  // namespace testsupport
