#include "slow_card.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "testing/support/brake_limits.h"
#include "testing/support/thread_state.h"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool mounted(const fs::path& folder) {
  struct statfs seen {};
  return ::statfs(folder.c_str(), &seen) == 0 && seen.f_type == FUSE_SUPER_MAGIC;
}

bool ended(pid_t child) {
  int status = 0;
  const pid_t seen = ::waitpid(child, &status, WNOHANG);
  return seen == child || (seen < 0 && errno == ECHILD);
}

}  // namespace

std::unique_ptr<SlowCard> SlowCard::mount(const fs::path& source, const fs::path& mountPoint, int delayMs,
                                          std::string& why) {
#ifndef ORLIQUE_SLOW_CARD_PROGRAM
  (void)source, (void)mountPoint, (void)delayMs;
  why = "the slow card's FUSE driver was not built (libfuse3-dev is missing)";
  return nullptr;
#else
  std::error_code ignored;
  fs::create_directories(mountPoint, ignored);
  const fs::path log = mountPoint.parent_path() / (mountPoint.filename().string() + ".calls");
  std::vector<std::string> arguments = {ORLIQUE_SLOW_CARD_PROGRAM,
                                        "--delay-ms",
                                        std::to_string(delayMs),
                                        "--log",
                                        log.string(),
                                        "--stop-at",
                                        log.string() + ".stop-at",
                                        source.string(),
                                        mountPoint.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t driver = ::fork();
  if (driver == 0) {
    // Only async-signal-safe calls here. The driver goes with the test, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (driver < 0) {
    why = "cannot start the slow card's driver";
    return nullptr;
  }
  bool driverEnded = false;
  (void)pollUntil([&] { return mounted(mountPoint) || (driverEnded = ended(driver)); }, 5s, 10ms);
  if (driverEnded) {
    why = "the slow card's driver could not mount " + mountPoint.string();
    return nullptr;
  }
  if (!mounted(mountPoint)) {
    ::kill(driver, SIGKILL);
    ::waitpid(driver, nullptr, 0);
    why = "the slow card's driver did not mount " + mountPoint.string();
    return nullptr;
  }
  return std::unique_ptr<SlowCard>(new SlowCard(mountPoint, log, driver));
#endif
}

SlowCard::~SlowCard() {
  if (stopped_) answerAgain();
  quick();
  // The driver unmounts its card as it ends; a program still holding it open has it lazily.
  ::kill(driver_, SIGTERM);
  // The driver looks at its end only between two calls: a SIGTERM that comes with the SIGUSR2 just
  // sent finds it waiting for the next call, its wait restarted for that signal's sake. A look at the
  // card is such a call.
  (void)pollUntil([&] { return ended(driver_) || (mounted(mountPoint_), false); }, 5s, 10ms);
  if (mounted(mountPoint_)) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  if (!ended(driver_)) {
    ::kill(driver_, SIGKILL);
    ::waitpid(driver_, nullptr, 0);
  }
}

void SlowCard::slow() { ::kill(driver_, SIGUSR1); }

void SlowCard::quick() { ::kill(driver_, SIGUSR2); }

bool SlowCard::stopAnswering() {
  ::kill(driver_, SIGSTOP);
  stopped_ = true;
  // The signal stops the driver's threads one by one: one not yet stopped still answers a call,
  // and a test that goes on at once could see it answered.
  if (waitUntilEveryThreadStopped(driver_, 10s)) return true;
  std::fprintf(stderr, "slow card: the driver's threads did not all stop\n");
  return false;
}

void SlowCard::stopAtCall(const std::string& call) {
  // Written aside and renamed in, so that the driver never reads half of it.
  const fs::path aside = stopAtFile().string() + ".new";
  std::ofstream(aside) << call;
  fs::rename(aside, stopAtFile());
  stopped_ = true;
}

void SlowCard::answerAgain() {
  std::error_code ignored;
  fs::remove(stopAtFile(), ignored);
  ::kill(driver_, SIGCONT);
  stopped_ = false;
}

std::vector<std::string> SlowCard::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool SlowCard::waitForCall(std::size_t after, const std::function<bool(const std::string&)>& wanted,
                           std::chrono::milliseconds timeout) const {
  return pollUntil(
      [&] {
        const std::vector<std::string> seen = calls();
        for (std::size_t i = after; i < seen.size(); ++i)
          if (wanted(seen[i])) return true;
        return false;
      },
      timeout, 10ms);
}

}  // namespace testsupport
