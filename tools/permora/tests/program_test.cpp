// The program as a shell runs it, each run in a place where the machine's root folder cannot change,
// so that a refusal gone wrong can never open this machine's "/".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "permora_test_support.h"
#include "testing/support/temp_dir.h"
#include "testing/support/unreachable_display.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;

constexpr char kWorkingFolderUnknown[] =
    "環境変数 PWD が作業フォルダを指していないため、相対パスは指定できません。"
    "フォルダを絶対パスで指定してください。\n";

class PermoraProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun probe = runWhereRootCannotChange("true", dir_.path());
    // Whatever the program does wrong, the machine's own "/" must be out of its reach.
    ASSERT_FALSE(probe.rootWritable) << "the program would run where it can change \"/\"";
    if (!probe.started) GTEST_SKIP() << "no mount namespace of its own for the program";
  }
  // `before` runs in the same shell first (a cd, an environment).
  ProgramRun permora(const std::string& arguments, const std::string& before = "") {
    return runWhereRootCannotChange(before + " " + PERMORA_EXE + " " + arguments, dir_.path());
  }
  std::string in(const fs::path& folder) { return "cd '" + folder.string() + "' &&"; }

  testsupport::TempDir dir_;
};

TEST_F(PermoraProgramTest, ExitsWithZeroOrMinusOneAndPrintsFailures) {
  // Words of the command line are one path, joined with single blanks.
  fs::create_directory(dir_ / "two words");
  ProgramRun run = permora((dir_ / "two").string() + " words");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(aclText(dir_ / "two words", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);

  run = permora((dir_ / "missing").string());
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.output, errorLine("GetFileSecurity", ENOENT));

  // The root folder, named outright or as the folder the program starts in.
  const std::string rootBefore = aclText("/", ACL_TYPE_ACCESS);
  for (const auto& [arguments, before] : {std::pair<const char*, const char*>{"/", ""}, {".", "cd / &&"}}) {
    run = permora(arguments, before);
    EXPECT_EQ(run.exitCode, 255) << before << " " << arguments;
    EXPECT_EQ(run.output, kRootRefused) << before << " " << arguments;
  }
  EXPECT_EQ(aclText("/", ACL_TYPE_ACCESS), rootBefore);
  EXPECT_EQ(aclText("/", ACL_TYPE_DEFAULT), "");

  // With no folder and no display to show the box on (a terminal, ssh, a script), the message goes
  // to standard output; also when a display is named but cannot be reached.
  for (const std::string& environment : testsupport::environmentsWithoutADisplay()) {
    run = permora("", environment);
    EXPECT_EQ(run.exitCode, 255) << environment;
    EXPECT_EQ(run.output, "フォルダが指定されていません\n") << environment;
  }
}

// A shell that follows another user's link into a folder of root's works in that folder; a path
// relative to it is judged as the user sees it, through the link.
TEST_F(PermoraProgramTest, AWorkingFolderReachedThroughAnotherUsersLinkIsJudgedAsTheShellShowsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const OtherUser user = freshUser(54600);
  const fs::path secret = dir_ / "secret", shared = dir_ / "shared", home = dir_ / "home" / "u";
  fs::create_directories(secret / "ssl");
  for (const fs::path& p : {secret, secret / "ssl"}) fs::permissions(p, fs::perms::owner_all);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(home / "maps");
  fs::create_directories(home / "data");
  for (const fs::path& p : {home, home / "maps", home / "data"})
    ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(asUser(user, {},
                   [&] {
                     const bool made = ::symlink("../secret", (shared / "www").c_str()) == 0 &&
                                       ::symlink("../home/u", (shared / "mine").c_str()) == 0 &&
                                       ::symlink(".", (home / "self").c_str()) == 0;
                     return made ? 0 : errno;
                   }),
            0);
  const std::string before = aclText(secret / "ssl", ACL_TYPE_ACCESS);

  struct Case {
    std::string before;
    const char* arguments;
    std::string output;
  } refused[] = {{in(shared / "www"), "ssl", errorLine("GetFileSecurity", ELOOP)},
                 {in(shared / "www"), ".", errorLine("GetFileSecurity", ELOOP)},
                 {in(shared / "www"), "/proc/self/cwd/ssl", errorLine("GetFileSecurity", ELOOP)},
                 // His link to his own folder, in a folder others may write in, is not followed either.
                 {in(shared / "mine"), "maps", errorLine("GetFileSecurity", ELOOP)},
                 // Without the shell's spelling of the working folder, or with one that names
                 // another folder, nobody can tell how the program's working folder was reached.
                 {in(shared / "www") + " env -u PWD", "ssl", kWorkingFolderUnknown},
                 {in(secret) + " PWD='" + dir_.path().string() + "'", "ssl", kWorkingFolderUnknown}};
  for (const Case& c : refused) {
    const ProgramRun run = permora(c.arguments, c.before);
    EXPECT_EQ(run.exitCode, 255) << c.before << " " << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.before << " " << c.arguments;
  }
  EXPECT_EQ(aclText(secret / "ssl", ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(secret / "ssl", ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(aclText(secret, ACL_TYPE_DEFAULT), "");

  EXPECT_EQ(aclText(home / "maps", ACL_TYPE_DEFAULT), "");

  // His own folder through his own link in his own folder, and a folder named from where root's
  // shell stands.
  for (const auto& [start, folder] :
       {std::pair{in(home / "self"), "maps"}, {in(dir_ / "home") + " cd u &&", "data"}}) {
    const ProgramRun run = permora(folder, start);
    EXPECT_EQ(run.exitCode, 0) << start << "\n" << run.output;
    EXPECT_NE(aclText(home / folder, ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos) << start;
  }
}

}  // namespace
