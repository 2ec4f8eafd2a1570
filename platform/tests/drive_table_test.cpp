#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <tuple>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::DriveInfo;
using platform::DriveKind;
using platform::DriveTable;

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(DriveTableParse, ReadsKindsRootsAndDevices) {
  testsupport::TempDir dir;
  writeFile(dir / "disc.img", "x");
  std::filesystem::create_directories(dir / "mnt");
  const auto table = DriveTable::parse(
      "Q=cdrom:" + (dir / "disc.img").string() + ";e=Removable:/media/card ;" +
      " Z = remote:/mnt/maps;R=cdrom:" + (dir / "mnt").string() + ";S=cdrom:/media/cd|/dev/sr1;C=fixed:/;");
  ASSERT_EQ(table.drives().size(), 6u);

  const auto q = table.find('q');
  ASSERT_TRUE(q);
  EXPECT_EQ(q->kind, DriveKind::CdRom);
  EXPECT_EQ(q->device, dir / "disc.img");  // a file on a CD-ROM letter is a raw image
  EXPECT_TRUE(q->root.empty());

  const auto r = table.find('R');
  EXPECT_EQ(r->root, dir / "mnt");  // a folder is the mounted root
  EXPECT_TRUE(r->device.empty());

  const auto s = table.find('S');
  EXPECT_EQ(s->root, "/media/cd");
  EXPECT_EQ(s->device, "/dev/sr1");

  EXPECT_EQ(table.find('E')->kind, DriveKind::Removable);
  EXPECT_EQ(table.find('E')->root, "/media/card");
  EXPECT_EQ(table.find('Z')->kind, DriveKind::Remote);
  EXPECT_EQ(table.find('C')->kind, DriveKind::Fixed);
  EXPECT_FALSE(table.find('F'));

  // Sorted by letter; the mask has one bit per letter.
  EXPECT_EQ(table.drives().front().letter, 'C');
  EXPECT_EQ(table.drives().back().letter, 'Z');
  EXPECT_EQ(table.letterMask(), (1u << 2) | (1u << 4) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 25));
}

TEST(DriveTableParse, EmptyTextGivesNoDrives) {
  EXPECT_TRUE(DriveTable::parse("").drives().empty());
  EXPECT_TRUE(DriveTable::parse(" ; ;").drives().empty());
  EXPECT_EQ(DriveTable::parse("").letterMask(), 0u);
}

TEST(DriveTableParse, RefusesMalformedText) {
  for (const char* text : {
           "Q",                          // no '='
           "Q=cdrom",                    // no kind separator
           "Q=floppy:/x",                // unknown kind
           "QQ=cdrom:/x",                // two-letter drive
           "1=cdrom:/x",                 // not a letter
           "=cdrom:/x",                  // no letter
           "Q=cdrom:",                   // no path
           "Q=cdrom:relative/disc.img",  // relative path
           "Q=cdrom:/a|",                // empty device
           "Q=cdrom:/a|/b|/c",           // more than root and device
           "Q=cdrom:/a;q=remote:/b",     // letter twice (either case)
       }) {
    EXPECT_THROW(DriveTable::parse(text), std::invalid_argument) << text;
  }
}

TEST(DriveTable, ConstructorRefusesBadLetters) {
  EXPECT_THROW(DriveTable({DriveInfo{'1', DriveKind::Fixed, "/", {}}}), std::invalid_argument);
  EXPECT_THROW(
      DriveTable({DriveInfo{'D', DriveKind::Fixed, "/", {}}, DriveInfo{'d', DriveKind::Fixed, "/", {}}}),
      std::invalid_argument);
}

TEST(DriveTable, EnvironmentAndCurrentTable) {
  testsupport::ScopedEnv env("ORLIQUE_DRIVES", "K=removable:/media/k");
  const auto fromEnv = DriveTable::fromEnvironment();
  ASSERT_TRUE(fromEnv.find('K'));
  EXPECT_EQ(fromEnv.drives().size(), 1u);  // named drives are the whole table: no home folder

  platform::reloadDrives();
  EXPECT_EQ(platform::currentDrives().find('k')->root, "/media/k");

  platform::setCurrentDrives(DriveTable::parse("M=remote:/net/m"));
  EXPECT_FALSE(platform::currentDrives().find('K'));
  EXPECT_TRUE(platform::currentDrives().find('M'));
  platform::reloadDrives();
  EXPECT_TRUE(platform::currentDrives().find('K'));
}

TEST(DriveTable, LocateFindsTheInnermostRootHoldingAPath) {
  const auto table =
      DriveTable::parse("C=fixed:/home/u;D=fixed:/;E=removable:/media/card;Q=cdrom:/media/cd|/dev/sr0");
  struct Case {
    const char* path;
    char letter;
    const char* below;
  } cases[] = {
      {"/media/card/PALM/PROGRAMS", 'E', "PALM/PROGRAMS"},
      {"/media/card/", 'E', ""},
      {"/media/card/../cd/x", 'Q', "x"},
      {"/media/cardboard", 'D', "media/cardboard"},  // a name that only begins like the root
      {"/home/u", 'C', ""},
      {"/etc/hosts", 'D', "etc/hosts"},
  };
  for (const Case& c : cases) {
    const auto place = table.locate(c.path);
    ASSERT_TRUE(place) << c.path;
    EXPECT_EQ(place->letter, c.letter) << c.path;
    EXPECT_EQ(place->below, c.below) << c.path;
  }
  EXPECT_FALSE(DriveTable::parse("E=removable:/media/card").locate("/media/other"));
  // A raw medium has no root.
  EXPECT_FALSE(DriveTable({DriveInfo{'Q', DriveKind::CdRom, {}, "/dev/sr0"}}).locate("/dev/sr0"));
}

// A fixture host: one mounted DVD, one empty drive, an SD card in a reader, a USB disk that is
// not removable media, an NFS share, and the usual system mounts that get no letter. The user's
// home folder lies in the fixture; the user may write only the folders listed in writable_.
class DriveDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    sources_.mountInfo = dir_ / "mountinfo";
    sources_.sysBlock = dir_ / "sys/block";
    sources_.devices = dir_ / "dev";
    sources_.home = dir_ / "home";
    std::filesystem::create_directories(sources_.home);
    sources_.mayWrite = [this](const std::filesystem::path& folder) { return writable_.count(folder) > 0; };
    for (const char* name : {"sr0", "sr1", "sr10", "sdb1", "sdc1", "mmcblk0p1", "loop3"})
      writeFile(dir_ / "dev" / name, "");
    writeFile(dir_ / "sys/block/sdb/removable", "1\n");
    std::filesystem::create_directories(dir_ / "sys/block/sdb/sdb1");
    writeFile(dir_ / "sys/block/sdc/removable", "0\n");
    std::filesystem::create_directories(dir_ / "sys/block/sdc/sdc1");
    writeFile(dir_ / "sys/block/mmcblk0/removable", "1\n");
    std::filesystem::create_directories(dir_ / "sys/block/mmcblk0/mmcblk0p1");
  }

  std::string dev(const char* name) const { return (dir_ / "dev" / name).string(); }

  void writeMountInfo(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    writeFile(sources_.mountInfo, text);
  }

  testsupport::TempDir dir_;
  platform::DriveDetectionSources sources_;
  std::set<std::filesystem::path> writable_;
};

TEST_F(DriveDetection, AssignsLettersFromDInStableOrder) {
  writeMountInfo({
      "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw",
      "22 21 0:5 / /proc rw shared:2 - proc proc rw",
      "30 21 0:40 / /mnt/maps rw,relatime shared:10 - nfs4 server:/export/maps rw,vers=4.2",
      "31 21 8:17 / /media/user/CARD\\040ONE rw,nosuid shared:11 - vfat " + dev("sdb1") + " rw,fmask=0022",
      "32 21 8:33 / /media/user/BIGDISK rw shared:12 - exfat " + dev("sdc1") + " rw",
      "33 21 11:0 / /media/user/DVD ro shared:13 - udf " + dev("sr1") + " ro",
      "34 21 179:1 / /media/user/SD rw shared:14 - exfat " + dev("mmcblk0p1") + " rw",
      "35 21 0:41 / /mnt/ssh rw shared:15 - fuse.sshfs user@host:/ rw",
      "36 21 7:3 / /mnt/iso ro shared:16 - iso9660 " + dev("loop3") + " ro",
      "37 21 0:42 / /mnt/smb rw shared:17 - cifs //nas/share rw",
      "garbage line without the separator",
  });
  const auto table = DriveTable::detect(sources_);

  struct Expected {
    char letter;
    DriveKind kind;
    std::string root;
    std::string device;
  };
  const std::vector<Expected> expected = {
      {'C', DriveKind::Fixed, sources_.home.string(), ""},
      // CD/DVD drives first (mounted or not), by device: loop3, sr0, sr1, sr10.
      {'D', DriveKind::CdRom, "/mnt/iso", dev("loop3")},
      {'E', DriveKind::CdRom, "", dev("sr0")},
      {'F', DriveKind::CdRom, "/media/user/DVD", dev("sr1")},
      {'G', DriveKind::CdRom, "", dev("sr10")},
      // then network shares by mount point, then cards by device.
      {'H', DriveKind::Remote, "/mnt/maps", ""},
      {'I', DriveKind::Remote, "/mnt/smb", ""},
      {'J', DriveKind::Remote, "/mnt/ssh", ""},
      {'K', DriveKind::Removable, "/media/user/SD", dev("mmcblk0p1")},
      {'L', DriveKind::Removable, "/media/user/CARD ONE", dev("sdb1")},
  };
  ASSERT_EQ(table.drives().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& drive = table.drives()[i];
    EXPECT_EQ(drive.letter, expected[i].letter) << i;
    EXPECT_EQ(drive.kind, expected[i].kind) << drive.letter;
    EXPECT_EQ(drive.root.string(), expected[i].root) << drive.letter;
    EXPECT_EQ(drive.device.string(), expected[i].device) << drive.letter;
  }
}

TEST_F(DriveDetection, MissingSourcesLeaveTheHomeFolder) {
  sources_.mountInfo = dir_ / "absent";
  sources_.devices = dir_ / "absent-dev";
  const auto table = DriveTable::detect(sources_);
  ASSERT_EQ(table.drives().size(), 1u);
  EXPECT_EQ(table.find('C')->root, sources_.home);
  sources_.home = dir_ / "no-such-home";
  EXPECT_TRUE(DriveTable::detect(sources_).drives().empty());
}

TEST_F(DriveDetection, TheHomeFolderComesFromTheEnvironment) {
  sources_.home.clear();
  testsupport::ScopedEnv home("HOME", (dir_ / "home").string() + "/");
  const auto c = DriveTable::detect(sources_).find('C');
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, DriveKind::Fixed);
  EXPECT_EQ(c->root, dir_ / "home");
}

// Local disks the user may write are fixed drives, after the CD/DVD drives and before network
// shares and cards; a disk on removable media is a removable drive whatever its file system.
TEST_F(DriveDetection, LocalDisksTheUserMayWriteAreFixedDrives) {
  const auto mount = [&](const char* name) {
    std::filesystem::create_directories(dir_ / name);
    return (dir_ / name).string();
  };
  const std::string data = mount("data"), windows = mount("windows"), readOnly = mount("ro"),
                    stick = mount("stick"), share = mount("share");
  writeFile(dir_ / "hosts", "");  // a file mounted over a file, as containers do
  writable_ = {"/", data, windows, stick, sources_.home, dir_ / "hosts", dir_ / "gone"};
  writeMountInfo({
      "21 1 8:1 / / rw - ext4 /dev/sda1 rw",
      "22 21 8:2 / " + data + " rw - btrfs /dev/sda2 rw",
      "23 21 8:33 / " + windows + " rw - ntfs3 " + dev("sdc1") + " rw",
      "24 21 8:3 / " + readOnly + " ro - xfs /dev/sda3 ro",
      "25 21 8:17 / " + stick + " rw - ext4 " + dev("sdb1") + " rw",
      "26 21 0:40 / " + share + " rw - nfs4 server:/x rw",
      "27 21 8:4 / " + sources_.home.string() + " rw - ext4 /dev/sda4 rw",
      "28 21 8:1 /etc/hosts " + (dir_ / "hosts").string() + " rw - ext4 /dev/sda1 rw",
      "29 21 8:5 / " + (dir_ / "gone").string() + " rw - ext4 /dev/sda5 rw",
      "30 21 0:41 / " + mount("tmp") + " rw - tmpfs tmpfs rw",
  });
  std::filesystem::remove(dir_ / "dev/sr1");
  std::filesystem::remove(dir_ / "dev/sr10");
  const auto table = DriveTable::detect(sources_);
  std::vector<std::tuple<char, DriveKind, std::string>> found;
  for (const auto& drive : table.drives()) found.emplace_back(drive.letter, drive.kind, drive.root.string());
  const std::vector<std::tuple<char, DriveKind, std::string>> expected = {
      {'C', DriveKind::Fixed, sources_.home.string()},  // once, though it is a mount point too
      {'D', DriveKind::CdRom, ""},
      {'E', DriveKind::Fixed, "/"},
      {'F', DriveKind::Fixed, data},
      {'G', DriveKind::Fixed, windows},
      {'H', DriveKind::Remote, share},
      {'I', DriveKind::Removable, stick},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(DriveDetection, SameDiscMountedTwiceGetsOneLetterAndOvermountsHide) {
  writeMountInfo({
      "33 21 11:0 / /media/a ro - iso9660 " + dev("sr0") + " ro",
      "34 21 11:0 / /media/b ro - iso9660 " + dev("sr0") + " ro",
      "35 21 0:44 / /media/c rw - nfs server:/x rw",
      "36 35 0:45 / /media/c rw - tmpfs tmpfs rw",  // hides the share
  });
  std::filesystem::remove(dir_ / "dev/sr1");
  std::filesystem::remove(dir_ / "dev/sr10");
  const auto table = DriveTable::detect(sources_);
  ASSERT_EQ(table.drives().size(), 2u);
  EXPECT_EQ(table.find('D')->root, "/media/a");  // after the home folder
}

// The kernel escapes only the blank, tab, newline and backslash of a mount point: a card mounted
// at a folder named for its label may hold any other character, a vertical tab or a form feed too,
// and its line is still the card's. A line that does not read as the kernel writes it is no mount
// that can be told: it gets no letter, and is named on standard error once, however often the
// table is read again.
TEST_F(DriveDetection, ACardIsTheSameDriveWhateverItsMountPointHolds) {
  for (const char* name : {"sr0", "sr1", "sr10"}) std::filesystem::remove(dir_ / "dev" / name);
  for (const std::string& label :
       {std::string("\vY\v-\vtmpfs"), std::string("\fY\f-\framfs"), std::string("\rY\r-\rtmpfs"),
        std::string("A - B"), std::string("\\134"), std::string("-")}) {
    std::string escaped;  // as the kernel writes it
    for (char c : label) escaped += c == ' ' ? "\\040" : c == '\\' ? "\\134" : std::string(1, c);
    writeMountInfo({"31 21 8:17 / /media/user/" + escaped + " rw,nosuid shared:11 master:3 - vfat " +
                    dev("sdb1") + " rw,fmask=0022"});
    const auto table = DriveTable::detect(sources_);
    const auto card = table.find('D');
    ASSERT_TRUE(card) << label;
    EXPECT_EQ(card->kind, DriveKind::Removable) << label;
    EXPECT_EQ(card->root.string(), "/media/user/" + label) << label;
    EXPECT_EQ(card->device.string(), dev("sdb1")) << label;
  }

  const std::string unread[] = {
      "32 21 8:33 / /media/user/a\tb rw - exfat " + dev("sdc1") + " rw",  // a bare tab
      "33 21 8:33 / /media/user/a\\x rw - exfat " + dev("sdc1") + " rw",  // a backslash that starts no escape
      "34 21 179:1 / /media/user/SD rw - exfat " + dev("mmcblk0p1") + " rw extra",  // a field too many
  };
  writeMountInfo({unread[0], unread[1], unread[2]});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DriveTable::detect(sources_).drives().size(), 1u);  // the home folder alone
  EXPECT_EQ(DriveTable::detect(sources_).drives().size(), 1u);
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (const char* named :
       {"32 21 8:33 / /media/user/a\\x09b", "33 21 8:33 / /media/user/a\\x5cx", "rw extra"}) {
    const std::size_t first = said.find(named);
    EXPECT_NE(first, std::string::npos) << named << "\n" << said;
    EXPECT_EQ(said.find(named, first + 1), std::string::npos) << "named twice: " << named;
  }
}

TEST_F(DriveDetection, AFolderMountedAgainElsewhereGetsOneLetter) {
  // A bind mount shows the same folder of the same file system at a second place: one drive,
  // under the place it was mounted first. Another folder of that file system is another drive.
  const auto mount = [&](const char* name) {
    std::filesystem::create_directories(dir_ / name);
    writable_.insert(dir_ / name);
    return (dir_ / name).string();
  };
  const std::string data = mount("data"), again = mount("again"), part = mount("part");
  writeMountInfo({
      "22 21 8:2 / " + data + " rw - ext4 /dev/sda2 rw",
      "23 21 8:2 / " + again + " rw - ext4 /dev/sda2 rw",
      "24 21 8:2 /photos " + part + " rw - ext4 /dev/sda2 rw",
  });
  for (const char* name : {"sr0", "sr1", "sr10"}) std::filesystem::remove(dir_ / "dev" / name);
  const auto table = DriveTable::detect(sources_);
  std::vector<std::pair<char, std::string>> found;
  for (const auto& drive : table.drives()) found.emplace_back(drive.letter, drive.root.string());
  const std::vector<std::pair<char, std::string>> expected = {
      {'C', sources_.home.string()}, {'D', data}, {'E', part}};
  EXPECT_EQ(found, expected);
}

// A card is one drive, at the root of its file system where a user reaches it. Lines as the kernel
// writes them: a mount's parent is the mount it lies in, or the one it covers at the same place.
TEST_F(DriveDetection, EachCardIsListedOnceAtTheRootAUserReaches) {
  for (const char* name : {"sr1", "sr10"}) std::filesystem::remove(dir_ / "dev" / name);
  const std::string root = "21 1 8:1 / / rw - ext4 /dev/sda1 rw";
  const std::string card = " rw,nosuid - vfat " + dev("sdb1") + " rw",
                    sd = " rw - exfat " + dev("mmcblk0p1") + " rw",
                    disc = " ro - iso9660 " + dev("sr0") + " ro";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::pair<DriveKind, std::string>> drives;  // after the home folder
  } cases[] = {
      {"a folder of the card and of the disc bound elsewhere before their roots were mounted again",
       {root, "68 21 8:17 /DCIM /mnt/dcim" + card, "70 21 11:0 /maps /mnt/maps" + disc,
        "67 21 8:17 / /media/user/CARD" + card, "71 21 11:0 / /media/user/DVD" + disc},
       {{DriveKind::CdRom, "/media/user/DVD"}, {DriveKind::Removable, "/media/user/CARD"}}},
      {"a folder of the card and of the disc bound elsewhere, their roots unmounted",
       {root, "68 21 8:17 /DCIM /mnt/dcim" + card, "70 21 11:0 /maps /mnt/maps" + disc},
       {{DriveKind::CdRom, ""}}},
      {"the folder the card is mounted in overmounted",
       {root, "31 21 8:17 / /media/user/CARD" + card, "40 21 0:44 / /media/user rw - tmpfs tmpfs rw"},
       {{DriveKind::CdRom, ""}}},
      {"the card mounted at a second place, then the first overmounted",
       {root, "31 21 8:17 / /media/user/CARD" + card, "32 21 8:17 / /mnt/card" + card,
        "40 21 0:44 / /media/user rw - tmpfs tmpfs rw"},
       {{DriveKind::CdRom, ""}, {DriveKind::Removable, "/mnt/card"}}},
      {"another card mounted over the card, and a share over the folder of a share",
       {root, "31 21 8:17 / /media/user/CARD" + card, "32 31 179:1 / /media/user/CARD" + sd,
        "33 21 0:45 / /net/a rw - nfs4 s:/a rw", "34 21 0:46 / /net rw - nfs4 s:/ rw"},
       {{DriveKind::CdRom, ""}, {DriveKind::Remote, "/net"}, {DriveKind::Removable, "/media/user/CARD"}}},
      {"a folder mounted inside the card, which stays reachable",
       {root, "31 21 8:17 / /media/user/CARD" + card, "35 31 0:47 / /media/user/CARD/tmp rw - tmpfs tmpfs rw",
        "36 21 0:48 / /media/user/CARDS rw - tmpfs tmpfs rw"},
       {{DriveKind::CdRom, ""}, {DriveKind::Removable, "/media/user/CARD"}}},
  };
  for (const Case& c : cases) {
    writeMountInfo(c.lines);
    const auto table = DriveTable::detect(sources_);
    std::vector<std::pair<DriveKind, std::string>> found;
    for (const auto& drive : table.drives())
      if (drive.letter != 'C') found.emplace_back(drive.kind, drive.root.string());
    EXPECT_EQ(found, c.drives) << c.what;
  }
}

}  // namespace
