// Disks users may mount through /etc/fstab, mounted by a user of the test's own through mount(8) as
// the machine lets him: whatever such a disk records as root's, root's link to root's shut folder
// here, is the user's word, wherever the mount table lists his mount afterwards. A line doubts the
// mounts of its own device alone: root's links on his other disks are followed while it stands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "permora_test_support.h"
#include "testing/support/parts_needed.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;
using ::testing::HasSubstr;

class UserMountTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!haveCommands("setpriv mount mkfs.ext4 blkid"))
      ORLIQUE_CANNOT_SET_UP("no setpriv, mount, mkfs.ext4 or blkid");
    // The disk holds root's link to his shut folder, in a folder of it too, and one to a folder for
    // everyone.
    const fs::path source = dir_ / "disk-source";
    fs::create_directories(source);
    fs::create_directories(source / "sub");
    fs::create_directories(public_ / "ssl");
    fs::create_directory_symlink(secret_, source / "ln");
    fs::create_directory_symlink(secret_, source / "sub" / "ln");
    fs::create_directory_symlink(public_, source / "www");
    std::string why;
    if (!disk_.make(source, kLabel, why)) ORLIQUE_CANNOT_SET_UP(why);
  }

  // Shell lines, each ending in "&&": /etc/fstab holding `lines`, mount(8)'s record of users' mounts
  // there to write, and the user known by a name, which mount(8) records his mounts by.
  std::string withFstab(const std::string& lines) {
    const fs::path fstab = dir_ / ("fstab" + std::to_string(fstabs_++));
    std::ofstream(fstab) << "# the machine's disks\n" << lines << "\n";
    return knownByName(user_, "permora-user") + "mount -t tmpfs tmpfs /run && mkdir /run/mount && mount --bind " +
           fstab.string() + " /etc/fstab && ";
  }

  // Shell lines in which the user asks mount(8) to mount what the fstab line for `target` names.
  std::string userMounts(const std::string& target) { return asUserCommand(user_) + "mount '" + target + "' && "; }

  void expectPublicOpened(const ProgramRun& run, const std::string& what) {
    EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.output;
    EXPECT_EQ(run.output, "") << what;
    EXPECT_NE(aclText(public_ / "ssl", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos) << what;
  }

  static constexpr char kLabel[] = "permora-test-usb";
  const OtherUser user_ = freshUser(54900);
  const fs::path public_ = dir_ / "public";
  int fstabs_ = 0;
  MemoryDisk disk_;
};

// Root's housekeeping after (or before) a user mounted his disk through the line moves it, copies it
// or turns the line's way elsewhere, and the kernel copies it into every peer of the folder it was
// mounted in: the mount is still of the line's device, and its link is not followed anywhere. The
// line names the device by its device file, by a link of root's to it, or by its label.
TEST_F(UserMountTest, AUsersMountIsDoubtedWhereverTheTableListsIt) {
  struct Attack {
    const char* what;
    std::string before, after;  // root's mounts and changes, before and after the user's mount
    std::string walked;         // where the walk finds the mount then
  } attacks[] = {
      {"as mounted", "", "", "M/x/vdas"},
      {"the kernel's copy in a peer of its folder",
       "mount --bind M M && mount --make-shared M && mount --bind M peer && ", "", "peer/x/vdas"},
      {"an rbind of the folder above it", "", "mount --rbind M R && ", "R/x/vdas"},
      {"a bind of the mount", "", "mount --bind M/x/vdas B && ", "B"},
      {"a move of the mount it lies in", "mount --bind M M && mount --make-private M && ", "mount --move M N && ",
       "N/x/vdas"},
      {"a rename of the folder above it", "", "mv M/x M/y && ", "M/y/vdas"},
      {"the line's link turned to another folder", "", "ln -sfn z M/lnk && ", "M/x/vdas"},
  };
  struct Line {
    std::string source, options, shown;  // shown: the option, as the refusal names it
  } lines[] = {{MemoryDisk::kDevice, "users,suid,dev", "オプション users）"},
               {MemoryDisk::kDevice, "user,suid,dev", "オプション user）"},
               {"LABEL=" + std::string(kLabel), "users,suid,dev", "オプション users）"},
               {"M/device", "users,suid,dev", "オプション users）"}};
  int number = 0;
  for (const Line& line : lines) {
    for (const Attack& attack : attacks) {
      const fs::path run = dir_ / ("run" + std::to_string(number++));
      for (const char* folder : {"M/x/vdas", "M/z/vdas", "peer", "R", "B", "N"}) fs::create_directories(run / folder);
      fs::create_directory_symlink("x", run / "M" / "lnk");
      fs::create_symlink(MemoryDisk::kDevice, run / "M" / "device");
      const std::string source = line.source.starts_with("M/") ? (run / line.source).string() : line.source;
      const std::string target = (run / "M" / "lnk" / "vdas").string();
      const std::string what = line.source + " " + line.options + ", " + attack.what;
      const fs::path link = run / attack.walked / "ln";
      expectRefused(permora((link / "ssl").string(),
                            withFstab(source + " " + target + " ext4 " + line.options + " 0 0") + in(run) + " " +
                                attack.before + userMounts(target) + attack.after),
                    {"「" + link.string() + "」", "デバイス「" + source + "」", line.shown},
                    what);
      expectSecretUnchanged();
    }
  }
}

// One line doubts the mounts of its own device and nothing else: neither a swap area on root's
// disk, nor a line whose mount point a user decides, nor one whose way leads to root's disk only
// through a step someone else could have decided, nor a line of a share, of a file system without
// a device or of a loop device, keeps root's link on his own disk from being followed; nor does a
// line whose label no disk carries or whose device file is a loop of links, nor one at whose mount
// point root bound another folder of his disk. When mount(8)'s record of users' mounts cannot be
// read, the refusal says that. Root's disk is doubted where a line names it (by its label), where a
// user may have put a device file of his choosing on the line's way to its device, where mount(8)
// records a user's mount of it, and at the place the line's way leads to through root's links.
TEST_F(UserMountTest, ALineDoubtsTheMountsOfItsOwnDeviceAlone) {
  const OtherUser alice = freshUser(user_.uid + 1);
  const fs::path home = dir_ / "home" / "alice", srv = dir_ / "srv";
  for (const fs::path& p : {home / "usb", dir_ / "sticky" / "alice", dir_ / "open", srv, dir_ / "t", dir_ / "place"})
    fs::create_directories(p);
  fs::permissions(dir_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(dir_ / "open", fs::perms::all);
  fs::create_directory_symlink(srv, dir_ / "open" / "l");
  fs::create_directory_symlink("hop2", dir_ / "hop1");
  fs::create_directory_symlink(".", dir_ / "hop2");
  fs::create_directory_symlink(dir_.path(), dir_ / "abs");
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  fs::create_directory_symlink(srv, home / "roots-link");  // root's, in her home
  fs::create_directory_symlink(srv, home / "to-srv");
  fs::create_symlink("/dev/loop7", home / "disk");
  for (const fs::path& p : {home.parent_path() / "alice", home / "usb", dir_ / "sticky" / "alice"})
    ASSERT_EQ(::chown(p.c_str(), alice.uid, alice.gid), 0);
  for (const fs::path& p : {home / "to-srv", home / "disk"}) ASSERT_EQ(::lchown(p.c_str(), alice.uid, alice.gid), 0);
  const std::string d = dir_.path().string(), relative = d.substr(1), other = "/dev/loop7 ";
  const std::string usb = " " + (home / "usb").string() + " ext4 users,suid,dev 0 0";
  const std::string boundAtPlace = "mount --bind " + (srv / "sub").string() + " " + d + "/place && ";
  struct Line {
    const char* what;
    std::string fstab;
    std::vector<std::string> refusal;  // what the refusal says; none: root's link is followed
    std::string more = "";             // more mounts or records, once root's disk is mounted
    fs::path walked = "";              // the link on root's disk refused, when not "ln" there
  } lines[] = {
      {"a swap area on root's disk", std::string(MemoryDisk::kDevice) + " none swap sw,users 0 0", {}},
      {"a mount point in a user's home", other + (home / "usb").string() + " ext4 users,suid,dev 0 0", {}},
      {"a user's link to root's mount point", other + (home / "to-srv").string() + " ext4 users 0 0", {}},
      {"root's link in a user's home to root's mount point", other + (home / "roots-link").string() + " ext4 users 0 0",
       {}},
      {"a mount point relative to where the user stands", other + relative + "/srv ext4 users 0 0", {}},
      {"a link in a folder others may write in", other + d + "/open/l ext4 users 0 0", {}},
      {"a user's folder in a sticky folder, and up", other + d + "/sticky/alice/../../srv ext4 users 0 0", {}},
      {"no mount point", other + "none ext4 users 0 0", {}},
      {"memory", "none " + d + "/t tmpfs users 0 0", {}},
      {"a share", "server:/export " + d + "/n nfs user,noauto 0 0", {}},
      {"a label no disk carries", "LABEL=permora-no-disk" + usb, {}},
      {"a device file that is a loop of links", d + "/loop1" + usb, {}},
      {"a device file as a folder on the way", std::string(MemoryDisk::kDevice) + "/x" + usb, {}},
      {"a mount point named as the folder above root's", other + d + "/srv/.. ext4 users 0 0", {}},
      {"root's memory file system at the mount point", other + d + "/place ext4 users 0 0", {},
       "mount -t tmpfs tmpfs " + d + "/place && "},
      // A loop device is set up over whatever her link leads to, and reads that.
      {"a user's image through a loop device", (home / "disk").string() + " " + (home / "usb").string() +
       " ext4 users,loop 0 0", {}},
      {"another folder of root's disk bound at the mount point", other + d + "/place ext4 users 0 0", {},
       boundAtPlace},
      {"the folder of root's disk bound at the mount point", other + d + "/place ext4 users 0 0",
       {"マウントポイント「" + d + "/place」"}, boundAtPlace, dir_ / "place" / "ln"},
      {"a label no disk carries, mount(8)'s record unreadable",
       "LABEL=permora-no-disk" + usb,
       {"ユーザーのマウントの記録（/run/mount/utab）が読めない"},
       "mkdir /run/mount/utab && "},
      {"a label no disk carries, mount(8)'s record a link to itself",
       "LABEL=permora-no-disk" + usb,
       {"ユーザーのマウントの記録（/run/mount/utab）が読めない"},
       "ln -s utab /run/mount/utab && "},
      {"a user's mount mount(8) recorded by its id", "LABEL=permora-no-disk" + usb,
       {"/run/mount/utab がユーザーのマウントと記録している", "オプション user=permora-user）"},
       "printf 'ID=%s SRC=/dev/permora-no-disk TARGET=/nowhere ROOT=/ OPTS=user=permora-user\\n' "
       "$(awk '$5 == \"" + srv.string() + "\" { print $1 }' /proc/self/mountinfo) >/run/mount/utab && "},
      {"root's disk's label", "LABEL=" + std::string(kLabel) + usb, {"デバイス「LABEL=" + std::string(kLabel) + "」"}},
      {"a device file in a sticky folder", d + "/sticky/disk" + usb, {"デバイス「" + d + "/sticky/disk」の行き先"}},
      {"a device file through a user's link", (home / "disk").string() + usb,
       {"デバイス「" + (home / "disk").string() + "」の行き先"}},
      {"a device file relative to where the user stands", "disk" + usb, {"デバイス「disk」の行き先"}},
      {"root's mount point through two links", other + d + "/hop1/srv ext4 users 0 0",
       {"マウントポイント「" + d + "/hop1/srv」"}},
      {"root's mount point through a link to a whole path", other + d + "/abs/srv ext4 users 0 0",
       {"マウントポイント「" + d + "/abs/srv」"}},
  };
  for (const Line& line : lines) {
    const std::string before =
        withFstab(line.fstab) + "mount " + MemoryDisk::kDevice + " " + srv.string() + " && " + line.more;
    if (line.refusal.empty()) {
      const ProgramRun run = permora((srv / "www" / "ssl").string(), before);
      expectPublicOpened(run, line.what);
      continue;
    }
    const fs::path link = line.walked.empty() ? srv / "ln" : line.walked;
    const ProgramRun run = permora((link / "ssl").string(), before);
    std::vector<std::string> names = line.refusal;
    names.push_back("「" + link.string() + "」");
    expectRefused(run, names, line.what);
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("そのマウントポイント"))) << line.what;
    if (line.refusal.front().find("読めない") == std::string::npos) {
      EXPECT_THAT(run.output, ::testing::Not(HasSubstr("読めない"))) << line.what;
    } else {
      EXPECT_THAT(run.output, ::testing::Not(HasSubstr("行き先"))) << line.what;
    }
    expectSecretUnchanged();
  }
}

// A vertical tab, a form feed or a carriage return in a mount point is part of it to mount(8),
// which splits a line on blanks and tabs alone: the user mounts through such a line, and his mount
// is doubted.
TEST_F(UserMountTest, ControlBytesInAnFstabLineStayInTheirField) {
  for (const char* name : {"a\vb", "a\fb", "a\rb"}) {
    const fs::path mountPoint = dir_ / name;
    fs::create_directories(mountPoint);
    const ProgramRun run =
        permora("'" + (mountPoint / "ln" / "ssl").string() + "'",
                withFstab(std::string(MemoryDisk::kDevice) + " " + mountPoint.string() + " ext4 users,suid,dev 0 0") +
                    userMounts(mountPoint.string()));
    std::string shown = (mountPoint / "ln").string();
    shown.replace(shown.find(name) + 1, 1, name[1] == '\v' ? "\\x0b" : name[1] == '\f' ? "\\x0c" : "\\x0d");
    expectRefused(run, {"「" + shown + "」", "オプション users）"}, shown);
    expectSecretUnchanged();
  }
}

// mount(8) reads an fstab line's fifth and sixth fields as strtol does, past the white space before
// the digits: a line whose number starts with a vertical tab, a form feed or a carriage return lets
// the user mount as any other, and his mount is doubted.
TEST_F(UserMountTest, AnFstabLinesNumbersReadAsMountReadsThem) {
  const fs::path mountPoint = dir_ / "zs";
  fs::create_directories(mountPoint);
  for (const char* numbers : {"\v0 0", "\f0 0", "\r0 0", "0 \v0"}) {
    std::string shown = numbers;
    for (const auto& [byte, escape] : {std::pair{'\v', "\\v"}, {'\f', "\\f"}, {'\r', "\\r"}})
      if (const std::size_t at = shown.find(byte); at != std::string::npos) shown.replace(at, 1, escape);
    const ProgramRun run = permora((mountPoint / "ln" / "ssl").string(),
                                   withFstab(std::string(MemoryDisk::kDevice) + " " + mountPoint.string() +
                                             " ext4 users,suid,dev,noauto " + numbers) +
                                       userMounts(mountPoint.string()));
    expectRefused(run, {"「" + (mountPoint / "ln").string() + "」", "オプション users）"}, shown);
    expectSecretUnchanged();
  }
}

}  // namespace
