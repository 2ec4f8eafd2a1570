// File systems whose recorded owners root cannot vouch for, each mounted as the machine or a user
// would mount it, in the program's own mount namespace: there no link is followed, whoever it is
// recorded as owned by, while every other rule of the walk keeps users apart as anywhere else; and
// the refusal names the mount and what was seen of how it was made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "permora_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;
using ::testing::HasSubstr;

bool haveCommands(const std::string& names) {
  return std::system(("for c in " + names + "; do command -v $c >/dev/null || exit 1; done").c_str()) == 0;
}

class DoubtedMountTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users and mounting need root";
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Root's folder, shut to everyone else: what an attack would open.
    fs::create_directories(secret_ / "ssl");
    for (const fs::path& p : {secret_, secret_ / "ssl"}) fs::permissions(p, fs::perms::owner_all);
    secretBefore_ = aclText(secret_ / "ssl", ACL_TYPE_ACCESS);
  }

  void expectSecretUnchanged() {
    EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_ACCESS), secretBefore_);
    EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_DEFAULT), "");
  }

  // The run was refused by the walk, and its reason holds every one of `names`.
  static void expectRefused(const ProgramRun& run, const std::vector<std::string>& names,
                            const std::string& what) {
    EXPECT_EQ(run.exitCode, 255) << what << "\n" << run.output;
    const std::string reason = reasonAfter(run.output, errorLine("GetFileSecurity", ELOOP));
    for (const std::string& name : names) EXPECT_THAT(reason, HasSubstr(name)) << what;
  }

  // An ext4 image made as root from `source`: what it records is root's.
  static bool makeImage(const fs::path& source, const fs::path& image) {
    return std::system(("mkfs.ext4 -q -d " + source.string() + " " + image.string() + " 2M >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  const fs::path secret_ = dir_ / "secret";
  std::string secretBefore_;
};

// Many machines mount /home, /var or even "/" nodev or nosuid, or let users mount there: such a
// file system is no user's disk, and its users stay apart. Alice's links there are not followed,
// not to Bob's shut folder nor back to the root; a folder root made in her home is still not hers;
// a folder of Bob's named by its own path still opens.
TEST_F(DoubtedMountTest, AFileSystemOfTheMachineMountedNosuidOrNodevKeepsItsUsersApart) {
  const OtherUser alice = freshUser(54800), bob = freshUser(alice.uid + 1);
  const fs::path home = dir_ / "home", aliceHome = home / "alice", bobHome = home / "bob";
  fs::create_directories(aliceHome / "roots");
  fs::create_directories(bobHome / "private");
  fs::create_directories(bobHome / "maps");
  ASSERT_EQ(::chown(aliceHome.c_str(), alice.uid, alice.gid), 0);
  for (const fs::path& p : {bobHome, bobHome / "private", bobHome / "maps"})
    ASSERT_EQ(::chown(p.c_str(), bob.uid, bob.gid), 0);
  fs::permissions(bobHome / "private", fs::perms::owner_all);
  ASSERT_EQ(asUser(alice, {},
                   [&] {
                     const bool made = ::symlink(bobHome.c_str(), (aliceHome / "tobob").c_str()) == 0 &&
                                       ::symlink("/", (aliceHome / "sys").c_str()) == 0;
                     return made ? 0 : errno;
                   }),
            0);
  const std::string privateBefore = aclText(bobHome / "private", ACL_TYPE_ACCESS);
  const std::string mountPoint = "「" + dir_.path().string() + "」にマウント";
  const std::string aliceId = "UID " + std::to_string(alice.uid);

  // The test's folder stands for /home: the program's namespace has it mounted on itself.
  const std::string folder = dir_.path().string();
  struct Mount {
    const char* how;
    std::string before;
    std::string seen;  // what the refusal says of it
  } mounts[] = {
      {"nodev alone", "mount -o remount,bind,nodev " + folder + " &&", "nodev でマウント"},
      {"nosuid alone", "mount -o remount,bind,nosuid " + folder + " &&", "nosuid でマウント"},
      // An fstab line that lets users mount there, and mount(8)'s record of a mount a user made.
      {"fstab users",
       "printf 'LABEL=home " + folder + " ext4 users,suid,dev 0 0\\n' >" + folder +
           "/fstab && mount --bind " + folder + "/fstab /etc/fstab &&",
       "オプション users"},
      {"utab user=",
       "mount -t tmpfs tmpfs /run && mkdir /run/mount && printf 'ID=1 SRC=/dev/sdb1 TARGET=" + folder +
           " ROOT=/ OPTS=user=alice\\n' >/run/mount/utab &&",
       "オプション user=alice"},
  };
  for (const Mount& mount : mounts) {
    expectRefused(permora((aliceHome / "tobob" / "private").string(), mount.before),
                  {"「" + (aliceHome / "tobob").string() + "」", mountPoint, mount.seen}, mount.how);
    expectRefused(permora((aliceHome / "sys").string() + secret_.string() + "/ssl", mount.before),
                  {"「" + (aliceHome / "sys").string() + "」", mount.seen}, mount.how);
    expectRefused(permora((aliceHome / "roots").string(), mount.before),
                  {"「" + (aliceHome / "roots").string() + "」", aliceId}, mount.how);
    const ProgramRun own = permora((bobHome / "maps").string(), mount.before);
    EXPECT_EQ(own.exitCode, 0) << mount.how << "\n" << own.output;
    EXPECT_EQ(aclText(bobHome / "private", ACL_TYPE_ACCESS), privateBefore) << mount.how;
    EXPECT_EQ(aclText(bobHome / "private", ACL_TYPE_DEFAULT), "") << mount.how;
    expectSecretUnchanged();
  }
  EXPECT_NE(aclText(bobHome / "maps", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
}

// File systems read from a file, made of other file systems or answered by a program: a link
// root's own hand made there is not followed either, and the refusal says how the mount was made.
TEST_F(DoubtedMountTest, AFileSystemFromAFileOrAProgramIsDoubtedHoweverItIsMounted) {
  if (!haveCommands("mkfs.ext4 losetup addpart")) GTEST_SKIP() << "no mkfs.ext4, losetup or addpart";
  const OtherUser user = freshUser(54810);
  const fs::path source = dir_ / "source", image = dir_ / "disk.img", mnt = dir_ / "mnt";
  fs::create_directories(source);
  fs::create_directory_symlink(secret_, source / "www");
  // Each mount reads an image of its own: a run's mounts go with its namespace a little later.
  const fs::path lowerImage = dir_ / "lower.img";
  ASSERT_TRUE(makeImage(source, image));
  ASSERT_TRUE(makeImage(source, lowerImage));
  fs::create_directory(mnt);

  // The image as the first partition of a disk image: its table names sectors 2048 to 6143.
  const fs::path disk = dir_ / "partitioned.img";
  {
    std::ofstream out(disk, std::ios::binary);
    std::ifstream in(image, std::ios::binary);
    std::string partition((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes(1 << 20, '\0');
    const unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x10, 0, 0};
    bytes.replace(446, sizeof entry, reinterpret_cast<const char*>(entry), sizeof entry);
    bytes[510] = '\x55';
    bytes[511] = '\xaa';
    out << bytes << partition;
  }
  // A kernel without a partition table reader is told the partition outright.
  const std::string partitioned = "dev=$(losetup -P -f --show " + disk.string() +
                                  ") && { [ -e ${dev}p1 ] || addpart $dev 1 2048 4096; } && mount ${dev}p1 " +
                                  mnt.string() + "; mounted=$?; losetup -d $dev; [ $mounted = 0 ] &&";

  // FUSE as a user mounts it through fusermount: he needs the mount point and the image, a name
  // fusermount can find, the FUSE device open to users, and the machine's leave to show his mount
  // to others (to root among them). The name, the device and the leave are the namespace's alone.
  fs::create_directory(dir_ / "usermnt");
  for (const fs::path& p : {dir_ / "usermnt", image}) ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
  std::ofstream(dir_ / "fuse.conf") << "user_allow_other\n";
  {
    std::ifstream users("/etc/passwd");
    std::ofstream(dir_ / "passwd") << users.rdbuf() << "permora-fuse:x:" << user.uid << ":" << user.gid
                                   << "::/nonexistent:/usr/sbin/nologin\n";
  }
  struct stat fuse {};
  ASSERT_EQ(::stat("/dev/fuse", &fuse), 0) << "no FUSE device";
  ASSERT_EQ(::mknod((dir_ / "fuse").c_str(), S_IFCHR | 0666, fuse.st_rdev), 0);
  ASSERT_EQ(::chmod((dir_ / "fuse").c_str(), 0666), 0);
  std::string asTheUser;
  for (const char* file : {"/etc/fuse.conf", "/etc/passwd", "/dev/fuse"})
    asTheUser += "mount --bind " + (dir_ / fs::path(file).filename()).string() + " " + file + " && ";

  // An overlay whose lower layer is an image mounted as a desktop mounts a user's.
  const fs::path lower = dir_ / "lower";
  for (const char* folder : {"lower", "upper", "work"}) fs::create_directory(dir_ / folder);
  const std::string overlay = "mount -o loop,nosuid,nodev " + lowerImage.string() + " " + lower.string() +
                              " && mount -t overlay overlay -o lowerdir=" + lower.string() +
                              ",upperdir=" + (dir_ / "upper").string() +
                              ",workdir=" + (dir_ / "work").string() + " " + mnt.string() + " &&";

  const fs::path btrfs = dir_ / "btrfs.img";
  const std::string btrfsMade =
      "truncate -s 120M " + btrfs.string() + " && mkfs.btrfs -q " + btrfs.string() + " >/dev/null 2>&1";

  struct Mount {
    const char* how;
    const char* needs;  // commands it needs
    std::string before, after;
    fs::path where;
    std::vector<std::string> seen;  // what the refusal says of it
  } mounts[] = {
      {"a partition of a loop device, mounted by root",
       "losetup addpart",
       partitioned,
       "",
       mnt,
       {"のパーティション", "（ext4、"}},
      {"an overlay", "", overlay, "", mnt, {"（overlay、", "ブロックデバイスからのマウントではない"}},
      {"btrfs from an image",
       "mkfs.btrfs",
       btrfsMade + " && mount -o loop " + btrfs.string() + " " + mnt.string() + " && ln -s " +
           secret_.string() + " " + mnt.string() + "/www &&",
       "",
       mnt,
       {"（btrfs、", "ブロックデバイスからのマウントではない（デバイス番号 0:"}},
      {"FUSE, mounted by root with suid and dev",
       "fuse2fs",
       "fuse2fs -o ro,suid,dev,allow_other " + image.string() + " " + mnt.string() + " >/dev/null 2>&1 &&",
       "umount " + mnt.string(),
       mnt,
       {"FUSE"}},
      {"FUSE, mounted by a user",
       "fuse2fs setpriv fusermount",
       asTheUser + "setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
           " --clear-groups fuse2fs -o ro,allow_other " + image.string() + " " + (dir_ / "usermnt").string() +
           " >/dev/null 2>&1 &&",
       "umount " + (dir_ / "usermnt").string(),
       dir_ / "usermnt",
       {"FUSE", "user_id=" + std::to_string(user.uid), "nosuid でマウント"}},
  };
  std::string missing;
  for (const Mount& mount : mounts) {
    if (!haveCommands(mount.needs)) {
      missing += std::string(missing.empty() ? "" : "; ") + mount.how + " (needs " + mount.needs + ")";
      continue;
    }
    std::vector<std::string> names = mount.seen;
    names.push_back("「" + (mount.where / "www").string() + "」");
    names.push_back("「" + mount.where.string() + "」にマウント");
    expectRefused(permora((mount.where / "www" / "ssl").string(), mount.before, mount.after), names,
                  mount.how);
  }
  expectSecretUnchanged();
  if (!missing.empty()) GTEST_SKIP() << "not tried here: " << missing;
}

// A device mapper's device over a loop device reads a file as much as the loop device does.
TEST_F(DoubtedMountTest, ADeviceBuiltOnALoopDeviceIsDoubted) {
  if (::access("/dev/mapper/control", F_OK) != 0 || !haveCommands("dmsetup losetup mkfs.ext4"))
    GTEST_SKIP() << "this kernel has no device mapper (or dmsetup is missing)";
  const fs::path source = dir_ / "source", image = dir_ / "disk.img", mnt = dir_ / "mnt";
  fs::create_directories(source);
  fs::create_directory_symlink(secret_, source / "www");
  ASSERT_TRUE(makeImage(source, image));
  fs::create_directory(mnt);
  const std::string name = "permora-test-" + std::to_string(::getpid());
  const std::string before = "dev=$(losetup -f --show " + image.string() +
                             ") && echo \"0 4096 linear $dev 0\" | dmsetup create --noudevsync " + name +
                             "; made=$?; losetup -d $dev; [ $made = 0 ] && mount /dev/mapper/" + name + " " +
                             mnt.string() + " &&";
  expectRefused(permora((mnt / "www" / "ssl").string(), before,
                        "umount " + mnt.string() + "; dmsetup remove --noudevsync " + name),
                {"「" + (mnt / "www").string() + "」", "の上に作られたデバイス"}, "device mapper");
  expectSecretUnchanged();
}

}  // namespace
