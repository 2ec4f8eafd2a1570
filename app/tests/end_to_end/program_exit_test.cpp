// The program as it is built, started on its own and ended as a user ends it, after a map write:
// its main returns, the application object goes, and the libraries' static objects go after it.
// The tests of this folder keep an application alive for the whole process and never take that
// path. A user's hands come from a plugin that Qt loads into the program (tests/user_driver). In
// a sanitizer build the program is the sanitized one, and whatever it leaks or touches wrongly on
// the way out makes it end with a report and a failing exit code.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QProcess>
#include <QString>

#include "testing/support/brake_limits.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

// Where every program on the machine keeps the lock that refuses a second user session.
constexpr char kMachineLocks[] = "/tmp/orlique-global";

class ProgramExit : public UserPathTest {};

TEST_F(ProgramExit, AMapWriteAndAQuitEndTheBuiltProgramCleanly) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_PLUGIN_PATH", ORLIQUE_TEST_PLUGIN_PATH);
  env.insert("QT_QPA_GENERIC_PLUGINS", "orliqueuser");
  env.insert("ORLIQUE_DRIVES",
             QString::fromStdString("Q=cdrom:" + disc_.string() + ";E=removable:" + card_.string()));
  // The project's known leaks of the system's libraries, whoever runs the test.
  const QString leaks = env.value("LSAN_OPTIONS");
  env.insert("LSAN_OPTIONS", QString("suppressions=") + ORLIQUE_LSAN_SUPPRESSIONS +
                                 (leaks.isEmpty() ? QString() : ":" + leaks));

  QProcess program;
  program.setProcessEnvironment(env);
  // The program holds the machine's session lock while it runs: it gets a lock folder of its own,
  // so that a program started elsewhere on the machine meanwhile neither refuses it nor is refused.
  if (::mkdir(kMachineLocks, 01777) == 0) ::chmod(kMachineLocks, 01777);  // as the program makes it
  program.setChildProcessModifier([] {
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      ::mount("tmpfs", kMachineLocks, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777");
  });
  program.start(ORLIQUE_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted(testsupport::underTheBrakes(30'000)));
  const bool ended = program.waitForFinished(testsupport::underTheBrakes(100'000));
  if (!ended) program.kill(), program.waitForFinished(testsupport::underTheBrakes(30'000));
  const QString said = QString::fromUtf8(program.readAllStandardError());
  const std::string output = said.toStdString();

  ASSERT_TRUE(ended) << output;
  EXPECT_TRUE(said.contains("orlique-user: write completed")) << output;
  EXPECT_TRUE(said.contains("orlique-user: quit")) << output;
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(program.exitCode(), 0) << output;
  EXPECT_FALSE(said.contains("Sanitizer")) << output;
  EXPECT_FALSE(said.contains("runtime error")) << output;
  // The write reached the card.
  EXPECT_FALSE(cardTiles().empty());
  EXPECT_FALSE(startPositionBytes().empty());
}

}  // namespace
}  // namespace apptest
