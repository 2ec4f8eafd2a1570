#include "grant_access.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "permora_test_support.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;
using ::testing::HasSubstr;

class GrantEveryoneAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  testsupport::TempDir dir_;
  fs::path folder_ = dir_ / "shared";
  std::ostringstream out_;
};

TEST_F(GrantEveryoneAccessTest, PlainFolderGetsFullAccessForAllAndInheritedDefault) {
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), "user::rwx,group::rwx,other::rwx");
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), "user::rwx,group::rwx,other::rwx");

  // New files and subfolders inherit the grant.
  fs::create_directory(folder_ / "sub");
  EXPECT_EQ(aclText(folder_ / "sub", ACL_TYPE_DEFAULT), "user::rwx,group::rwx,other::rwx");
  EXPECT_TRUE((fs::status(folder_ / "sub").permissions() & fs::perms::others_write) != fs::perms::none);
}

TEST_F(GrantEveryoneAccessTest, EveryExistingEntryIsKeptAndOpened) {
  setAcl(folder_, ACL_TYPE_ACCESS, "u::rwx,u:12345:r-x,g::r-x,g:23456:---,m::r-x,o::---");
  setAcl(folder_, ACL_TYPE_DEFAULT, "u::rwx,u:12345:r--,g::r--,m::r--,o::r--");
  const char* access = "user::rwx,user:12345:rwx,group::rwx,group:23456:rwx,mask::rwx,other::rwx";
  const char* inherited = "user::rwx,user:12345:rwx,group::rwx,mask::rwx,other::rwx";
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), access);
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), inherited);

  // A second run changes nothing further: POSIX lists hold one entry per user, group and class.
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), access);
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), inherited);
}

// Whether a process holding only these ids may create a file in `folder`, as the kernel decides:
// 0 when it may, else the errno of its attempt.
int createFileAs(uid_t uid, gid_t gid, const fs::path& folder) {
  const std::string probe = (folder / ("probe-" + std::to_string(uid) + "-" + std::to_string(gid))).string();
  return asUser({uid, gid}, {}, [&] {
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 ? 0 : errno;
  });
}

TEST_F(GrantEveryoneAccessTest, NoUserWhoCanReachTheFolderIsRefused) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("taking on other users' ids needs root");
  for (fs::path p = dir_.path(); p != p.parent_path(); p = p.parent_path()) {
    if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none && p != dir_.path())
      ORLIQUE_CANNOT_SET_UP(p.string() + " cannot be searched by other users");
  }
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

  // Each kind of POSIX entry that is checked before "other" and so could shut a user out.
  constexpr gid_t kOwningGroup = 4321, kNamedGroup = 23456, kStrangersGroup = 65001;
  constexpr uid_t kNamedUser = 12345;
  ASSERT_EQ(::chown(folder_.c_str(), 0, kOwningGroup), 0);
  setAcl(folder_, ACL_TYPE_ACCESS, "u::rwx,u:12345:r-x,g::r-x,g:23456:r-x,m::r-x,o::r-x");
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  fs::create_directory(folder_ / "made later");

  struct Who {
    const char* name;
    uid_t uid;
    gid_t gid;
  } users[] = {{"owning group's member", 54321, kOwningGroup},
               {"named user", kNamedUser, kStrangersGroup},
               {"named group's member", 54322, kNamedGroup},
               {"stranger", 54323, kStrangersGroup}};
  for (const fs::path& where : {folder_, folder_ / "made later"}) {
    for (const Who& who : users)
      EXPECT_EQ(createFileAs(who.uid, who.gid, where), 0) << who.name << " in " << where;
  }
}

TEST_F(GrantEveryoneAccessTest, RefusedPathsReportTheReadingCallAndChangeNothing) {
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory_symlink(folder_, dir_ / "link");
  fs::create_directory_symlink("loop/shared", dir_ / "loop");
  const std::string before = aclText(folder_, ACL_TYPE_ACCESS);
  // A refusal by the program's own rules says, after the call's line, which step and why.
  struct Case {
    std::string spelling;
    int error;
    const char* refusedStep;  // relative to the test's folder; null: the system's own failure
  } cases[] = {{"missing", ENOENT, nullptr},
               {"file", ENOTDIR, nullptr},
               {"file/", ENOTDIR, nullptr},
               // A link named with a trailing separator or "." would be followed by the system.
               {"link", ENOTDIR, "link"},
               {"link/", ENOTDIR, "link"},
               {"link/.", ENOTDIR, "link"},
               {"link//./", ENOTDIR, "link"},
               // Which folder ".." reaches depends on links before it: name the folder itself.
               {"link/..", EINVAL, "link/.."},
               {"shared/..", EINVAL, "shared/.."},
               {"shared/../", EINVAL, "shared/../"},
               // A link that leads back to itself is followed only so far.
               {"loop/shared", ELOOP, "loop"}};
  const std::string dirBefore = aclText(dir_.path(), ACL_TYPE_ACCESS);
  for (const Case& c : cases) {
    const std::string path = dir_.path().string() + "/" + c.spelling;
    std::ostringstream out;
    EXPECT_FALSE(permora::GrantEveryoneAccess(path, permora::kFullAccess, out)) << path;
    if (c.refusedStep)
      EXPECT_THAT(reasonAfter(out.str(), errorLine("GetFileSecurity", c.error)),
                  HasSubstr("「" + (dir_.path().string() + "/" + c.refusedStep) + "」"))
          << path;
    else
      EXPECT_EQ(out.str(), errorLine("GetFileSecurity", c.error)) << path;
  }
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(aclText(dir_.path(), ACL_TYPE_ACCESS), dirBefore);
  EXPECT_EQ(aclText(dir_.path(), ACL_TYPE_DEFAULT), "");
}

// A name cannot make the refusal line say something else: controls of every kind, the characters
// that turn text around, invisible format characters and bytes of no character are written out;
// other characters stay.
TEST_F(GrantEveryoneAccessTest, ControlsAndDirectionMarksInANameAreWrittenOutInTheRefusal) {
  const std::string name = std::string("a\x1b[2J\n") +
                           "\xc2\x9b"
                           "31m"
                           "\x9b"
                           "\xe2\x80\xae"
                           "gpj.exe" +
                           "\xe2\x81\xa6"
                           "\xc2\x85"
                           "\xe2\x80\x8b"      // zero width space
                           "\xef\xbb\xbf"      // zero width no-break space
                           "\xc2\xad"          // soft hyphen
                           "\xf3\xa0\x81\x81"  // tag latin capital letter A
                           "\x7f"
                           "\\x1b"
                           "地図";
  fs::create_directory_symlink(folder_, dir_ / name);
  std::ostringstream out;
  EXPECT_FALSE(permora::GrantEveryoneAccess((dir_ / name).string(), permora::kFullAccess, out));
  EXPECT_THAT(reasonAfter(out.str(), errorLine("GetFileSecurity", ENOTDIR)),
              HasSubstr("「" + dir_.path().string() +
                        "/a\\x1b[2J\\x0a\\u009b31m\\x9b\\u202egpj."
                        "exe\\u2066\\u0085\\u200b\\ufeff\\u00ad\\U000e0041\\x7f\\\\x1b地図」"));
}

// A user who owns a folder on the way can swap what lies below it; from his folder on, the walk to
// the folder takes only folders and links of his, so that his link cannot aim a grant run by root
// at a folder that is not his.
TEST_F(GrantEveryoneAccessTest, AnotherUsersLinkCannotLeadTheGrantOutOfHisFolders) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("giving files to another user needs root");
  constexpr uid_t kUserA = 54330;
  const auto own = [](const fs::path& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  };
  // Root's folder, shut to everyone else.
  fs::create_directories(dir_ / "outside" / "ssl");
  fs::permissions(dir_ / "outside" / "ssl", fs::perms::owner_all);
  // A's folder d, where he has put links in place of his own subfolder www...
  const fs::path d = dir_ / "d";
  fs::create_directories(d / "www.old" / "ssl");
  fs::create_directory_symlink("../outside", d / "www");
  fs::create_directory_symlink(dir_ / "outside", d / "abs");
  fs::create_directory_symlink("www.old/../..", d / "up");
  // ... and a folder of root's inside his.
  fs::create_directories(d / "roots" / "ssl");
  for (const fs::path& path : {d, d / "www.old", d / "www.old" / "ssl", d / "www", d / "abs", d / "up"})
    own(path, kUserA);
  const std::string before = aclText(dir_ / "outside" / "ssl", ACL_TYPE_ACCESS);

  for (const char* spelling :
       {"d/www/ssl", "d/abs/ssl", "d/up/outside/ssl", "d/www.old/../../outside/ssl", "d/roots/ssl"}) {
    std::ostringstream out;
    EXPECT_FALSE(permora::GrantEveryoneAccess((dir_ / spelling).string(), permora::kFullAccess, out))
        << spelling;
    // The step that put the walk in his hands.
    EXPECT_THAT(reasonAfter(out.str(), errorLine("GetFileSecurity", ELOOP)),
                HasSubstr("「" + leadingPath(dir_.path(), spelling, 2) + "」"))
        << spelling;
  }
  EXPECT_EQ(aclText(dir_ / "outside" / "ssl", ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(dir_ / "outside" / "ssl", ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(aclText(d / "roots" / "ssl", ACL_TYPE_DEFAULT), "");

  // His own folders, reached through his own link, are his to open.
  fs::create_directory_symlink("www.old", d / "mine");
  own(d / "mine", kUserA);
  std::ostringstream out;
  EXPECT_TRUE(permora::GrantEveryoneAccess((d / "mine" / "ssl").string(), permora::kFullAccess, out));
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(aclText(d / "www.old" / "ssl", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
}

// A link that root made in a folder of root's is followed as ever: a home folder reached through
// "/home" -> "/var/home".
TEST_F(GrantEveryoneAccessTest, RootsLinksInRootsFoldersAreFollowed) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("giving files to another user needs root");
  constexpr uid_t kUserA = 54331;
  const fs::path alice = dir_ / "var" / "home" / "alice";
  fs::create_directories(alice / "maps");
  for (const fs::path& path : {alice, alice / "maps"}) ASSERT_EQ(::chown(path.c_str(), kUserA, kUserA), 0);
  fs::create_directory_symlink(dir_ / "var" / "home", dir_ / "home");
  fs::create_directory_symlink("var/home", dir_ / "relative");
  for (const char* spelling : {"home/alice/maps", "relative/alice/maps", "home/alice"}) {
    std::ostringstream out;
    EXPECT_TRUE(permora::GrantEveryoneAccess((dir_ / spelling).string(), permora::kFullAccess, out))
        << spelling;
    EXPECT_EQ(out.str(), "") << spelling;
  }
  EXPECT_NE(aclText(alice / "maps", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
  EXPECT_NE(aclText(alice, ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
}

// The root folder, however it is spelt, is never opened to everyone: the whole system would become
// everyone's to change.
TEST_F(GrantEveryoneAccessTest, TheRootFolderIsRefusedInEverySpelling) {
  const fs::path root = dir_ / "root";
  fs::create_directory(root);
  const std::string before = aclText(root, ACL_TYPE_ACCESS);
  for (const char* spelling : {"/", "//", "/.", "/./", "///.//."}) {
    std::ostringstream out;
    EXPECT_FALSE(permora::GrantEveryoneAccessBelow(root, spelling, permora::kFullAccess, out)) << spelling;
    EXPECT_EQ(out.str(), kRootRefused) << spelling;
  }
  EXPECT_EQ(aclText(root, ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(root, ACL_TYPE_DEFAULT), "");
}

TEST_F(GrantEveryoneAccessTest, TrailingSeparatorsAndDotsNameTheFolderItself) {
  for (const char* spelling : {"a/", "b/.", "c//./", "d/./."}) {
    const fs::path folder = dir_ / std::string(spelling).substr(0, 1);
    fs::create_directory(folder);
    std::ostringstream out;
    EXPECT_TRUE(permora::GrantEveryoneAccess((dir_ / spelling).string(), permora::kFullAccess, out))
        << spelling;
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(aclText(folder, ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos) << spelling;
  }
}

}  // namespace
