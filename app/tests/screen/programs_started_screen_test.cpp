// The programs Orlique starts, on a desktop as the user has one (an X server and a window manager,
// where Qt hands a page or a file to the desktop's opener): the browser of the user guide (F1) and
// of the welcome dialog's link begin with the signals the program was started with, never with the
// termination signals it blocks for itself from its first moment, so that a logout, Ctrl+C and a
// plain kill end them. The desktop's opener is a stand-in written in bash that notes the signals it
// and a program it starts began with, that program then waiting to be ended.
#include <pthread.h>
#include <sys/stat.h>

#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "../program_fixture.h"
#include "dialogs/app_dialogs.h"
#include "frame/main_frame.h"
#include "platform/program_signals.h"
#include "platform/ui/dialog_template.h"
#include "testing/screen/virtual_desktop.h"
#include "testing/support/brake_limits.h"
#include "testing/support/parts_needed.h"
#include "testing/support/scoped_env.h"
#include "testing/support/thread_state.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// The opener notes in $ORLIQUE_TEST_OPENED the signals it blocks, read with the shell's own words
// ("opener"), and those a program it starts begins with ("child"): the shell ignores SIGQUIT for
// itself, and gives a program it starts the dispositions it was started with. Then it starts a
// program that waits to be ended ("waiting", its process id).
constexpr char kOpener[] = R"bash(#!/bin/bash
while read -r line; do
  case $line in SigBlk:* | SigIgn:*) echo "$line" ;; esac
done < /proc/$$/status > "$ORLIQUE_TEST_OPENED/opener"
grep -E '^Sig(Blk|Ign):' /proc/self/status > "$ORLIQUE_TEST_OPENED/child"
sleep 600 &
echo $! > "$ORLIQUE_TEST_OPENED/waiting.new"
mv "$ORLIQUE_TEST_OPENED/waiting.new" "$ORLIQUE_TEST_OPENED/waiting"
)bash";

// The fields of a /proc status, as the opener noted them.
std::map<std::string, std::string> fieldsOf(const fs::path& file) {
  std::map<std::string, std::string> fields;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
  }
  return fields;
}

class ProgramsStartedOnTheDesktop : public ProgramTest {
 protected:
  static void SetUpTestSuite() { unavailable() = testsupport::useVirtualDesktop(); }
  void SetUp() override {
    if (!unavailable().empty()) ORLIQUE_CANNOT_SET_UP(unavailable());
    fs::create_directories(bin_);
    std::ofstream(bin_ / "xdg-open") << kOpener;
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
    fs::create_directories(opened_);
  }
  static std::string& unavailable() {
    static std::string reason;
    return reason;
  }

  // What the opener and the programs it started began with, once `open` has asked the desktop to
  // open something; the one that waits is ended with SIGTERM, as a logout ends it.
  void expectTheSignalsWeWereStartedWith(const std::function<void()>& open) {
    fs::remove_all(opened_);
    fs::create_directories(opened_);
    open();
    ASSERT_TRUE(testsupport::pollUntil([&] { return fs::exists(opened_ / "waiting"); }, 10s, 10ms))
        << "the desktop's opener was not started";
    const std::map<std::string, std::string> opener = fieldsOf(opened_ / "opener"),
                                             child = fieldsOf(opened_ / "child");
    EXPECT_EQ(opener.at("SigBlk"), "0000000000000000");
    EXPECT_EQ(child.at("SigBlk"), "0000000000000000");
    // What this process ignores, as the program would have been started with it.
    EXPECT_EQ(child.at("SigIgn"), startedIgnoring_);
    pid_t started = 0;
    std::ifstream(opened_ / "waiting") >> started;
    ASSERT_GT(started, 0);
    EXPECT_EQ(fieldsOf("/proc/" + std::to_string(started) + "/status")["SigBlk"], "0000000000000000");
    ASSERT_EQ(::kill(started, SIGTERM), 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return testsupport::mainThreadEnded(started); }, 10s, 10ms))
        << "the program started outlived SIGTERM";
    if (!testsupport::mainThreadEnded(started)) ::kill(started, SIGKILL);
  }

  const fs::path bin_ = root_ / "bin", opened_ = root_ / "opened";
  const std::string startedIgnoring_ = fieldsOf("/proc/self/status").at("SigIgn");
  testsupport::ScopedEnv path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  testsupport::ScopedEnv openedEnv_{"ORLIQUE_TEST_OPENED", opened_.string()};
  // The desktop's opener, not a browser named for the user.
  testsupport::ScopedEnv browser_{"BROWSER", ""};
  testsupport::ScopedEnv defaultBrowser_{"DEFAULT_BROWSER", ""};
};

// The program's window's thread, as the program runs it, has the termination signals blocked
// from the program's first moment, on top of those it was started with (none here).
class TerminationSignalsBlockedAsInTheProgram {
 public:
  TerminationSignalsBlockedAsInTheProgram() {
    pthread_sigmask(SIG_SETMASK, nullptr, &before_);
    platform::blockTerminationSignals();
  }
  ~TerminationSignalsBlockedAsInTheProgram() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

TEST_F(ProgramsStartedOnTheDesktop, TheGuideAndTheWelcomeLinkOpenWithTheSignalsTheProgramWasStartedWith) {
  start({"-Automation"});
  std::ofstream(app_->helpPath().toStdString()) << "<html></html>";
  const TerminationSignalsBlockedAsInTheProgram asInTheProgram;
  {
    SCOPED_TRACE("F1");
    expectTheSignalsWeWereStartedWith([&] { app_->mainFrame()->action(orlique::ID_HELP)->trigger(); });
  }
  {
    SCOPED_TRACE("the welcome dialog's link");
    orlique::OrliqueWelcomeDialog welcome;
    welcome.show();
    QWidget* link = platform::ui::findControl(&welcome, orlique::IDC_WEB_ADDRESS);
    ASSERT_NE(link, nullptr);
    expectTheSignalsWeWereStartedWith([&] { QTest::mouseClick(link, Qt::LeftButton); });
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
}

}  // namespace
}  // namespace apptest
