// Stowell as it is built, ended while it installs a file named on its command line onto a card
// that stops answering: in the middle of the file's writes, or in the install's last sync, the
// user closes the main window as the window manager does (Alt+F4, the close box) or the session
// ends (a termination signal). The program ends within seconds all the same, its settings kept, and
// the card is left as a card pulled then leaves it: no file of the install under its own name, and
// its temporary file, which the next install on that card takes off. The next Stowell shows its
// window at once, while the card still hangs. The card is a FUSE pass-through of a card folder
// (testing/support/slow_card.h) in a mount namespace of the test's own; a user's hands come from
// the plugin of tests/user_driver.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/application.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "testing/support/slow_card.h"
#include "testing/support/temp_dir.h"
#include "testing/support/thread_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The card's answer to each call while it is slow (it never is here: it stops at a call).
constexpr int kDelayMs = 250;
// The program's own bound is 4 s from the close or the signal; this leaves room for a busy machine.
constexpr std::chrono::milliseconds kEndsWithin = 10s;
// A start that waits for nothing shows its window well within this.
constexpr std::chrono::milliseconds kShowsWithin = 5s;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stowell, started on its own with a user's hands and files to install.
class RunningStowell {
 public:
  RunningStowell(const fs::path& dir, const fs::path& card, const fs::path& file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", STOWELL_TEST_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "stowelluser");
    env.insert("STOWELL_USER_CUE", QString::fromStdString((dir / "cue").string()));
    env.insert("ORLIQUE_WININI", QString::fromStdString((dir / "win.ini").string()));
    env.insert("ORLIQUE_REGISTRY_DIR", QString::fromStdString((dir / "registry").string()));
    env.insert("ORLIQUE_DRIVES", QString::fromStdString("E=removable:" + card.string()));
    env.insert("ORLIQUE_HANDHELD_DRIVES", "E");
    // The install's last box is answered as the Enter key would.
    env.insert("LD_PRELOAD", STOWELL_BOX_ANSWERS);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    const QString leaks = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS", QString("suppressions=") + STOWELL_LSAN_SUPPRESSIONS +
                                   (leaks.isEmpty() ? QString() : ":" + leaks));
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    clock_.start();
    program_.start(STOWELL_EXE, {QString::fromStdString(file.string())});
  }
  ~RunningStowell() {
    if (program_.state() != QProcess::NotRunning) program_.kill(), program_.waitForFinished(10'000);
  }

  bool started() { return program_.waitForStarted(testsupport::underTheBrakes(10'000)); }
  // Only ever to the program: a process id of 0 would signal the test's whole group.
  void signal(int number) {
    if (const qint64 pid = program_.processId(); pid > 0) ::kill(pid_t(pid), number);
  }
  // Whether the program has said `line` on standard error, waiting up to `timeout` (longer under
  // the brakes).
  bool said(const char* line, std::chrono::milliseconds timeout) {
    const qint64 until = clock_.elapsed() + testsupport::underTheBrakes(timeout).count();
    for (;;) {
      output_ += QString::fromUtf8(program_.readAll());
      if (output_.contains(QString("stowell-user: ") + line)) return true;
      if (clock_.elapsed() > until || program_.state() == QProcess::NotRunning) return false;
      program_.waitForReadyRead(20);
    }
  }
  // Whether the program has ended, waiting up to `timeout`: its process has gone, or only a thread
  // the kernel holds in a call to the card is left of it, its main thread ended.
  bool ended(std::chrono::milliseconds timeout) {
    return testsupport::pollUntil(
        [&] {
          return program_.state() == QProcess::NotRunning ||
                 testsupport::mainThreadEnded(pid_t(program_.processId()));
        },
        timeout, 10ms);
  }
  bool finished(std::chrono::milliseconds timeout) {
    return program_.state() == QProcess::NotRunning ||
           program_.waitForFinished(int(testsupport::underTheBrakes(timeout).count()));
  }
  qint64 msSinceStart() const { return clock_.elapsed(); }
  // How it ended, once it has.
  const QProcess& process() const { return program_; }
  std::string output() {
    output_ += QString::fromUtf8(program_.readAll());
    return output_.toStdString();
  }

 private:
  QProcess program_;
  QString output_;
  QElapsedTimer clock_;
};

class StowellEnd : public ::testing::Test {
 protected:
  enum class Stop { kInTheWrites, kInTheLastSync };
  enum class End { kWindowClosed, kTerminationSignal };

  void SetUp() override {
    platform::ui::ensureApplication();
    std::string why;
    if (!testsupport::enterOwnMountNamespaceForFuse(why)) ORLIQUE_CANNOT_SET_UP(why);
    fs::create_directories(clfiles_);
    // The user's settings: the association of the file's creator with its card folder.
    std::ofstream(dir_ / "win.ini")
        << "[Stowell]\ncnum=1\nclist0=%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書% \n";
    settings_ = contentsOf(dir_ / "win.ini");
    slow_ = testsupport::SlowCard::mount(card_, dir_ / "slow", kDelayMs, why);
    if (!slow_) ORLIQUE_CANNOT_SET_UP(why);
  }
  void TearDown() override { slow_.reset(); }

  // A handheld database of `bytes` bytes, the dictionary's.
  void makeTheFile(std::size_t bytes) {
    std::string contents(bytes, 'd');
    contents.replace(64, 4, "dict");
    std::ofstream(source_, std::ios::binary) << contents;
  }
  std::unique_ptr<RunningStowell> start() {
    auto program = std::make_unique<RunningStowell>(dir_.path(), slow_->mountPoint(), source_);
    EXPECT_TRUE(program->started());
    return program;
  }
  // Stowell installs the file named on its command line; the card stops answering where `stop`
  // says, and the program is ended as `end` says. It ends within seconds, its settings kept and
  // nothing of the install under its own name; the next Stowell shows its window while the card
  // still hangs, and once the card answers it installs the file, and the temporary file is gone.
  void endWhileTheCardHangs(Stop stop, End end) {
    // The card stops in the first write of the file's temporary copy, or in the sync of the
    // install's files (the file's only sync: it is shorter than the copy's syncs between pieces).
    makeTheFile(1u << 20);
    const std::string call = std::string(stop == Stop::kInTheWrites ? "write" : "fsync") +
                             " /PALM/PROGRAMS/CLFILES/.Dict.pdb.partial";
    slow_->stopAtCall(call);
    const auto program = start();
    ASSERT_TRUE(program->said("window shown", 20s)) << program->output();
    ASSERT_TRUE(slow_->waitForCall(
        0, [&call](const std::string& line) { return line.rfind(call, 0) == 0; }, 60s))
        << program->output();

    QElapsedTimer clock;
    clock.start();
    if (end == End::kWindowClosed) {
      std::ofstream(dir_ / "cue.new") << "close-window";
      fs::rename(dir_ / "cue.new", dir_ / "cue");
      ASSERT_TRUE(program->said("closing", 10s)) << program->output();
    } else {
      program->signal(SIGTERM);
    }
    ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
    std::printf("ended %lld ms after the %s\n", static_cast<long long>(clock.elapsed()),
                end == End::kWindowClosed ? "close" : "signal");
    EXPECT_EQ(contentsOf(dir_ / "win.ini"), settings_);
    EXPECT_FALSE(fs::exists(clfiles_ / "Dict.pdb"));

    // The next Stowell, while the card still hangs.
    const auto next = start();
    ASSERT_TRUE(next->said("window shown", kShowsWithin)) << next->output();
    std::printf("the next Stowell showed its window %lld ms after its start\n",
                static_cast<long long>(next->msSinceStart()));
    slow_->answerAgain();
    slow_->quick();
    // Ended where it stood: its files are not installed, and its exit code says so.
    ASSERT_TRUE(program->finished(20s)) << program->output();
    EXPECT_EQ(program->process().exitStatus(), QProcess::NormalExit) << program->output();
    EXPECT_EQ(program->process().exitCode(), 1) << program->output();
    ASSERT_TRUE(next->finished(60s)) << next->output();
    EXPECT_EQ(next->process().exitCode(), 0) << next->output();
    EXPECT_EQ(fs::file_size(clfiles_ / "Dict.pdb"), fs::file_size(source_));
    EXPECT_FALSE(fs::exists(clfiles_ / ".Dict.pdb.partial"));
  }

  testsupport::TempDir dir_;
  const fs::path card_ = dir_ / "card", clfiles_ = card_ / "PALM" / "PROGRAMS" / "CLFILES";
  const fs::path source_ = dir_ / "Dict.pdb";
  std::string settings_;
  std::unique_ptr<testsupport::SlowCard> slow_;
};

TEST_F(StowellEnd, TheWindowsCloseInTheWritesOfAnInstallEndsIt) {
  endWhileTheCardHangs(Stop::kInTheWrites, End::kWindowClosed);
}

TEST_F(StowellEnd, ATerminationSignalInTheWritesOfAnInstallEndsIt) {
  endWhileTheCardHangs(Stop::kInTheWrites, End::kTerminationSignal);
}

TEST_F(StowellEnd, TheWindowsCloseInTheLastSyncOfAnInstallEndsIt) {
  endWhileTheCardHangs(Stop::kInTheLastSync, End::kWindowClosed);
}

TEST_F(StowellEnd, ATerminationSignalInTheLastSyncOfAnInstallEndsIt) {
  endWhileTheCardHangs(Stop::kInTheLastSync, End::kTerminationSignal);
}

}  // namespace
