// File systems whose recorded owners root cannot vouch for, each mounted as the machine or a user
// would mount it, in the program's own mount namespace: there no link is followed, whoever it is
// recorded as owned by, while every other rule of the walk keeps users apart as anywhere else; and
// the refusal names the mount and what was seen of how it was made.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grant_access.h"
#include "permora_test_support.h"
#include "testing/support/brake_limits.h"
#include "testing/support/parts_needed.h"

namespace {

namespace fs = std::filesystem;
using namespace permora::testing;
using ::testing::HasSubstr;

class DoubtedMountTest : public AttackTest {
 protected:
  // An ext4 image made as root from `source`: what it records is root's.
  static bool makeImage(const fs::path& source, const fs::path& image, const std::string& size = "2M") {
    return std::system(
               ("mkfs.ext4 -q -d " + source.string() + " " + image.string() + " " + size + " >/dev/null 2>&1")
                   .c_str()) == 0;
  }

  // An ext4 image `name`, made as root, of a folder that holds only `link`, root's link to his shut
  // folder.
  fs::path imageWithLinkToSecret(const std::string& link, const std::string& name = "disk.img") {
    const fs::path source = dir_ / ("source-" + link), image = dir_ / name;
    if (!fs::exists(source)) {
      fs::create_directories(source);
      fs::create_directory_symlink(secret_, source / link);
    }
    EXPECT_TRUE(makeImage(source, image)) << name;
    return image;
  }

  // What a user needs to mount FUSE through fusermount, as a shell prefix ending in "&&": a name
  // fusermount can find, the FUSE device open to users, and the machine's leave to show his mount
  // to others (to root among them). The name, the device and the leave are the namespace's alone.
  std::string fuseForUser(const OtherUser& user) {
    std::ofstream(dir_ / "fuse.conf") << "user_allow_other\n";
    struct stat fuse {};
    EXPECT_EQ(::stat("/dev/fuse", &fuse), 0) << "no FUSE device";
    EXPECT_EQ(::mknod((dir_ / "fuse").c_str(), S_IFCHR | 0666, fuse.st_rdev), 0);
    EXPECT_EQ(::chmod((dir_ / "fuse").c_str(), 0666), 0);
    std::string prefix = knownByName(user, "permora-fuse");
    for (const char* file : {"/etc/fuse.conf", "/dev/fuse"})
      prefix += "mount --bind " + (dir_ / fs::path(file).filename()).string() + " " + file + " && ";
    return prefix;
  }

  // The kernel's FUSE connections (/sys/fs/fuse/connections), where a mount's count of requests
  // waiting for its program shows whether anything called into it.
  static bool fuseConnectionsCanBeShown() {
    std::ifstream kinds("/proc/filesystems");
    std::string line;
    while (std::getline(kinds, line))
      if (line.ends_with("\tfusectl")) return fs::is_directory("/sys/fs/fuse/connections");
    return false;
  }

  // Shell lines that start a FUSE program `command` in the foreground of its own, mounting at
  // `mountPoint`, and stop it once the mount is there and `onceMounted` (commands joined by "&&",
  // when given) ran: $daemon is its process, $waiting the file that counts the requests waiting for
  // it. Then `onCall` runs in the background the moment anything calls into the mount, and the
  // program goes on.
  static std::string stoppedFuse(const std::string& command, const fs::path& mountPoint,
                                 const std::string& onCall, const std::string& onceMounted = "") {
    const std::string at = mountPoint.string();
    return "mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null; " + command +
           " >/dev/null 2>&1 & daemon=$!; n=0; until mountpoint -q " + at + "; do n=$((n+1)); [ $n -lt " +
           std::to_string(testsupport::underTheBrakes(30'000) / 50) + " ] || exit 3; sleep 0.05; done; " +
           (onceMounted.empty() ? "" : onceMounted + " || exit 5; ") +
           "waiting=/sys/fs/fuse/connections/$(mountpoint -d " + at +
           " | cut -d: -f2)/waiting; "
           "[ -e $waiting ] || exit 4; kill -STOP $daemon; "
           "( until [ \"$(cat $waiting)\" -gt 0 ]; do sleep 0.01; done; " +
           onCall + "; kill -CONT $daemon ) & watcher=$!; ";
  }
  static constexpr char kStoppedFuseEnded[] = "kill $watcher 2>/dev/null; kill -CONT $daemon; kill $daemon";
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
      {"fstab user",
       "printf 'LABEL=home " + folder + " ext4 user,noauto 0 0\\n' >" + folder + "/fstab && mount --bind " +
           folder + "/fstab /etc/fstab &&",
       "オプション user）"},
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

// An fstab line that lets users mount names its mount point as mount(8) reads it: its escapes
// undone and its links followed, so that the kernel lists the mount at the place the line leads to,
// not at the line's spelling. A mount there, and every bind of it, is doubted whether or not
// mount(8) kept a record of it (it keeps none for "users"), even where the line's device cannot be
// told from the mount (here the line names a device the machine does not have): root's link on it
// is not followed, and the refusal names the option and the mount point. A line whose way a user
// could have turned, or one whose way root alone decided leading elsewhere, leaves the mount alone:
// it doubts the mounts of its device, wherever they are, and no other.
TEST_F(DoubtedMountTest, AMountWhereAnFstabLineLetsUsersMountIsDoubtedWhereverItsSpellingLeads) {
  const OtherUser alice = freshUser(54820);
  const fs::path disk = dir_ / "disk", m = dir_ / "m", open = dir_ / "open";
  fs::create_directories(disk);
  fs::create_directories(open / "sub");
  fs::permissions(open, fs::perms::owner_all);
  fs::create_directory_symlink(secret_, disk / "ln");
  fs::create_directory_symlink(open, disk / "open-ln");
  const std::string spaced = "with space\tand tab";
  for (const fs::path& p : {m / "lnk-target" / "vdas", m / "lnk-target" / "sub", m / spaced / "vdas",
                            m / "plain" / "vdas", m / "elsewhere", m / "alice" / "usb", m / "copy"})
    fs::create_directories(p);
  fs::create_directory_symlink("lnk-target", m / "lnk");
  fs::create_directory_symlink("lnk-target/sub", m / "jump");
  ASSERT_EQ(::chown((m / "alice").c_str(), alice.uid, alice.gid), 0);
  // Links that lead there now, whose way root alone did not decide: Alice's in root's folder, and
  // root's on a file system mounted nosuid, where what a link records is anyone's word.
  fs::create_directory_symlink("lnk-target", m / "alice-lnk");
  ASSERT_EQ(::lchown((m / "alice-lnk").c_str(), alice.uid, alice.gid), 0);
  const fs::path nosuid = dir_ / "nosuid";
  fs::create_directory(nosuid);
  fs::create_directory_symlink(m / "lnk-target", nosuid / "l");
  const std::string escapedM = m.string();  // the test's folder holds no character fstab escapes
  const std::string noDisk = "/dev/permora-no-disk ";
  const fs::path atTarget = m / "lnk-target" / "vdas";
  const std::string nosuidMounted = "mount --bind " + nosuid.string() + " " + nosuid.string() +
                                    " && mount -o remount,bind,nosuid " + nosuid.string() + " &&";
  struct Line {
    const char* what;
    std::string fstab;              // the line, as fstab spells it
    fs::path mounted;               // where the kernel has it
    std::vector<std::string> seen;  // what the refusal says; none: the link on the mount is followed
    std::string before = "";        // more mounts, before it is mounted
    std::string after = "";         // and after
    fs::path walked = "";           // where the walk takes it, when not where it is mounted
  } lines[] = {
      {"through a link",
       noDisk + escapedM + "/lnk/vdas ext4 users,suid,dev,noauto 0 0",
       atTarget,
       {"オプション users）", "マウントポイント「" + escapedM + "/lnk/vdas」"}},
      {"through a link, the folder spelled with a slash at its end",
       noDisk + escapedM + "/lnk/./vdas/ ext4 user,noauto 0 0",
       atTarget,
       {"オプション user）"}},
      {"through a link and then up", noDisk + escapedM + "/jump/../vdas ext4 users 0 0", atTarget, {"オプション users）"}},
      {"with \\040 and \\011",
       noDisk + escapedM + "/with\\040space\\011and\\040tab/vdas ext4 users 0 0",
       m / spaced / "vdas",
       {"オプション users）"}},
      {"owner",
       "/dev/permora-no-disk\t" + escapedM + "/plain/vdas\text4\towner,noauto\t0 0",
       m / "plain" / "vdas",
       {"オプション owner）"}},
      // The kernel's copy of it in a folder bound with shared propagation, and root's bind of it.
      {"copied to a peer",
       noDisk + escapedM + "/plain/vdas ext4 users 0 0",
       m / "plain" / "vdas",
       {"オプション users）", "マウントポイント「" + escapedM + "/plain/vdas」"},
       "mount --bind " + escapedM + " " + escapedM + " && mount --make-shared " + escapedM + " && mount --bind " +
           escapedM + " " + open.string() + " &&",
       "",
       open / "plain" / "vdas"},
      {"bound elsewhere",
       noDisk + escapedM + "/plain/vdas ext4 users 0 0",
       m / "plain" / "vdas",
       {"オプション users）"},
       "",
       "mount --bind " + escapedM + "/plain/vdas " + escapedM + "/copy &&",
       m / "copy"},
      {"in a user's folder", noDisk + escapedM + "/alice/usb ext4 users 0 0", atTarget, {}},
      {"through a user's link", noDisk + escapedM + "/alice-lnk/vdas ext4 users 0 0", atTarget, {}},
      {"through root's link on a file system mounted nosuid",
       noDisk + (nosuid / "l" / "vdas").string() + " ext4 users 0 0",
       atTarget,
       {},
       nosuidMounted},
      {"root's folder elsewhere", noDisk + escapedM + "/elsewhere ext4 users 0 0", atTarget, {}},
  };
  int number = 0;
  for (const Line& line : lines) {
    const fs::path fstab = dir_ / ("fstab" + std::to_string(number++));
    std::ofstream(fstab) << "# the machine's disks\n" << line.fstab << "\n";
    const std::string mounted = line.before + "mount --bind " + disk.string() + " '" + line.mounted.string() +
                                "' && " + line.after + "mount --bind " + fstab.string() + " /etc/fstab &&";
    const fs::path walked = line.walked.empty() ? line.mounted : line.walked;
    for (const char* utab : {"", "mount -t tmpfs tmpfs /run && mkdir /run/mount && : >/run/mount/utab &&"}) {
      const std::string what = std::string(line.what) + (*utab ? ", utab empty" : "");
      if (line.seen.empty()) {
        // Where the test's folder lies on a file system doubted for itself (an overlay), the link is
        // refused all the same, but not for the line.
        const ProgramRun run = permora((walked / "open-ln" / "sub").string(), mounted + utab);
        EXPECT_THAT(run.output, ::testing::Not(HasSubstr("オプション"))) << what;
        if (run.exitCode == 0) {
          EXPECT_NE(aclText(open / "sub", ACL_TYPE_DEFAULT).find("other::rwx"), std::string::npos);
        }
        continue;
      }
      std::string shownLink = (walked / "ln").string();  // as the refusal writes it out
      for (std::size_t tab; (tab = shownLink.find('\t')) != std::string::npos;)
        shownLink.replace(tab, 1, "\\x09");
      std::vector<std::string> names = line.seen;
      names.push_back("「" + shownLink + "」");
      expectRefused(permora("'" + (walked / "ln" / "ssl").string() + "'", mounted + utab), names, what);
      expectSecretUnchanged();
    }
  }
}

// File systems read from a file, made of other file systems or answered by a program: a link
// root's own hand made there is not followed either, and the refusal says how the mount was made.
TEST_F(DoubtedMountTest, AFileSystemFromAFileOrAProgramIsDoubtedHoweverItIsMounted) {
  if (!haveCommands("mkfs.ext4 losetup addpart")) ORLIQUE_CANNOT_SET_UP("no mkfs.ext4, losetup or addpart");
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

  // An overlay whose lower layer is an image mounted as a desktop mounts a user's.
  const fs::path lower = dir_ / "lower";
  for (const char* folder : {"lower", "upper", "work"}) fs::create_directory(dir_ / folder);
  const std::string overlay = "mount -o loop,nosuid,nodev " + lowerImage.string() + " " + lower.string() +
                              " && mount -t overlay overlay -o lowerdir=" + lower.string() +
                              ",upperdir=" + (dir_ / "upper").string() +
                              ",workdir=" + (dir_ / "work").string() + " " + mnt.string() + " &&";

  // erofs read from its image file, as mount(8) reads it here.
  const fs::path erofs = dir_ / "erofs.img";
  const std::string erofsMounted = "mkfs.erofs --quiet " + erofs.string() + " " + source.string() +
                                   " >/dev/null && mount -t erofs -o ro " + erofs.string() + " " +
                                   mnt.string() + " &&";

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
      {"an overlay", "", overlay, "", mnt, {"（overlay、", "がブロックデバイスのものではない"}},
      {"btrfs from an image",
       "mkfs.btrfs",
       btrfsMade + " && mount -o loop " + btrfs.string() + " " + mnt.string() + " && ln -s " +
           secret_.string() + " " + mnt.string() + "/www &&",
       "",
       mnt,
       {"（btrfs、/dev/loop", "デバイス番号 0:", "ファイル「" + btrfs.string() + "」を読む"}},
      {"erofs from its image", "mkfs.erofs", erofsMounted, "", mnt, {"（erofs、", erofs.string()}},
      // The loop device names its file whole, and the refusal writes out the line end in it.
      {"an image whose name holds a line end",
       "",
       "cp " + image.string() + " '" + (dir_ / "evil\nname.img").string() + "' && mount -o loop '" +
           (dir_ / "evil\nname.img").string() + "' " + mnt.string() + " &&",
       "",
       mnt,
       {"ファイル「" + (dir_ / "evil\\x0aname.img").string() + "」を読む"}},
      {"FUSE, mounted by root with suid and dev",
       "fuse2fs",
       "fuse2fs -o ro,suid,dev,allow_other " + image.string() + " " + mnt.string() + " >/dev/null 2>&1 &&",
       "umount " + mnt.string(),
       mnt,
       {"FUSE"}},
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
  if (!missing.empty()) ORLIQUE_CANNOT_SET_UP("not tried here: " + missing);
}

// The kernel escapes only the blank, tab, newline and backslash of a mount point. Where disks are
// mounted at /media/<user>/<label>, a label their owner sets names the folder, and it may hold a
// vertical tab, a form feed or a carriage return: read on any white space, such a name would make
// up fields of its own, "-" the separator and the word after it the file system's type. The mount
// is still the image it is, and root's link on it is still not followed.
TEST_F(DoubtedMountTest, AMountPointsNameCannotPassForAnotherFileSystem) {
  if (!haveCommands("mkfs.ext4 losetup")) ORLIQUE_CANNOT_SET_UP("no mkfs.ext4 or losetup");
  struct {
    const char* label;
    const char* shown;  // as the refusal writes it out
  } labels[] = {{"\vY\v-\vtmpfs", "\\x0bY\\x0b-\\x0btmpfs"},
                {"\fY\f-\framfs", "\\x0cY\\x0c-\\x0cramfs"},
                {"\rY\r-\rtmpfs", "\\x0dY\\x0d-\\x0dtmpfs"},
                {"plain", "plain"}};
  int number = 0;
  for (const auto& label : labels) {
    // An image of its own for each run: a run's mounts go with its namespace a little later.
    const fs::path image = imageWithLinkToSecret("ln", "disk" + std::to_string(number++) + ".img");
    const fs::path folder = dir_ / "media" / "alice" / label.label;
    fs::create_directories(folder);
    const ProgramRun run =
        permora("'" + (folder / "ln" / "ssl").string() + "'",
                "mount -o loop,nosuid,nodev,ro " + image.string() + " '" + folder.string() + "' &&");
    const std::string shownFolder = (dir_ / "media" / "alice").string() + "/" + label.shown;
    expectRefused(run,
                  {"「" + shownFolder + "/ln」", "「" + shownFolder + "」にマウント", "（ext4、/dev/loop",
                   "nosuid でマウント", "nodev でマウント", "ファイル「" + image.string() + "」を読む"},
                  label.shown);
  }
  expectSecretUnchanged();
}

// A mount the table does not list cannot be judged. Root's own FUSE mount, its program stopped: the
// walk waits inside it while the mount is detached (as a user detaches hers with fusermount -uz),
// and a link it finds there once the program goes on lies on a mount no table lists.
TEST_F(DoubtedMountTest, AMountDetachedWhileTheWalkWaitsInsideItIsDoubted) {
  if (!haveCommands("mkfs.ext4 fuse2fs mountpoint") || !fuseConnectionsCanBeShown())
    ORLIQUE_CANNOT_SET_UP("no fuse2fs, or the kernel shows no FUSE connections (fusectl)");
  const fs::path image = imageWithLinkToSecret("ln"), mnt = dir_ / "mnt";
  fs::create_directory(mnt);
  const std::string before =
      stoppedFuse("fuse2fs -f -o ro,allow_other " + image.string() + " " + mnt.string(), mnt,
                  "umount -l " + mnt.string());
  expectRefused(permora((mnt / "ln" / "ssl").string(), before, kStoppedFuseEnded),
                {"「" + (mnt / "ln").string() + "」", "マウント表で見つからないファイルシステム"},
                "detached");
  expectSecretUnchanged();
}

// A user's FUSE mount is answered by her program, which may stop answering and keep the walk
// waiting for as long as she likes. The walk does not step onto it, and tells that from the mount
// table, without a call into it.
TEST_F(DoubtedMountTest, AUsersFuseMountIsRefusedWithoutACallIntoIt) {
  if (!haveCommands("mkfs.ext4 fuse2fs fusermount setpriv mountpoint") || !fuseConnectionsCanBeShown())
    ORLIQUE_CANNOT_SET_UP("no fuse2fs, fusermount or setpriv, or the kernel shows no FUSE connections (fusectl)");
  const OtherUser user = freshUser(54810);
  const fs::path source = dir_ / "source", image = dir_ / "disk.img", mnt = dir_ / "usermnt";
  fs::create_directories(source / "sub");
  ASSERT_TRUE(makeImage(source, image));
  fs::create_directory(mnt);
  for (const fs::path& p : {mnt, image}) ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
  // Kept no longer than asked for, what the kernel knows of the files there is out of date at once:
  // any look at them is a call into the program.
  const std::string before =
      fuseForUser(user) + stoppedFuse(asUserCommand(user) + "fuse2fs -f -o ro,allow_other,attr_timeout=0 " +
                                          image.string() + " " + mnt.string(),
                                      mnt, "touch " + (dir_ / "called").string());
  for (const fs::path& named : {mnt / "sub", mnt}) {
    fs::remove(dir_ / "called");
    expectRefused(permora(named.string(), before, kStoppedFuseEnded),
                  {"「" + mnt.string() + "」にマウント", "FUSE", "user_id=" + std::to_string(user.uid),
                   "nosuid でマウント"},
                  named.string());
    EXPECT_FALSE(fs::exists(dir_ / "called")) << named << ": the walk called into the user's mount";
    EXPECT_EQ(aclText(source / "sub", ACL_TYPE_DEFAULT), "");
  }

  // Nor is it asked where an fstab line's ways through it lead: they are hers to turn, and through
  // a device file of hers there the line lets users mount any device, the one that holds root's
  // link here too.
  const fs::path disk = dir_ / "disk", vd = dir_ / "vd";
  fs::create_directories(disk);
  fs::create_directory(vd);
  fs::create_directory_symlink(secret_, disk / "ln");
  std::ofstream(dir_ / "fstab") << (mnt / "sub" / "disk").string() << " " << (mnt / "sub" / "vdas").string()
                                << " ext4 users 0 0\n";
  fs::remove(dir_ / "called");
  expectRefused(permora((vd / "ln" / "ssl").string(),
                        before + "mount --bind " + disk.string() + " " + vd.string() + " && mount --bind " +
                            (dir_ / "fstab").string() + " /etc/fstab &&",
                        kStoppedFuseEnded),
                {"オプション users）", "デバイス「" + (mnt / "sub" / "disk").string() + "」の行き先"}, "fstab");
  EXPECT_FALSE(fs::exists(dir_ / "called")) << "the ways of the fstab line were asked of the user's mount";
  expectSecretUnchanged();
}

// A disk service mounts an image a user keeps on her own FUSE mount as root's loop device, nosuid
// and nodev. Reading that device is reading her file: her program answers, and may stop answering.
// Whether it carries the label or identifier of an fstab line is not asked of it (it is doubted for
// the file it reads all the same), so the walk makes no call into her mount, and is still refused.
TEST_F(DoubtedMountTest, AnImageOnAUsersFuseMountIsNotReadForItsLabel) {
  if (!haveCommands("mkfs.ext4 fuse2fs fusermount setpriv mountpoint") || !fuseConnectionsCanBeShown())
    ORLIQUE_CANNOT_SET_UP(
        "no fuse2fs, fusermount or setpriv, or the kernel shows no FUSE connections (fusectl)");
  const OtherUser user = freshUser(54830);
  const fs::path outer = dir_ / "outer", outerImage = dir_ / "outer.img", userMnt = dir_ / "usermnt",
                 media = dir_ / "media", image = userMnt / "disk.img";
  fs::create_directories(outer);
  fs::copy_file(imageWithLinkToSecret("ln"), outer / "disk.img");
  ASSERT_TRUE(makeImage(outer, outerImage, "8M"));
  for (const fs::path& p : {userMnt, media}) fs::create_directory(p);
  for (const fs::path& p : {userMnt, outerImage}) ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
  std::ofstream(dir_ / "fstab")
      << "UUID=6d1bb5f4-0f1a-4c5e-9a53-4a3c8e0b7d21 /nowhere ext4 users,noauto 0 0\n";
  // What the walk looks at on the image is read before her program stops, and kept. The mount names
  // its kind, so that mount(8) reads no more of the device than the file system needs.
  const std::string before = fuseForUser(user) + "mount --bind " + (dir_ / "fstab").string() +
                             " /etc/fstab && " +
                             stoppedFuse(asUserCommand(user) + "fuse2fs -f -o ro,allow_other " +
                                             outerImage.string() + " " + userMnt.string(),
                                         userMnt, "touch " + (dir_ / "called").string(),
                                         "mount -t ext4 -o loop,ro,nosuid,nodev " + image.string() + " " +
                                             media.string() + " && ls -l " + media.string() + " >/dev/null");
  expectRefused(
      permora((media / "ln" / "ssl").string(), before,
              std::string(kStoppedFuseEnded) + "; umount " + media.string()),
      {"「" + (media / "ln").string() + "」", "nosuid でマウント", "ファイル「" + image.string() + "」を読む",
       "デバイス「UUID=6d1bb5f4-0f1a-4c5e-9a53-4a3c8e0b7d21」のマウントかどうか確かめられない"},
      "an image on a user's FUSE mount");
  EXPECT_FALSE(fs::exists(dir_ / "called")) << "the label probe called into the user's mount";
  expectSecretUnchanged();
}

// An exFAT card keeps no owners or permissions: every folder shows the ones its mount options give,
// here open to everyone. Refused there, the administrator is told so, not to open inner folders
// first or to change a permission the file system cannot keep.
TEST_F(DoubtedMountTest, AFileSystemThatKeepsNoOwnersIsToldAsSuch) {
  if (!haveCommands("mkfs.exfat mount.exfat-fuse losetup"))
    ORLIQUE_CANNOT_SET_UP("no mkfs.exfat, exfat-fuse or losetup");
  const fs::path image = dir_ / "card.img", mnt = dir_ / "card";
  fs::create_directory(mnt);
  ASSERT_EQ(
      std::system(
          ("truncate -s 8M " + image.string() + " && mkfs.exfat " + image.string() + " >/dev/null").c_str()),
      0);
  const std::string before = "dev=$(losetup -f --show " + image.string() + ") && mount.exfat-fuse $dev " +
                             mnt.string() +
                             " >/dev/null 2>&1; mounted=$?; losetup -d $dev; [ $mounted = 0 ] && mkdir -p " +
                             (mnt / "DCIM" / "sub").string() + " &&";
  const ProgramRun run = permora((mnt / "DCIM" / "sub").string(), before, "umount " + mnt.string());
  expectRefused(run,
                {"「" + (mnt / "DCIM").string() + "」", "exfat", "持ち主もアクセス権も記録しない",
                 "マウントのオプション"},
                "exFAT");
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("内側から順に")));
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("書き込み権を見直す")));

  // The card's root itself is reached, but no access list can be written there.
  const ProgramRun root = permora(mnt.string(), before, "umount " + mnt.string());
  EXPECT_EQ(root.exitCode, 255) << root.output;
  EXPECT_THAT(
      reasonAfter(root.output, errorLine("SetFileSecurity", EOPNOTSUPP)),
      ::testing::AllOf(HasSubstr("「" + mnt.string() + "」"), HasSubstr("exfat"),
                       HasSubstr("持ち主もアクセス権も記録しない"), HasSubstr("マウントのオプション")));
}

// A mount the walk enters that no table lists (detached, or never attached anywhere) may be a
// user's program as much as anything else: it is refused before anything is asked of it. Here the
// walk starts in a copy of a folder with a mount inside it that is attached nowhere, and so is the
// mount inside it.
TEST(DetachedMountTest, AMountTheWalkEntersThatNoTableListsIsRefused) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("mounting needs root");
  testsupport::TempDir dir;
  const fs::path outside = dir / "outside", inside = outside / "inside", output = dir / "output";
  fs::create_directory(outside);
  // In a process of its own, in a mount namespace of its own, which goes with it.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("outside", outside.c_str(), "tmpfs", 0, nullptr) != 0 || ::mkdir(inside.c_str(), 0755) != 0 ||
        ::mount("inside", inside.c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mkdir((inside / "sub").c_str(), 0755) != 0)
      ::_exit(2);
    const int copy =
        ::open_tree(AT_FDCWD, outside.c_str(), OPEN_TREE_CLONE | AT_RECURSIVE | OPEN_TREE_CLOEXEC);
    if (copy < 0) ::_exit(3);
    std::ostringstream out;
    const bool granted = permora::GrantEveryoneAccessBelow("/proc/self/fd/" + std::to_string(copy),
                                                           "/inside/sub", permora::kFullAccess, out);
    std::ofstream(output) << out.str();
    ::_exit(granted ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) ORLIQUE_CANNOT_SET_UP("no mount namespace of its own for the test");
  if (WEXITSTATUS(status) == 3) ORLIQUE_CANNOT_SET_UP("no copy of a mount tree (open_tree)");
  std::ifstream in(output);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(WEXITSTATUS(status), 0) << "granted inside a mount no table lists\n" << said;
  EXPECT_THAT(
      reasonAfter(said, errorLine("GetFileSecurity", ELOOP)),
      ::testing::AllOf(HasSubstr("「/inside」"), HasSubstr("マウント表で見つからないファイルシステム")));
}

// A device mapper's device over a loop device reads a file as much as the loop device does.
TEST_F(DoubtedMountTest, ADeviceBuiltOnALoopDeviceIsDoubted) {
  // The one limit of a machine a test skips for, on the CI too: a kernel without a device mapper.
  if (::access("/dev/mapper/control", F_OK) != 0) GTEST_SKIP() << "this kernel has no device mapper";
  if (!haveCommands("dmsetup losetup mkfs.ext4")) ORLIQUE_CANNOT_SET_UP("no dmsetup, losetup or mkfs.ext4");
  const fs::path image = imageWithLinkToSecret("www"), mnt = dir_ / "mnt";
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
