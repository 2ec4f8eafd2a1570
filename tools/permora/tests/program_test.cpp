// The program as a shell runs it, each run in a place where the machine's root folder cannot change,
// so that a refusal gone wrong can never open this machine's "/".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "permora_test_support.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"
#include "testing/support/unreachable_display.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;
using ::testing::HasSubstr;

constexpr char kWorkingFolderUnknown[] =
    "環境変数 PWD が作業フォルダを指していないため、相対パスは指定できません。"
    "フォルダを絶対パスで指定してください。\n";
constexpr char kWorkingFolderNotPassed[] =
    "相対パスは、シェルが環境変数 PWD で伝える作業フォルダからたどりますが、PWD がありません"
    "（sudo は PWD を引き継ぎません）。フォルダを絶対パスで指定してください"
    "（sudo からなら sudo Permora \"$PWD/フォルダ\" のように）。\n";

using PermoraProgramTest = ProgramTest;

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
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("acting as another user needs root");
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

  // Refused by the walk: the call's line and the reason, which names the step refused.
  struct Case {
    std::string before;
    const char* arguments;
    std::string step;
  } refused[] = {{in(shared / "www"), "ssl", (shared / "www").string()},
                 {in(shared / "www"), ".", (shared / "www").string()},
                 {in(shared / "www"), "/proc/self/cwd/ssl", "/proc/self"},
                 // His link to his own folder, in a folder others may write in, is not followed either.
                 {in(shared / "mine"), "maps", (shared / "mine").string()}};
  for (const Case& c : refused) {
    const ProgramRun run = permora(c.arguments, c.before);
    EXPECT_EQ(run.exitCode, 255) << c.before << " " << c.arguments;
    EXPECT_THAT(reasonAfter(run.output, errorLine("GetFileSecurity", ELOOP)), HasSubstr("「" + c.step + "」"))
        << c.before << " " << c.arguments;
  }
  // Without the shell's spelling of the working folder (sudo does not pass it on), or with one that
  // names another folder, nobody can tell how the program's working folder was reached.
  for (const auto& [start, output] :
       {std::pair{in(shared / "www") + " env -u PWD", kWorkingFolderNotPassed},
        {in(secret) + " PWD='" + dir_.path().string() + "'", kWorkingFolderUnknown}}) {
    const ProgramRun run = permora("ssl", start);
    EXPECT_EQ(run.exitCode, 255) << start;
    EXPECT_EQ(run.output, output) << start;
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

// A disk a user brought, mounted for him as the desktop mounts removable disks and images (nosuid,
// nodev): its owners are whatever the disk records, so what it records as root's is not root's
// word. Its folders may still be opened; none of its links is followed.
TEST_F(PermoraProgramTest, WhatAUsersDiskRecordsAsRootsIsNotRootsWord) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("acting as another user and mounting need root");
  if (std::system("command -v mkfs.ext4 >/dev/null && command -v debugfs >/dev/null") != 0)
    ORLIQUE_CANNOT_SET_UP("no mkfs.ext4 or debugfs to make a disk image");
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const OtherUser user = freshUser(54700);
  const fs::path secret = dir_ / "secret", home = dir_ / "home" / "u", media = dir_ / "media" / "u";
  const fs::path image = home / "disk.img", disk = media / "disk";
  fs::create_directories(secret / "ssl");
  for (const fs::path& p : {secret, secret / "ssl"}) fs::permissions(p, fs::perms::owner_all);
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
  // Where the desktop mounts his disks: root's, open to him alone.
  fs::create_directories(disk);
  fs::permissions(media, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  setAcl(media, ACL_TYPE_ACCESS,
         ("u::rwx,u:" + std::to_string(user.uid) + ":r-x,g::r-x,m::r-x,o::---").c_str());

  // He makes the image himself, with links to root's shut folder (by its whole path, and out
  // through the mount point), a folder, and a link to it, and records all of it as root's.
  const std::string src = (home / "src").string();
  const std::string made = "mkdir " + src + " " + src + "/data " + src + "/data/inner && ln -s " +
                           secret.string() + " " + src + "/www && ln -s ../../../secret " + src +
                           "/up && ln -s data " + src + "/in && mkfs.ext4 -q -d " + src + " " +
                           image.string() + " 1M >/dev/null 2>&1 && debugfs -w " + image.string() +
                           " -f - >/dev/null 2>&1 <<'EOF'\n"
                           "sif / uid 0\nsif / gid 0\nsif /data uid 0\nsif /data/inner uid 0\n"
                           "sif /www uid 0\nsif /up uid 0\nsif /in uid 0\nEOF\n";
  ASSERT_EQ(asUser(user, {}, [&] { return std::system(made.c_str()) == 0 ? 0 : 1; }), 0);
  const auto mounted = [&](const char* options) {
    return "mount -o " + std::string(options) + " " + image.string() + " " + disk.string() + " &&";
  };
  const std::string mount = mounted("loop,nosuid,nodev");
  ASSERT_EQ(
      runWhereRootCannotChange(mount + " test \"$(stat -c %u " + disk.string() + "/www)\" = 0", dir_.path())
          .exitCode,
      0)
      << "the disk could not be mounted, or its link is not recorded as root's";
  const std::string before = aclText(secret / "ssl", ACL_TYPE_ACCESS);

  // As the desktop mounts it, and as root mounts an image by hand: still what its maker wrote, a
  // link to a folder of the disk's own too.
  for (const char* options : {"loop,nosuid,nodev", "loop"}) {
    for (const char* spelling : {"www/ssl", "up/ssl", "in/inner"}) {
      const ProgramRun run = permora((disk / spelling).string(), mounted(options));
      // The reason names the step on the disk that led out of it, and where the disk is mounted.
      EXPECT_EQ(run.exitCode, 255) << options << " " << spelling;
      const std::string reason = reasonAfter(run.output, errorLine("GetFileSecurity", ELOOP));
      EXPECT_THAT(reason, HasSubstr("「" + leadingPath(disk, spelling, 1) + "」"))
          << options << " " << spelling;
      EXPECT_THAT(reason, HasSubstr("「" + disk.string() + "」にマウント")) << options << " " << spelling;
    }
  }
  // Whatever lies under it: a file system mounted nosuid or nodev is one the system itself does
  // not take at its word.
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(secret, dir_ / "elsewhere" / "www");
  const ProgramRun bound = permora((disk / "www" / "ssl").string(),
                                   "mount --bind " + (dir_ / "elsewhere").string() + " " + disk.string() +
                                       " && mount -o remount,bind,nosuid,nodev " + disk.string() + " &&");
  EXPECT_EQ(bound.exitCode, 255);
  EXPECT_THAT(reasonAfter(bound.output, errorLine("GetFileSecurity", ELOOP)),
              HasSubstr("「" + (disk / "www").string() + "」"));
  EXPECT_EQ(aclText(secret / "ssl", ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(secret / "ssl", ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(aclText(secret, ACL_TYPE_DEFAULT), "");

  // (The inner folder first: below a folder opened to everyone, anyone may replace what is there.)
  for (const char* spelling : {"data/inner", "data"}) {
    const ProgramRun run = permora((disk / spelling).string(), mount);
    EXPECT_EQ(run.exitCode, 0) << spelling << "\n" << run.output;
    EXPECT_EQ(run.output, "") << spelling;
  }

  // A memory file system records only owners the kernel set as it made each entry, however it is
  // mounted: root's link there is root's.
  fs::create_directories(dir_ / "public" / "ssl");
  const ProgramRun run =
      permora((disk / "www" / "ssl").string(), "mount -t tmpfs -o nosuid,nodev,mode=755 tmpfs " +
                                                   disk.string() + " && ln -s " + (dir_ / "public").string() +
                                                   " " + disk.string() + "/www &&");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(aclText(dir_ / "public" / "ssl", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
}

}  // namespace
