// Folders root owns that other users may write in (/tmp, /var/tmp, /var/local, /var/mail...): a
// link or folder another user put there must not aim root's grant at a folder that is not his.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "grant_access.h"
#include "permora_test_support.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("acting as another user needs root");
    for (fs::path p = dir_.path().parent_path(); p != p.parent_path(); p = p.parent_path()) {
      if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none)
        ORLIQUE_CANNOT_SET_UP(p.string() + " cannot be searched by other users");
    }
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Root's folder, shut to everyone else: what an attack would open.
    fs::create_directories(secret_ / "ssl");
    for (const fs::path& p : {secret_, secret_ / "ssl"}) fs::permissions(p, fs::perms::owner_all);
    fs::create_directory(shared_);
    before_ = aclText(secret_ / "ssl", ACL_TYPE_ACCESS);
  }

  // Root runs the grant on `spelling` under the test's folder and it is refused as a walk led
  // astray, at the step of its first `steps` components, whose reason names all of `names` too.
  // Gives the reason.
  std::string expectRefused(const std::string& spelling, int steps = 2,
                            const std::vector<std::string>& names = {}) {
    std::ostringstream out;
    EXPECT_FALSE(permora::GrantEveryoneAccess((dir_ / spelling).string(), permora::kFullAccess, out))
        << spelling;
    const std::string reason = reasonAfter(out.str(), errorLine("GetFileSecurity", ELOOP));
    EXPECT_THAT(reason, ::testing::HasSubstr("「" + leadingPath(dir_.path(), spelling, steps) + "」"))
        << spelling;
    for (const std::string& name : names) EXPECT_THAT(reason, ::testing::HasSubstr(name)) << spelling;
    return reason;
  }
  void expectGranted(const std::string& spelling, const fs::path& folder) {
    std::ostringstream out;
    EXPECT_TRUE(permora::GrantEveryoneAccess((dir_ / spelling).string(), permora::kFullAccess, out))
        << spelling << ": " << out.str();
    EXPECT_NE(aclText(folder, ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos) << spelling;
  }
  void expectSecretUnchanged() {
    EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_ACCESS), before_);
    EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_DEFAULT), "");
    EXPECT_EQ(aclText(secret_, ACL_TYPE_DEFAULT), "");
  }
  static int link(const std::string& target, const fs::path& at) {
    return ::symlink(target.c_str(), at.c_str()) == 0 ? 0 : errno;
  }
  static int rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // The first failure of steps taken in turn (a braced list is evaluated from the left).
  static int firstFailure(std::initializer_list<int> results) {
    for (int result : results) {
      if (result != 0) return result;
    }
    return 0;
  }

  testsupport::TempDir dir_;
  const fs::path secret_ = dir_ / "secret";
  const fs::path shared_ = dir_ / "shared";
  const OtherUser user_ = freshUser(54400);
  std::string before_;
};

// As /tmp: everyone may make entries, and the sticky bit keeps each entry its owner's. But a link's
// owner is whoever made it, not whoever put it there: moving an entry into the folder needs only the
// right to write there. So no link there is followed, whoever owns it, root's own links too.
TEST_F(SharedFolderTest, NoLinkInAFolderOthersMayWriteInIsFollowedWhoeverOwnsIt) {
  fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
  const OtherUser other = freshUser(user_.uid + 1);
  const gid_t group = freshGroup(54500);
  const fs::path home = dir_ / "home" / "u", otherHome = dir_ / "home" / "o", groupFolder = dir_ / "group";
  fs::create_directories(home / "maps" / "inner");
  fs::create_directories(otherHome / "private");
  for (const fs::path& p : {home, home / "maps", home / "maps" / "inner"})
    ASSERT_EQ(::chown(p.c_str(), user_.uid, user_.gid), 0);
  for (const fs::path& p : {otherHome, otherHome / "private"})
    ASSERT_EQ(::chown(p.c_str(), other.uid, other.gid), 0);
  fs::permissions(otherHome / "private", fs::perms::owner_all);
  fs::create_directory(groupFolder);
  ASSERT_EQ(::chown(groupFolder.c_str(), 0, group), 0);
  fs::permissions(groupFolder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                   fs::perms::others_exec | fs::perms::set_gid);
  // A link root made in the user's folder, as root's tar unpacks one the user packed as root's, a
  // link root made in the group's folder, and the other user's link to his own shut folder, left in
  // the group's folder; the user moves each into the sticky folder.
  fs::create_directory_symlink(secret_, home / "docs");
  fs::create_directory_symlink(secret_, groupFolder / "www");
  ASSERT_EQ(asUser(other, {group}, [&] { return link(otherHome.string(), groupFolder / "left"); }), 0);
  const std::string otherBefore = aclText(otherHome / "private", ACL_TYPE_ACCESS);
  ASSERT_EQ(
      asUser(user_, {group},
             [&] {
               return firstFailure(
                   {rename(home / "docs", shared_ / "docs"), rename(groupFolder / "www", shared_ / "www"),
                    rename(groupFolder / "left", shared_ / "left"), link("../secret", shared_ / "his"),
                    link(home.string(), shared_ / "mine"), link("../home/u", shared_ / "mine-rel")});
             }),
      0);
  // And root's own link made there.
  fs::create_directory_symlink("../secret", shared_ / "roots");
  for (const char* spelling : {"shared/docs/ssl", "shared/www/ssl", "shared/left/private", "shared/his/ssl",
                               "shared/mine/maps", "shared/mine-rel/maps", "shared/roots/ssl"})
    expectRefused(spelling);
  expectSecretUnchanged();
  EXPECT_EQ(aclText(otherHome / "private", ACL_TYPE_ACCESS), otherBefore);
  EXPECT_EQ(aclText(otherHome / "private", ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(aclText(home / "maps", ACL_TYPE_DEFAULT), "");

  // A link of his in a folder only root may write in is still his: root has closed the folder since.
  ASSERT_EQ(asUser(user_, {}, [&] { return link("../secret", shared_ / "www2"); }), 0);
  fs::rename(shared_, dir_ / "closed");
  fs::permissions(dir_ / "closed", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  expectRefused("closed/www2/ssl");
  expectSecretUnchanged();

  // Folders, which nobody may move without the right to write in them, are judged as ever: his own
  // folder in the sticky folder, and his folders through his own link in his own folder.
  fs::rename(dir_ / "closed", shared_);
  fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(asUser(user_, {},
                   [&] {
                     return firstFailure({::mkdir((shared_ / "work").c_str(), 0755) == 0 ? 0 : errno,
                                          link("maps", home / "here")});
                   }),
            0);
  expectGranted("shared/work", shared_ / "work");
  expectGranted("home/u/here/inner", home / "maps" / "inner");
}

// As /var/local or /var/mail (2775 root:group): every member of the group may rename and replace
// any entry, root's too.
TEST_F(SharedFolderTest, WhatAGroupMayReplaceInItsFolderIsJudgedAsTheirs) {
  const gid_t group = freshGroup(54500);
  ASSERT_EQ(::chown(shared_.c_str(), 0, group), 0);
  fs::permissions(shared_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                               fs::perms::others_exec | fs::perms::set_gid);
  // Root's own folders in it: one for the world, one shut.
  fs::create_directories(shared_ / "www" / "ssl");
  fs::create_directories(shared_ / "private" / "ssl");
  fs::permissions(shared_ / "private", fs::perms::owner_all);
  fs::permissions(shared_ / "private" / "ssl", fs::perms::owner_all);
  const std::string privateBefore = aclText(shared_ / "private" / "ssl", ACL_TYPE_ACCESS);

  // A member's link; root's folder renamed away and the member's link in its place; and root's
  // shut folder renamed to the name of the one for the world.
  ASSERT_EQ(asUser(user_, {group},
                   [&] {
                     return firstFailure(
                         {link("../secret", shared_ / "link"), rename(shared_ / "www", shared_ / "www.old"),
                          link("../secret", shared_ / "www"), rename(shared_ / "private", shared_ / "pub")});
                   }),
            0);
  expectRefused("shared/link/ssl");
  expectRefused("shared/www/ssl");
  expectRefused("shared/pub/ssl");
  expectSecretUnchanged();
  EXPECT_EQ(aclText(shared_ / "pub" / "ssl", ACL_TYPE_ACCESS), privateBefore);
  EXPECT_EQ(aclText(shared_ / "pub" / "ssl", ACL_TYPE_DEFAULT), "");
}

// Refusals where nothing was tampered with: the administrator is told which folder others may
// change, or in whose hands the way was, and what he can do.
TEST_F(SharedFolderTest, EachRefusalTellsTheStepWhyAndWhatCanBeDone) {
  // Below a folder the program opened before, everyone may now replace what is there: inner folders
  // must be opened first.
  const fs::path srv = dir_ / "srv";
  fs::create_directories(srv / "share" / "old");
  fs::create_directories(srv / "other" / "old");
  expectGranted("srv/share", srv / "share");
  expectRefused("srv/share/old", 3, {"「" + (srv / "share").string() + "」", "内側から順に"});
  expectGranted("srv/other/old", srv / "other" / "old");
  expectGranted("srv/other", srv / "other");

  // A folder a group may write in, by its permissions or by its access list, and one a user may
  // write in by its access list: the line names them, not the folder's own group.
  const gid_t group = freshGroup(54500);
  const std::string groupName = "グループ GID " + std::to_string(group) + " のメンバー";
  fs::create_directories(shared_ / "www");
  ASSERT_EQ(::chown(shared_.c_str(), 0, group), 0);
  fs::permissions(shared_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                               fs::perms::others_exec | fs::perms::set_gid);
  expectRefused("shared/www", 2, {"「" + shared_.string() + "」", groupName});
  struct {
    const char* folder;
    std::string acl, writer;
  } lists[] = {{"group-acl", "u::rwx,g::r-x,g:" + std::to_string(group) + ":rwx,m::rwx,o::r-x", groupName},
               {"user-acl", "u::rwx,g::r-x,u:" + std::to_string(user_.uid) + ":rwx,m::rwx,o::r-x",
                "UID " + std::to_string(user_.uid)}};
  for (const auto& list : lists) {
    fs::create_directories(dir_ / list.folder / "www");
    setAcl(dir_ / list.folder, ACL_TYPE_ACCESS, list.acl.c_str());
    const std::string reason = expectRefused(std::string(list.folder) + "/www", 2,
                                             {"「" + (dir_ / list.folder).string() + "」", list.writer});
    EXPECT_THAT(reason, ::testing::Not(::testing::HasSubstr("グループ root"))) << list.folder;
  }

  // chmod 775 on a folder with an access list opens its mask, not its entries: while no entry lets
  // anyone else write, no one else may, and the walk goes on through it.
  fs::create_directories(dir_ / "masked" / "www");
  setAcl(dir_ / "masked", ACL_TYPE_ACCESS,
         ("u::rwx,u:" + std::to_string(user_.uid) + ":r-x,g::r-x,m::rwx,o::r-x").c_str());
  expectGranted("masked/www", dir_ / "masked" / "www");

  // A folder root made in a user's folder is not his, and another user's link there is not his
  // either.
  const OtherUser other = freshUser(user_.uid + 1);
  const fs::path home = dir_ / "home" / "u", otherHome = dir_ / "home" / "o";
  fs::create_directories(home / "roots");
  fs::create_directories(otherHome / "data" / "sub");
  ASSERT_EQ(::chown(home.c_str(), user_.uid, user_.gid), 0);
  for (const fs::path& p : {otherHome, otherHome / "data", otherHome / "data" / "sub"})
    ASSERT_EQ(::chown(p.c_str(), other.uid, other.gid), 0);
  fs::create_directory_symlink("../o/data", home / "theirs");
  ASSERT_EQ(::lchown((home / "theirs").c_str(), other.uid, other.gid), 0);
  const std::string userId = "UID " + std::to_string(user_.uid), otherId = "UID " + std::to_string(other.uid);
  expectRefused("home/u/roots", 3, {userId, "のものにして"});
  expectRefused("home/u/theirs/sub", 3, {userId, otherId});
}

}  // namespace
