// The program as it is built, ended while it reads a card that is slow to answer, or that does not
// answer at all: a termination signal during its first read of the card or during a write, the
// main window closed while its presence poll looks at the card or while the map is drawn from it.
// The program ends within a few seconds of its window all the same, with its settings saved, and
// the next start works. The card is a FUSE pass-through of a card folder
// (testing/support/slow_card.h) in a mount namespace of the test's own; a user's hands come from
// the plugin of tests/user_driver.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "testing/support/slow_card.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where every program on the machine keeps the lock that refuses a second user session.
constexpr char kMachineLocks[] = "/tmp/orlique-global";
const std::string kUserKey = "Software\\Vorn\\Orlique\\2.0";
// A call to the card about its search files, of which it holds a few dozen: a read of the card is
// in the middle of them.
bool searchFile(const std::string& call) {
  return call.find(" /PALM/PROGRAMS/LMP2/ADDRSRCH") != std::string::npos;
}

// The card's answer to each call while it is slow.
constexpr int kDelayMs = 250;
// A few seconds after its window: a look that gave up at its next call, or one left behind in the
// kernel. A look at the card that went on to its end would take some 100 calls of the card.
constexpr std::chrono::milliseconds kEndsWithin = 10s;
// A window's thread that waits for nothing answers the mouse and a press well within this.
constexpr std::chrono::milliseconds kAnswersWithin = 2s;

// The program, started on its own with a user's hands: by default ones that only watch, and close
// the main window once told to (ORLIQUE_USER_PLAN=close-on-cue); with `writes`, ones that reserve
// sheets and write them to the card.
class RunningProgram {
 public:
  RunningProgram(const fs::path& disc, const fs::path& card, const fs::path& cue, bool writes,
                 bool readsTheWelcome = false, const std::string& moreDrives = {},
                 const char* plan = nullptr) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", ORLIQUE_TEST_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "orliqueuser");
    if (!writes) env.insert("ORLIQUE_USER_PLAN", "close-on-cue");
    if (plan) env.insert("ORLIQUE_USER_PLAN", plan);
    if (readsTheWelcome) env.insert("ORLIQUE_USER_WELCOME", "read");
    env.insert("ORLIQUE_USER_CUE", QString::fromStdString(cue.string()));
    env.insert("ORLIQUE_USER_HOLD_ON", QString::fromStdString((card / "CARDEL.IND").string()));
    env.insert("ORLIQUE_DRIVES", QString::fromStdString("Q=cdrom:" + disc.string() + ";E=removable:" + card.string() +
                                                        (moreDrives.empty() ? "" : ";" + moreDrives)));
    const QString leaks = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS", QString("suppressions=") + ORLIQUE_LSAN_SUPPRESSIONS +
                                   (leaks.isEmpty() ? QString() : ":" + leaks));
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(ORLIQUE_PROGRAM, {});
  }
  ~RunningProgram() {
    if (program_.state() != QProcess::NotRunning) program_.kill(), program_.waitForFinished(testsupport::underTheBrakes(10'000));
  }

  bool started() { return program_.waitForStarted(testsupport::underTheBrakes(10'000)); }
  qint64 pid() const { return program_.processId(); }
  // Only ever to the program: a process id of 0, which a program no longer running has, would
  // signal every process of the test's group.
  void signal(int number) {
    if (const qint64 pid = program_.processId(); pid > 0) ::kill(pid_t(pid), number);
  }
  // Whether the program has said `line` ("ready", "window shown") on standard error, waiting up to
  // `timeout` for it (longer under the test build's brakes).
  bool said(const QString& line, std::chrono::milliseconds timeout = 60s) {
    timeout = testsupport::underTheBrakes(timeout);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      output_ += QString::fromUtf8(program_.readAll());
      if (output_.contains("orlique-user: " + line)) return true;
      if (clock.elapsed() > timeout.count() || program_.state() == QProcess::NotRunning || mainThreadEnded())
        return false;
      // A check of the test build that ends the program (the watchdog, the card-call check) says so
      // first, then where the window's thread stood, and the program ends; what the kernel still holds
      // of the process may outlive it.
      if (output_.contains("Orlique test check")) {
        ended(kEndsWithin);
        output_ += QString::fromUtf8(program_.readAll());
        return false;
      }
      program_.waitForReadyRead(100);
    }
  }
  // Whether the program has ended, waiting up to `timeout` (longer under the brakes). Its process
  // has gone, or only a thread that the kernel holds in a card's call is left of it: its main thread
  // has ended, its files are closed as far as the program closes them, and nothing of it runs any more.
  bool ended(std::chrono::milliseconds timeout) {
    timeout = testsupport::underTheBrakes(timeout);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= timeout.count()) {
      if (program_.state() == QProcess::NotRunning || mainThreadEnded()) return true;
      program_.waitForFinished(50);
    }
    return false;
  }
  bool finished(std::chrono::milliseconds timeout) {
    return program_.state() == QProcess::NotRunning ||
           program_.waitForFinished(int(testsupport::underTheBrakes(timeout).count()));
  }
  // Whether the program's main thread, its window's, waits in the kernel for the card (a FUSE driver
  // that answers nothing), waiting up to `timeout` for it.
  bool windowsThreadWaitsForTheCard(std::chrono::milliseconds timeout) {
    const std::string wchan = "/proc/" + std::to_string(pid()) + "/task/" + std::to_string(pid()) + "/wchan";
    return testsupport::pollUntil(
        [&] {
          std::string waitsIn;
          std::getline(std::ifstream(wchan), waitsIn);
          return waitsIn.find("fuse") != std::string::npos ||
                 waitsIn.find("request_wait_answer") != std::string::npos;
        },
        timeout, 10ms);
  }
  // The threads of the program that do not block every termination signal, by name: the kernel
  // gives a signal sent to the program to one of these.
  std::vector<std::string> threadsTakingTerminationSignals() const {
    constexpr unsigned long long kTermination =
        (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    std::vector<std::string> taking;
    std::error_code ec;
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid()) + "/task", ec)) {
      std::ifstream status(task.path() / "status");
      std::string name;
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.rfind("SigBlk:", 0) == 0 &&
            (std::stoull(line.substr(7), nullptr, 16) & kTermination) != kTermination)
          taking.push_back(name + " (" + task.path().filename().string() + ")");
      }
    }
    return taking;
  }
  // The connections made to the program's listening sockets that it has not taken: the kernel names
  // each by the address of the socket it was made to.
  int connectionsWaiting() const {
    std::set<std::string> ours;
    std::error_code ec;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid()) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
    }
    // Num RefCount Protocol Flags Type St Inode Path
    struct Entry {
      std::string flags, inode, path;
    };
    std::vector<Entry> entries;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string num, refs, protocol, type, state;
      Entry entry;
      fields >> num >> refs >> protocol >> entry.flags >> type >> state >> entry.inode >> entry.path;
      entries.push_back(entry);
    }
    constexpr char kListening[] = "00010000";
    std::set<std::string> listening;
    for (const Entry& entry : entries)
      if (entry.flags == kListening && !entry.path.empty() && ours.count(entry.inode))
        listening.insert(entry.path);
    int waiting = 0;
    for (const Entry& entry : entries)
      if (entry.flags != kListening && listening.count(entry.path) && !ours.count(entry.inode)) ++waiting;
    return waiting;
  }
  // The program's signals as the kernel keeps them, for a failure's message.
  std::string signalState() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    std::string state;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("State:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
        state += line + "\n";
    return state;
  }
  int exitCode() const { return program_.exitCode(); }
  QProcess::ExitStatus exitStatus() const { return program_.exitStatus(); }
  std::string output() {
    output_ += QString::fromUtf8(program_.readAll());
    return output_.toStdString();
  }

 private:
  bool mainThreadEnded() const {
    std::ifstream stat("/proc/" + std::to_string(program_.processId()) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  }

  QProcess program_;
  QString output_;
};

class ProgramEndOnASlowCard : public UserPathTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!testsupport::enterOwnMountNamespaceForFuse(why)) ORLIQUE_CANNOT_SET_UP(why);
    // Search files for the first read to take its time over.
    for (int city = 0; city < 24; ++city) {
      const fs::path file = card_ / "PALM" / "PROGRAMS" / "LMP2" / "ADDRSRCH" / "13" / std::to_string(city);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << std::string(3000, '\0');
    }
    slow_ = testsupport::SlowCard::mount(card_, root_ / "slow", kDelayMs, why);
    if (!slow_) ORLIQUE_CANNOT_SET_UP(why);
    // The session lock of every start here is in a folder of the test's own namespace, shared by
    // the starts, never the machine's.
    if (::mkdir(kMachineLocks, 01777) == 0) ::chmod(kMachineLocks, 01777);  // as the program makes it
    ASSERT_EQ(::mount("tmpfs", kMachineLocks, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777"), 0);
    locksMounted_ = true;
    cue_ = root_ / "close-now";
  }
  void TearDown() override {
    slow_.reset();
    if (locksMounted_) ::umount2(kMachineLocks, MNT_DETACH);
  }

  std::unique_ptr<RunningProgram> startProgram(bool writes = false, bool readsTheWelcome = false,
                                               const char* plan = nullptr) {
    auto program =
        std::make_unique<RunningProgram>(disc_, slow_->mountPoint(), cue_, writes, readsTheWelcome, moreDrives_,
                                         plan);
    EXPECT_TRUE(program->started());
    return program;
  }
  // Written aside and renamed in, so that the program never reads the cue before what it says.
  void cue(const char* what = "close") {
    const fs::path aside = cue_.string() + ".new";
    std::ofstream(aside) << what;
    fs::rename(aside, cue_);
  }

  // What the program kept for its next start: the window's place, the open map, the card drive and
  // the folder it names.
  void expectSettingsSaved() {
    const auto preference =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
    ASSERT_TRUE(preference);
    EXPECT_EQ(preference->binary("App Window").value_or("").size(), 44u);
    EXPECT_FALSE(preference->binary("Restore Map").value_or("").empty());
    const auto drive =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\DataExportMgr");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->dword("CLDrive").value_or(0), std::uint32_t('E'));
    EXPECT_EQ(drive->string("CLDriveFolder").value_or(""), slow_->mountPoint().string());
  }
  // The window's place as the program keeps it: its left and top edges (none when none is kept).
  static std::optional<QPoint> keptPlace() {
    const auto preference =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
    const std::string record = preference ? preference->binary("App Window").value_or("") : "";
    if (record.size() != 44) return std::nullopt;
    auto field = [&record](int i) {
      std::uint32_t value = 0;
      for (int b = 0; b < 4; ++b) value |= std::uint32_t(std::uint8_t(record[4 * i + b])) << (8 * b);
      return std::int32_t(value);
    };
    return QPoint(field(7), field(8));
  }
  // The user moves the main window, and leaves it there: the program keeps the place it settled at.
  QPoint moveTheWindowAndLeaveIt(RunningProgram& program) {
    cue("move");
    if (!program.said("moved to", 10s)) {
      ADD_FAILURE() << program.output();
      return {};
    }
    const std::string output = program.output();
    const std::size_t at = output.find("orlique-user: moved to ") + std::strlen("orlique-user: moved to ");
    int left = 0, top = 0;
    std::sscanf(output.c_str() + at, "%d %d", &left, &top);
    const QPoint moved(left, top);
    QElapsedTimer clock;
    clock.start();
    while (keptPlace() != moved && clock.elapsed() < testsupport::underTheBrakes(10s).count())
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(keptPlace(), moved) << "the window's place was not kept as it settled";
    return moved;
  }
  // A start after it shows its window, finds the card and ends as the user closes it.
  void expectTheNextStartWorks() {
    cue();
    const auto next = startProgram();
    EXPECT_TRUE(next->said("ready")) << next->output();
    EXPECT_TRUE(next->finished(60s)) << next->output();
    EXPECT_EQ(next->exitCode(), 0) << next->output();
  }

  // Once the program has found the card, the card gets slow (or, `stopped`, stops answering) while
  // the presence poll looks at it, and the user closes the main window: the program ends within a
  // few seconds of that.
  void closeWhileThePollLooks(RunningProgram& program, bool stopped) {
    ASSERT_TRUE(program.said("ready")) << program.output();
    slow_->slow();
    const std::size_t before = slow_->calls().size();
    // The poll's look, every few seconds, is in the middle of the card's search files.
    ASSERT_TRUE(slow_->waitForCall(before, searchFile, 20s));
    if (stopped) slow_->stopAnswering();
    QElapsedTimer clock;
    clock.start();
    cue();
    ASSERT_TRUE(program.said("closing", 10s)) << program.output();
    ASSERT_TRUE(program.ended(kEndsWithin)) << program.output();
    std::printf("ended %lld ms after the close\n", static_cast<long long>(clock.elapsed()));
  }

  // The program ended while its card does not answer: the next start finds no program of the
  // user's running, opens its window while the card still hangs, and goes on once it answers.
  void expectAStartWhileTheCardHangsWorks(RunningProgram& ended) {
    fs::remove(cue_);
    const auto next = startProgram();
    EXPECT_TRUE(next->said("window shown")) << next->output();
    slow_->answerAgain();
    slow_->quick();
    EXPECT_TRUE(ended.finished(20s)) << ended.output();
    // Ended where it stood, its left-behind thread never reaching what a normal end destroys.
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit) << ended.output();
    EXPECT_EQ(ended.exitCode(), 0) << ended.output();
    EXPECT_TRUE(next->said("ready")) << next->output();
    cue();
    EXPECT_TRUE(next->finished(60s)) << next->output();
    EXPECT_EQ(next->exitCode(), 0) << next->output();
  }

  // The window's thread handles a posted event, the mouse over the map and a reserve press made
  // first unless a dialog is up: the program's window answers, at once as a user sees it, the time
  // counted from before the mouse came.
  void expectTheWindowAnswers(RunningProgram& program) {
    cue("probe");
    ASSERT_TRUE(program.said("answered", kEndsWithin)) << program.output();
    const std::string output = program.output();
    const std::size_t at = output.find("answered in ");
    std::printf("%s\n", output.substr(at, output.find('\n', at) - at).c_str());
    const long long answeredMs = std::atoll(output.c_str() + at + std::strlen("answered in "));
    EXPECT_LE(answeredMs, testsupport::underTheBrakes(kAnswersWithin).count()) << output;
  }
  // The card stops answering, and the window's thread asks it about a file of it: it waits in the
  // kernel for an answer that does not come, where only a fatal signal reaches it.
  void holdTheWindowsThreadOnTheCard(RunningProgram& program) {
    ASSERT_TRUE(program.said("ready")) << program.output();
    slow_->stopAnswering();
    cue("hold");
    ASSERT_TRUE(program.said("holding", 10s)) << program.output();
    ASSERT_TRUE(program.windowsThreadWaitsForTheCard(10s)) << program.output();
  }
  // Once the program has found the card, the card gets slow, the map is dragged, and the card stops
  // at its first call after that: a drawing pass that asked the card for the sheets it holds would
  // wait in the kernel there, holding its window.
  void dragTheMapAndStopTheCard(RunningProgram& program) {
    ASSERT_TRUE(program.said("ready")) << program.output();
    slow_->slow();
    const std::size_t before = slow_->calls().size();
    cue("scroll");
    ASSERT_TRUE(program.said("scrolled", 10s)) << program.output();
    ASSERT_TRUE(slow_->waitForCall(
        before, [](const std::string&) { return true; }, 20s))
        << program.output();
    slow_->stopAnswering();
  }
  // A write under way, its card slow and then stopped once the run has made its first change to
  // it, its record (not the write test's probe file, which a write pressed before the test came back
  // waits for); 「中止」 pressed.
  void stopTheCardUnderAWriteAndCancel(RunningProgram& program) {
    ASSERT_NO_FATAL_FAILURE(stopTheCardUnderAWrite(program));
    cue("cancel");
    ASSERT_TRUE(program.said("cancel pressed", kEndsWithin)) << program.output();
  }
  void stopTheCardUnderAWrite(RunningProgram& program) {
    ASSERT_TRUE(program.said("write pressed")) << program.output();
    const std::size_t before = slow_->calls().size();
    ASSERT_TRUE(slow_->waitForCall(
        before,
        [](const std::string& call) {
          return call.rfind("create ", 0) == 0 && call.find("WRITING.DAT") != std::string::npos;
        },
        60s))
        << program.output();
    ASSERT_NO_FATAL_FAILURE(stopTheCardAtItsNextCall());
  }
  // The card slow, and stopped while it answers the next call that comes.
  void stopTheCardAtItsNextCall() {
    slow_->slow();
    ASSERT_TRUE(slow_->waitForCall(
        slow_->calls().size(), [](const std::string&) { return true; }, 20s));
    slow_->stopAnswering();
  }
  // The same, and the stop does not come: the progress dialog says so.
  void cancelAWriteOnACardThatStopsAnswering(RunningProgram& program) {
    ASSERT_NO_FATAL_FAILURE(stopTheCardUnderAWriteAndCancel(program));
    ASSERT_TRUE(program.said(u8("the dialog says: Cardelが応答しません。閉じるとOrliqueを終了し"), kEndsWithin))
        << program.output();
  }
  // The user closes the main window as the window manager closes it (Alt+F4, its close box): the
  // program ends within a few seconds, its settings saved, and a start made while the card still
  // hangs works once the card answers.
  void closeTheWindowAndExpectTheEnd(RunningProgram& program) { closeAndExpectTheEnd(program, "close-window", "closing"); }
  // The close the cue names, taken as the program says: the program ends within a few seconds, its
  // settings saved, and a start made while the card still hangs works once the card answers.
  void closeAndExpectTheEnd(RunningProgram& program, const char* close, const char* taken) {
    QElapsedTimer clock;
    clock.start();
    cue(close);
    ASSERT_TRUE(program.said(taken, kEndsWithin)) << program.output();
    ASSERT_TRUE(program.ended(kEndsWithin)) << program.output();
    std::printf("ended %lld ms after the close\n", static_cast<long long>(clock.elapsed()));
    expectSettingsSaved();
    expectAStartWhileTheCardHangsWorks(program);
  }
  // The start's first read of the card (its search files) stops at the card.
  void stopTheCardInTheFirstRead(RunningProgram& program) {
    ASSERT_TRUE(slow_->waitForCall(0, searchFile, 60s)) << program.output();
    slow_->stopAnswering();
  }

  // With the card stopped: the window answers, a termination signal ends the program within a few
  // seconds of it, its settings saved, and a start made while the card still hangs works.
  void expectTheWindowAndTheEndWhileTheCardHangs(RunningProgram& program) {
    ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(program));
    QElapsedTimer clock;
    clock.start();
    program.signal(SIGTERM);
    ASSERT_TRUE(program.ended(kEndsWithin)) << program.output();
    std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
    expectSettingsSaved();
    expectAStartWhileTheCardHangsWorks(program);
  }

  std::unique_ptr<testsupport::SlowCard> slow_;
  fs::path cue_;
  // Drives the programs started see besides the map disc and the card ("R=cdrom:<folder>").
  std::string moreDrives_;
  bool locksMounted_ = false;
};

// A termination signal while the program waits for its first read of the card (the card drive
// chosen as it starts, its search files read): the read gives up at its next call to the card,
// and the program ends.
TEST_F(ProgramEndOnASlowCard, ATerminationSignalDuringTheFirstReadOfTheCardEndsTheProgram) {
  slow_->slow();
  const auto program = startProgram();
  ASSERT_TRUE(slow_->waitForCall(0, searchFile, 60s)) << program->output();
  QElapsedTimer clock;
  clock.start();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
  ASSERT_TRUE(program->finished(20s)) << program->output();
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << program->output();
  EXPECT_EQ(program->exitCode(), 0) << program->output();
  expectSettingsSaved();
  slow_->quick();
  expectTheNextStartWorks();
}

// The same while the card has stopped answering, and before the start is over: the user still reads
// the welcome dialog, under which the start finds the card, and its first read waits in the kernel,
// where it cannot give up. The window's thread still answers, and the signal ends the program
// within a few seconds, its settings saved: the end is bounded from the program's first moment.
TEST_F(ProgramEndOnASlowCard, ATerminationSignalDuringTheFirstReadOfACardThatStoppedAnsweringEndsTheProgram) {
  slow_->slow();
  const auto program = startProgram(false, true);
  ASSERT_TRUE(program->said("welcome shown")) << program->output();
  ASSERT_TRUE(slow_->waitForCall(0, searchFile, 60s)) << program->output();
  slow_->stopAnswering();
  expectTheWindowAndTheEndWhileTheCardHangs(*program);
}

// The main window closed while the presence poll looks at a slow card: the look gives up at its
// next call, and the program ends at once, not after the look.
TEST_F(ProgramEndOnASlowCard, ClosingTheWindowWhileTheCardIsLookedAtEndsTheProgramAtOnce) {
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(closeWhileThePollLooks(*program, false));
  ASSERT_TRUE(program->finished(20s)) << program->output();
  EXPECT_EQ(program->exitCode(), 0) << program->output();
  expectSettingsSaved();
  slow_->quick();
  fs::remove(cue_);
  expectTheNextStartWorks();
}

// A card that never answers (its driver stopped): the look waits in the kernel and cannot give up.
// The program ends within a few seconds of its window all the same, its settings saved, and a
// start made while that look still waits works.
TEST_F(ProgramEndOnASlowCard, ACardThatNeverAnswersKeepsNothingOfTheProgramAlive) {
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(closeWhileThePollLooks(*program, true));
  expectSettingsSaved();
  expectAStartWhileTheCardHangsWorks(*program);
}

// A write whose card stops answering in the middle of it: the run's thread waits in the kernel and
// its dialog stays. The session ending (a termination signal) ends the program within a few seconds
// all the same, its settings saved, and a start made while the card still hangs works.
TEST_F(ProgramEndOnASlowCard, ATerminationSignalDuringAWriteToACardThatStoppedAnsweringEndsTheProgram) {
  const auto program = startProgram(true);
  ASSERT_TRUE(program->said("write pressed")) << program->output();
  const std::size_t before = slow_->calls().size();
  // The run's first change to the card, its record; the card stops while it answers a call of the
  // run's, which the kernel then holds.
  ASSERT_TRUE(slow_->waitForCall(
      before, [](const std::string& call) { return call.rfind("create ", 0) == 0; }, 60s))
      << program->output();
  slow_->slow();
  ASSERT_TRUE(slow_->waitForCall(
      slow_->calls().size(), [](const std::string&) { return true; }, 20s));
  slow_->stopAnswering();
  QElapsedTimer clock;
  clock.start();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
  expectSettingsSaved();
  expectAStartWhileTheCardHangsWorks(*program);
}

// 「中止」 pressed during a write whose card stopped answering: the run is asked to stop, never
// waited for, and the window's thread answers while the dialog says the run is stopping. The
// session's end then ends the program within a few seconds.
TEST_F(ProgramEndOnASlowCard, CancellingAWriteWhoseCardStoppedAnsweringLeavesTheWindowAnswering) {
  const auto program = startProgram(true);
  ASSERT_NO_FATAL_FAILURE(stopTheCardUnderAWriteAndCancel(*program));
  expectTheWindowAndTheEndWhileTheCardHangs(*program);
}

// The map disc taken out during a write whose card has stopped answering under it: its notice
// comes all the same, for the watch of the drives waits for no card, and answered with
// 「地図を閉じる」 it closes the map under the run that cannot stop, never waiting for it. The
// window's close then ends the program within a few seconds.
TEST_F(ProgramEndOnASlowCard, TheMapClosedUnderAWriteThatCannotStopLeavesTheWindowAnswering) {
  const auto program = startProgram(true);
  ASSERT_TRUE(program->said("write pressed")) << program->output();
  ASSERT_TRUE(slow_->waitForCall(
      0,
      [](const std::string& call) {
        return call.rfind("create ", 0) == 0 && call.find("WRITING.DAT") != std::string::npos;
      },
      60s))
      << program->output();
  slow_->slow();
  ASSERT_TRUE(slow_->waitForCall(
      slow_->calls().size(), [](const std::string&) { return true; }, 20s));
  slow_->stopAnswering();
  const fs::path out = root_ / "disc-out";
  fs::rename(disc_, out);
  ASSERT_TRUE(program->said("map disc out", 30s)) << program->output();
  cue("close-map");
  ASSERT_TRUE(program->said("map closed", kEndsWithin)) << program->output();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  QElapsedTimer clock;
  clock.start();
  cue("close-main");
  ASSERT_TRUE(program->said("main window closing", kEndsWithin)) << program->output();
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the close\n", static_cast<long long>(clock.elapsed()));
  fs::rename(out, disc_);
  expectAStartWhileTheCardHangsWorks(*program);
}

// Cardel > 地図データをすべて削除 on a card that stops answering at the deletion's first removal: the
// box that says the data are being deleted takes a close, its own or the main window's, as the
// window manager sends it, and the program ends within a few seconds, its settings saved. The
// deletion is left to the card; once it answers, the next start finds the card whole, every file
// its lists name there.
struct DeletionClose {
  const char* cue;
  const char* taken;
};

class DeletionBoxClosed : public ProgramEndOnASlowCard,
                          public ::testing::WithParamInterface<DeletionClose> {};

TEST_P(DeletionBoxClosed, EndsTheProgramAndLeavesTheCardWhole) {
  // A card a little slow once it is slow: the deletion looks at the whole card before it removes.
  slow_.reset();
  std::string why;
  slow_ = testsupport::SlowCard::mount(card_, root_ / "slow-30", 30, why);
  ASSERT_TRUE(slow_) << why;
  // A map on the card, written as a user writes it.
  {
    const auto writer = startProgram(true);
    ASSERT_TRUE(writer->said("quit")) << writer->output();
    ASSERT_TRUE(writer->finished(60s)) << writer->output();
  }
  ASSERT_FALSE(tileFiles().empty());
  const auto program = startProgram();
  ASSERT_TRUE(program->said("ready")) << program->output();
  cue("delete-maps");
  // The question, answered はい, names the card once it has been looked at; then the deletion looks
  // at the card once more, and removes its files.
  ASSERT_TRUE(program->said(u8("message: ドライブ EのCARDEL内の地図データを"), 60s)) << program->output();
  const std::size_t before = slow_->calls().size();
  slow_->slow();
  ASSERT_TRUE(slow_->waitForCall(
      before, [](const std::string& call) { return call.rfind("unlink ", 0) == 0; }, 60s))
      << program->output();
  slow_->stopAnswering();
  QElapsedTimer clock;
  clock.start();
  cue(GetParam().cue);
  ASSERT_TRUE(program->said(GetParam().taken, kEndsWithin)) << program->output();
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the close\n", static_cast<long long>(clock.elapsed()));
  expectSettingsSaved();
  expectAStartWhileTheCardHangsWorks(*program);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  const std::vector<CardTile> listed = cardTiles();
  EXPECT_LE(listed.size(), tileFiles().size()) << "the card's lists name tiles it no longer holds";
}

INSTANTIATE_TEST_SUITE_P(, DeletionBoxClosed,
                         ::testing::Values(DeletionClose{"close-box", "box closed"},
                                           DeletionClose{"close-main", "main window closing"}),
                         [](const ::testing::TestParamInfo<DeletionClose>& info) {
                           return std::string(info.param.cue) == "close-box" ? "TheBox" : "TheMainWindow";
                         });

// The map on the screen while the card stops answering, as it is dragged: the drawing thread marks
// the sheets the card holds from what the card's looks found, never asking the card, so the mouse
// over the map and a press of the reserve tool are answered at once; the session's end takes a few
// seconds, and a start made while the card still hangs works.
TEST_F(ProgramEndOnASlowCard, TheMapAnswersTheMouseAndAReserveWhileTheCardIsStopped) {
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(dragTheMapAndStopTheCard(*program));
  expectTheWindowAndTheEndWhileTheCardHangs(*program);
  EXPECT_NE(program->output().find("orlique-user: probed the map"), std::string::npos) << program->output();
}

// A program that holds its place but does not answer (stopped, as a program whose window's thread
// waits for good): a new start tells the user so and ends with an error status, instead of ending
// without a word as if it had raised the program running.
TEST_F(ProgramEndOnASlowCard, AStartBesideAProgramThatDoesNotAnswerSaysSo) {
  const auto program = startProgram();
  ASSERT_TRUE(program->said("ready")) << program->output();
  program->signal(SIGSTOP);
  const auto next = startProgram();
  EXPECT_TRUE(next->said(u8("message: Orliqueは既に起動していますが、応答がありません。"), 30s))
      << next->output();
  EXPECT_TRUE(next->finished(30s)) << next->output();
  EXPECT_EQ(next->exitCode(), 1) << next->output();
  program->signal(SIGCONT);
  cue();
  EXPECT_TRUE(program->finished(60s)) << program->output();
  EXPECT_EQ(program->exitCode(), 0) << program->output();
}

// The map dragged while the card has stopped answering: whatever waits in the kernel then (a look
// at the card; never the drawing thread, which marks the sheets the card holds from what the looks
// found), closing the window ends the program within a few seconds.
TEST_F(ProgramEndOnASlowCard, ClosingTheWindowWhileTheMapIsDrawnFromACardThatStoppedAnsweringEndsTheProgram) {
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(dragTheMapAndStopTheCard(*program));
  QElapsedTimer clock;
  clock.start();
  cue();
  ASSERT_TRUE(program->said("closing", 10s)) << program->output();
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the close\n", static_cast<long long>(clock.elapsed()));
  expectSettingsSaved();
  expectAStartWhileTheCardHangsWorks(*program);
}

// The main window closed as the window manager closes it while the start's first read of the card
// waits for a card that stopped answering: the window's thread never waits for the card, so the
// close reaches the program, which ends within a few seconds.
TEST_F(ProgramEndOnASlowCard, ClosingTheWindowDuringTheFirstReadOfACardThatStoppedAnsweringEndsTheProgram) {
  slow_->slow();
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(stopTheCardInTheFirstRead(*program));
  ASSERT_TRUE(program->said("window shown")) << program->output();
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectTheEnd(*program));
}

// The same with the welcome dialog up, under which the start finds the card: the dialog closes as
// the window manager closes it, and then the main window.
TEST_F(ProgramEndOnASlowCard, ClosingTheWelcomeAndTheWindowDuringAStoppedFirstReadEndsTheProgram) {
  slow_->slow();
  const auto program = startProgram(false, true);
  ASSERT_TRUE(program->said("welcome shown")) << program->output();
  ASSERT_NO_FATAL_FAILURE(stopTheCardInTheFirstRead(*program));
  cue("close-welcome");
  ASSERT_TRUE(program->said("welcome closed", kEndsWithin)) << program->output();
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectTheEnd(*program));
}

// The card's write test, asked for as the start finds the card, waits for a card that stopped
// answering, and a write pressed meanwhile waits for the test: the window answers, and its close
// ends the program.
TEST_F(ProgramEndOnASlowCard, ClosingTheWindowWhileAWriteWaitsForItsWriteTestEndsTheProgram) {
  // A card a little slow from the start, for the test to stop in the card's write test, which comes
  // once the first read is over: no search files, and a shorter delay, make that soon.
  fs::remove_all(card_ / "PALM" / "PROGRAMS" / "LMP2" / "ADDRSRCH");
  slow_.reset();
  std::string why;
  slow_ = testsupport::SlowCard::mount(card_, root_ / "slow-60", 60, why);
  ASSERT_TRUE(slow_) << why;
  slow_->slow();
  const auto program = startProgram();
  const auto probe = [](const std::string& call) { return call.find(" /CLWTEST.TMP ") != std::string::npos; };
  ASSERT_TRUE(slow_->waitForCall(0, probe, 120s)) << program->output();
  slow_->stopAnswering();
  cue("write");
  ASSERT_TRUE(program->said("write pressed", kEndsWithin)) << program->output();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  // The card stopped before the probe was removed: the test, and the write, still wait.
  for (const std::string& call : slow_->calls()) ASSERT_NE(call.rfind("unlink /CLWTEST.TMP", 0), 0u) << call;
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectTheEnd(*program));
}

// A press of the reserve tool before the card's contents are known has them read, where the card
// is looked at; the card stopped answering there: the window answers, and its close ends the
// program.
TEST_F(ProgramEndOnASlowCard, ClosingTheWindowWhileAReservationReadsACardThatStoppedAnsweringEndsTheProgram) {
  slow_->slow();
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(stopTheCardInTheFirstRead(*program));
  ASSERT_TRUE(program->said("window shown")) << program->output();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  EXPECT_NE(program->output().find("orlique-user: probed the map"), std::string::npos) << program->output();
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectTheEnd(*program));
}

// 「中止」 pressed during a write whose card stopped answering: once the stop takes long, the progress
// dialog says that closing it ends the program, and its close (as the window manager closes it)
// does, the card left for the next start to put right.
TEST_F(ProgramEndOnASlowCard, ClosingTheProgressDialogOfAStopThatDoesNotComeEndsTheProgram) {
  const auto program = startProgram(true);
  ASSERT_NO_FATAL_FAILURE(cancelAWriteOnACardThatStopsAnswering(*program));
  ASSERT_NO_FATAL_FAILURE(closeAndExpectTheEnd(*program, "close-dialog", "dialog closed"));
}

// The same, closing the main window: the dialog of a stop that does not come no longer holds it.
TEST_F(ProgramEndOnASlowCard, ClosingTheMainWindowOverTheProgressDialogOfAStopThatDoesNotComeEndsTheProgram) {
  const auto program = startProgram(true);
  ASSERT_NO_FATAL_FAILURE(cancelAWriteOnACardThatStopsAnswering(*program));
  ASSERT_NO_FATAL_FAILURE(closeAndExpectTheEnd(*program, "close-main", "main window closing"));
}

// The map closed while the start's first read of the card waits for a card that stopped answering,
// in a call on the map's converter: by 「最初に戻す」, which makes the converter anew, or by
// ファイル > 地図の指定 with another map chosen. The close never waits for that call: the window
// answers, and its close ends the program within a few seconds.
struct MapClose {
  const char* cue;
  const char* taken;
};

class MapClosedDuringAStoppedRead : public ProgramEndOnASlowCard, public ::testing::WithParamInterface<MapClose> {};

TEST_P(MapClosedDuringAStoppedRead, LeavesTheWindowAnsweringAndItsCloseEndsTheProgram) {
  // The map's folder on the card, and no search files, which would take their time first.
  fs::create_directories(card_ / "POSITION" / "VCTMAP" / "QRVKDF2");
  fs::remove_all(card_ / "PALM" / "PROGRAMS" / "LMP2" / "ADDRSRCH");
  // Another map to choose.
  moreDrives_ = "R=cdrom:" + makeDisc("other", "OTHER").string();
  slow_->slow();
  const auto program = startProgram();
  // The converter's first look at the card, in the middle of the start's first read, asks for the
  // record of a write cut off: it waits in the kernel there, in a call on the converter.
  ASSERT_TRUE(slow_->waitForCall(
      0, [](const std::string& call) { return call.find("/QRVKDF2/WRITING.DAT ") != std::string::npos; }, 60s))
      << program->output();
  slow_->stopAnswering();
  ASSERT_TRUE(program->said("window shown")) << program->output();
  cue(GetParam().cue);
  ASSERT_TRUE(program->said(GetParam().taken, kEndsWithin)) << program->output();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectTheEnd(*program));
}

INSTANTIATE_TEST_SUITE_P(, MapClosedDuringAStoppedRead,
                         ::testing::Values(MapClose{"reset", "reset pressed"}, MapClose{"choose-map", "map chosen"}),
                         [](const ::testing::TestParamInfo<MapClose>& info) {
                           return std::string(info.param.cue) == "reset" ? "ByReset" : "ByAnotherMapChosen";
                         });

// Sheets reserved while the start's first read of the card waits for a card that stopped answering:
// the window takes the band at once, and once the card answers the reservation is made, never lost
// in silence: a write then writes the sheets.
TEST_F(ProgramEndOnASlowCard, SheetsReservedDuringAStoppedFirstReadAreWrittenOnceTheCardAnswers) {
  slow_->slow();
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(stopTheCardInTheFirstRead(*program));
  ASSERT_TRUE(program->said("window shown")) << program->output();
  cue("reserve");
  ASSERT_TRUE(program->said("reserved", kEndsWithin)) << program->output();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  slow_->answerAgain();
  slow_->quick();
  ASSERT_TRUE(program->said("ready")) << program->output();
  cue("write");
  ASSERT_TRUE(program->said("write pressed", kEndsWithin)) << program->output();
  EXPECT_TRUE(program->said(u8("message: 書き込み処理が完了しました"), 60s)) << program->output();
  EXPECT_FALSE(tileFiles().empty());
  cue();
  EXPECT_TRUE(program->finished(60s)) << program->output();
}

// A card whose record of a write cut off cannot be read (its WRITING.DAT cut short): a press of the
// reserve tool reads the verdict on the record again, and that is a read of the card, made where the
// card is looked at. With the card stopped, the window answers the press, and a termination signal
// ends the program.
TEST_F(ProgramEndOnASlowCard, AReservePressOnACardWithAnUnreadableRecordLeavesTheWindowAnswering) {
  const fs::path record = card_ / "POSITION" / "VCTMAP" / "QRVKDF2" / "WRITING.DAT";
  fs::create_directories(record.parent_path());
  std::ofstream(record, std::ios::binary) << "WRI";
  const auto program = startProgram();
  // Told once the card has stood still, and answered as the user answers it.
  ASSERT_TRUE(program->said(u8("message: Cardelには中断された書き込みの記録(WRITING.DAT)がありますが、読み取れません。"), 90s))
      << program->output();
  ASSERT_TRUE(program->said("ready")) << program->output();
  slow_->stopAnswering();
  ASSERT_NO_FATAL_FAILURE(expectTheWindowAnswers(*program));
  EXPECT_NE(program->output().find("orlique-user: probed the map"), std::string::npos) << program->output();
  QElapsedTimer clock;
  clock.start();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->output();
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
  expectSettingsSaved();
}

// The window's thread held in the kernel by a card that stopped answering, as a program that read
// the card on it would be: a termination signal sent to the program is taken all the same, by a
// thread that waits for nothing else, and ends the program within a few seconds. What the program
// keeps was written as it changed, so the end cut short loses none of it: the window's place where
// the user left it, the open map, the card drive and its folder.
TEST_F(ProgramEndOnASlowCard, ATerminationSignalEndsTheProgramWhileItsWindowsThreadIsHeldOnTheCard) {
  const auto program = startProgram();
  ASSERT_TRUE(program->said("ready")) << program->output();
  const QPoint place = moveTheWindowAndLeaveIt(*program);
  ASSERT_NO_FATAL_FAILURE(holdTheWindowsThreadOnTheCard(*program));
  // Any thread but the one of the signals' own might be one that a card holds.
  const std::vector<std::string> taking = program->threadsTakingTerminationSignals();
  EXPECT_EQ(taking.size(), 1u) << testing::PrintToString(taking);
  QElapsedTimer clock;
  clock.start();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->signalState() << program->output();
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
  expectSettingsSaved();
  EXPECT_EQ(keptPlace(), place);
  expectAStartWhileTheCardHangsWorks(*program);
}

// A start made while a program's end waits out its bound (its window's thread held by a card that
// stopped answering, the end begun by a termination signal) waits for that end instead of taking the
// program for one that does not answer, and goes on as the program once it has ended.
TEST_F(ProgramEndOnASlowCard, AStartWhileAProgramEndsWaitsForItsEndAndGoesOn) {
  const auto program = startProgram();
  ASSERT_NO_FATAL_FAILURE(holdTheWindowsThreadOnTheCard(*program));
  fs::remove(cue_);
  const auto next = startProgram();
  // The start has asked the program to show its window: a connection waits at the program's socket.
  (void)testsupport::pollUntil([&] { return program->connectionsWaiting() != 0; }, 20s, 10ms);
  ASSERT_EQ(program->connectionsWaiting(), 1) << next->output();
  QElapsedTimer clock;
  clock.start();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->ended(kEndsWithin)) << program->signalState() << program->output();
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(clock.elapsed()));
  EXPECT_TRUE(next->said("window shown")) << next->output();
  std::printf("the next start showed its window %lld ms after the signal\n",
              static_cast<long long>(clock.elapsed()));
  EXPECT_EQ(next->output().find("応答がありません"), std::string::npos) << next->output();
  slow_->answerAgain();
  slow_->quick();
  EXPECT_TRUE(next->said("ready")) << next->output();
  cue();
  EXPECT_TRUE(next->finished(60s)) << next->output();
  EXPECT_EQ(next->exitCode(), 0) << next->output();
}

// The sweep: the card stops answering at one of the moments the program is at work on it, and the
// user does every action the main window offers, once each (the user driver's sweep,
// tests/user_driver/user_sweep.h), and then closes the window in front as the window system closes
// it. The window's thread takes every action at once (the test build's watchdog ends the program
// the moment it leaves the user's input untaken for seconds), and the program ends within a few
// seconds of the close, its settings saved. Each moment is a test of its own, so that they run side
// by side; each prints its column of the table: every action, how long it took the window to be
// done with it and what it met.
class SweepOnAStoppedCard;
// A line of the card's calls: "read <path> <thread> <ms>".
std::string threadOf(const std::string& call) {
  std::istringstream fields(call);
  std::string operation, path, thread;
  fields >> operation >> path >> thread;
  return thread;
}
bool vendorListRead(const std::string& call) {
  return call.rfind("read /POSITION/VCTMAP/VENDER.DAT ", 0) == 0;
}

struct Moment {
  const char* name;
  // Starts the program and brings it to the moment, the card stopped there.
  void (*reach)(SweepOnAStoppedCard& test);
  friend void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }
};

class SweepOnAStoppedCard : public ProgramEndOnASlowCard, public ::testing::WithParamInterface<Moment> {
 public:
  // What a run before left on the card: the sheets around the middle of the map, written by a user.
  void writeMapsToTheCard() {
    const auto writer = startProgram(true);
    ASSERT_TRUE(writer->said("quit", 90s)) << writer->output();
    ASSERT_TRUE(writer->finished(30s)) << writer->output();
    ASSERT_EQ(writer->exitCode(), 0) << writer->output();
  }
  // The program started, once it has found the card.
  RunningProgram& startAndFindTheCard(const char* plan = nullptr) {
    program_ = startProgram(plan != nullptr, false, plan);
    if (!plan) {
      EXPECT_TRUE(program_->said("ready")) << program_->output();
    }
    return *program_;
  }
  // Waits until the card is asked, after its first `after` calls, a call that `wanted` names,
  // looking at the call with those before it.
  using Wanted = std::function<bool(const std::vector<std::string>& calls, std::size_t call)>;
  bool askedFor(const Wanted& wanted, std::size_t after, std::chrono::milliseconds limit) {
    return testsupport::pollUntil(
        [&] {
          const std::vector<std::string> calls = slow_->calls();
          for (std::size_t i = after; i < calls.size(); ++i)
            if (wanted(calls, i)) return true;
          return false;
        },
        limit, 2ms);
  }
  void waitForCall(const Wanted& wanted, std::size_t after, std::chrono::milliseconds limit = 60s) {
    if (askedFor(wanted, after, limit)) return;
    const std::vector<std::string> calls = slow_->calls();
    std::string since;
    for (std::size_t i = after; i < calls.size(); ++i) since += calls[i] + "\n";
    FAIL() << "the card was not asked what the moment needs; it was asked:\n" << since << program_->output();
  }
  void waitForCall(const std::function<bool(const std::string&)>& wanted, std::size_t after) {
    waitForCall([&](const std::vector<std::string>& calls, std::size_t i) { return wanted(calls[i]); },
                after);
  }
  // The card slow from now on, and stopped as it answers that call: the work that made it is held.
  template <class Wanted>
  void stopAt(const Wanted& wanted, std::size_t after) {
    slow_->slow();
    ASSERT_NO_FATAL_FAILURE(waitForCall(wanted, after));
    slow_->stopAnswering();
  }
  std::size_t callsSoFar() const { return slow_->calls().size(); }
  // All of a kind of data deleted from the card through the Cardel menu, the question answered yes,
  // and the card stopped once the deletion has taken its first file off `folder`: it reads the card
  // first, slowly on a slow card.
  void stopInADeletion(const char* cue, const char* kind, const char* folder) {
    RunningProgram& program = startAndFindTheCard();
    const std::size_t before = callsSoFar();
    this->cue(cue);
    ASSERT_TRUE(program.said("deletion pressed", 20s)) << program.output();
    const QString question = u8("message: ドライブ EのCARDEL内の") + u8(kind) + u8("データを すべて消去します。");
    ASSERT_TRUE(program.said(question, 60s)) << program.output();
    ASSERT_NO_FATAL_FAILURE(
        waitForCall([folder](const std::string& call) { return under(call, "unlink", folder); }, before));
    ASSERT_NO_FATAL_FAILURE(stopTheCardAtItsNextCall());
  }
  fs::path aside() const { return root_ / "tile-aside"; }
  static bool under(const std::string& call, const char* op, const char* folder) {
    return call.rfind(std::string(op) + " " + folder, 0) == 0;
  }

  std::unique_ptr<RunningProgram> program_;
  using ProgramEndOnASlowCard::cue;
  using ProgramEndOnASlowCard::startProgram;
  using ProgramEndOnASlowCard::stopTheCardUnderAWrite;
  using ProgramEndOnASlowCard::stopTheCardUnderAWriteAndCancel;
  using ProgramEndOnASlowCard::stopTheCardAtItsNextCall;
  fs::path card() const { return card_; }
  std::unique_ptr<testsupport::SlowCard>& slowCard() { return slow_; }
};

const Moment kMoments[] = {
    {"FirstRead",
     [](SweepOnAStoppedCard& t) {
       // The map's folder on the card, and no search files, which would take their time first: the
       // card stops in the converter's first look at it, at the record of a write cut off.
       fs::create_directories(t.card() / "POSITION" / "VCTMAP" / "QRVKDF2");
       fs::remove_all(t.card() / "PALM" / "PROGRAMS" / "LMP2" / "ADDRSRCH");
       t.slowCard()->slow();
       t.program_ = t.startProgram();
       ASSERT_NO_FATAL_FAILURE(t.stopAt(
           [](const std::string& call) { return call.find("/QRVKDF2/WRITING.DAT ") != std::string::npos; }, 0));
       ASSERT_TRUE(t.program_->said("window shown")) << t.program_->output();
     }},
    {"ReRead",
     [](SweepOnAStoppedCard& t) {
       ASSERT_NO_FATAL_FAILURE(t.writeMapsToTheCard());
       RunningProgram& program = t.startAndFindTheCard();
       fs::path tile;
       for (const fs::directory_entry& file : fs::recursive_directory_iterator(t.card() / "POSITION"))
         if (file.path().extension() == ".MAP" &&
             file.path().lexically_relative(t.card()).string().rfind("POSITION/VCTMAP/QRVKDF2/1/", 0) == 0)
           tile = file.path();
       ASSERT_FALSE(tile.empty());
       // A tile taken off the card by hand, or put back: the poll sees the map folder changed and the
       // map side reads the card again, with the converter on loan from its first call to its last.
       // It reads the vendor list in small pieces, where a look reads it whole: from its second piece
       // on, every call its thread makes is the read's. The card stops there, unless the read was
       // over first (or the change came before the program knew the card as it was), and then the
       // tile goes the other way and the card is read again.
       bool aside = false;
       for (int attempt = 0; attempt < 4; ++attempt) {
         const std::size_t before = t.callsSoFar();
         aside ? fs::rename(t.aside(), tile) : fs::rename(tile, t.aside());
         aside = !aside;
         std::string reader;
         const bool read = t.askedFor(
             [&reader](const std::vector<std::string>& calls, std::size_t i) {
               if (!vendorListRead(calls[i])) return false;
               for (std::size_t earlier = i; earlier-- > 0;)
                 if (threadOf(calls[earlier]) == threadOf(calls[i])) {
                   if (!vendorListRead(calls[earlier])) return false;
                   reader = threadOf(calls[i]);
                   return true;
                 }
               return false;
             },
             before, 15s);
         if (!read) continue;
         t.slowCard()->stopAnswering();
         // Held in a call of the read's, the last the card was asked (a stopped driver notes no
         // more), or the read was over.
         if (threadOf(t.slowCard()->calls().back()) == reader) return;
         t.slowCard()->answerAgain();
       }
       FAIL() << "the map side's read was never caught at work" << program.output();
     }},
    {"Write",
     [](SweepOnAStoppedCard& t) {
       t.program_ = t.startProgram(true);
       ASSERT_NO_FATAL_FAILURE(t.stopTheCardUnderAWrite(*t.program_));
     }},
    {"GiveBack",
     [](SweepOnAStoppedCard& t) {
       ASSERT_NO_FATAL_FAILURE(t.writeMapsToTheCard());
       RunningProgram& program = t.startAndFindTheCard("give-back");
       ASSERT_TRUE(program.said("write pressed")) << program.output();
       ASSERT_NO_FATAL_FAILURE(t.stopAt(
           [](const std::string& call) { return SweepOnAStoppedCard::under(call, "unlink", "/POSITION/VCTMAP/"); },
           0));
     }},
    {"SizeCalculation",
     [](SweepOnAStoppedCard& t) {
       RunningProgram& program = t.startAndFindTheCard();
       // A sheet reserved under the mouse, and its size asked for.
       t.cue("probe");
       ASSERT_TRUE(program.said("answered", 20s)) << program.output();
       const std::size_t before = t.callsSoFar();
       t.cue("size");
       ASSERT_TRUE(program.said("size pressed", 20s)) << program.output();
       ASSERT_NO_FATAL_FAILURE(t.stopAt([](const std::string&) { return true; }, before));
     }},
    {"AfterCancel",
     [](SweepOnAStoppedCard& t) {
       t.program_ = t.startProgram(true);
       ASSERT_NO_FATAL_FAILURE(t.stopTheCardUnderAWriteAndCancel(*t.program_));
     }},
    {"MapDeletion",
     [](SweepOnAStoppedCard& t) {
       ASSERT_NO_FATAL_FAILURE(t.writeMapsToTheCard());
       ASSERT_NO_FATAL_FAILURE(t.stopInADeletion("delete-maps", "地図", "/POSITION/VCTMAP/"));
     }},
    {"SearchDataDeletion",
     [](SweepOnAStoppedCard& t) {
       ASSERT_NO_FATAL_FAILURE(t.stopInADeletion("delete-search", "検索", "/PALM/PROGRAMS/LMP2/"));
     }},
    {"SearchDataWrite",
     [](SweepOnAStoppedCard& t) {
       RunningProgram& program = t.startAndFindTheCard();
       t.cue("reserve-search");
       ASSERT_TRUE(program.said("reserved search data", 30s)) << program.output();
       const std::size_t before = t.callsSoFar();
       t.cue("write");
       ASSERT_TRUE(program.said("write pressed", 20s)) << program.output();
       ASSERT_NO_FATAL_FAILURE(t.waitForCall(
           [](const std::string& call) {
             return SweepOnAStoppedCard::under(call, "create", "/PALM/PROGRAMS/LMP2/");
           },
           before));
       ASSERT_NO_FATAL_FAILURE(t.stopTheCardAtItsNextCall());
     }},
};

TEST_P(SweepOnAStoppedCard, EveryActionIsTakenAtOnceAndTheCloseEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(GetParam().reach(*this));
  RunningProgram& program = *program_;
  // The moment's column of the table, under the call the card stopped at: the last it was asked.
  std::printf("moment: %s, the card stopped at \"%s\"\n", GetParam().name, slow_->calls().back().c_str());
  std::fflush(stdout);
  cue("sweep");
  ASSERT_TRUE(program.said("sweep done", 60s)) << program.output();
  int actions = 0;
  std::istringstream lines(program.output());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("orlique-user: sweep | ");
    if (at == std::string::npos) continue;
    std::printf("  %s\n", line.substr(at + std::strlen("orlique-user: sweep | ")).c_str());
    ++actions;
    EXPECT_EQ(line.find("| not settled"), std::string::npos) << line;
  }
  QElapsedTimer clock;
  clock.start();
  cue("close-front");
  ASSERT_TRUE(program.said("front window closing", kEndsWithin)) << program.output();
  ASSERT_TRUE(program.ended(kEndsWithin)) << program.output();
  std::printf("  close as the window system sends it | ended %lld ms after\n", static_cast<long long>(clock.elapsed()));
  const std::string output = program.output();
  EXPECT_GT(actions, 50) << output;
  EXPECT_EQ(output.find("Orlique test check"), std::string::npos) << output;
  expectSettingsSaved();
  // Whatever the kernel still held of it goes once the card answers; the program had ended on its
  // own, not by the watchdog or a check.
  slow_->answerAgain();
  slow_->quick();
  ASSERT_TRUE(program.finished(20s)) << program.output();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.output();
  EXPECT_EQ(program.exitCode(), 0) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Moments, SweepOnAStoppedCard, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
