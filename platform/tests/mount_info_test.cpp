#include "platform/mount_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/support/temp_dir.h"

namespace {

using platform::MountInfoEntry;
using platform::MountLookup;
using platform::MountTable;
using platform::parseMountInfoLine;

// Lines as the kernel writes them: names hold every character but the four it escapes, so a
// vertical tab, a form feed, a carriage return or a "-" between them is part of the name.
TEST(MountInfoLine, ReadsTheFieldsAsTheKernelWritesThem) {
  struct Case {
    const char* line;
    const char* mountPoint;
    const char* type;
    const char* source;
    const char* superOptions;
  } cases[] = {
      {"31 21 7:0 / /media/alice/\vY\v-\vtmpfs ro,nosuid,nodev shared:11 - ext4 /dev/loop0 ro",
       "/media/alice/\vY\v-\vtmpfs", "ext4", "/dev/loop0", "ro"},
      {"31 21 7:0 / /media/alice/\fY\f-\framfs rw - ext4 /dev/loop0 rw", "/media/alice/\fY\f-\framfs", "ext4",
       "/dev/loop0", "rw"},
      {"31 21 7:0 / /media/alice/\rY\r-\rtmpfs rw - ext4 /dev/loop0 rw", "/media/alice/\rY\r-\rtmpfs", "ext4",
       "/dev/loop0", "rw"},
      {"31 21 8:17 / /media/a\\040-\\040b rw shared:1 master:2 propagate_from:3 unbindable - vfat /dev/sdb1 "
       "rw,fmask=0022",
       "/media/a - b", "vfat", "/dev/sdb1", "rw,fmask=0022"},
      {"31 21 8:17 / /a\\011b\\012c\\134d rw - ext4 /dev/s\\040d rw", "/a\tb\nc\\d", "ext4", "/dev/s d",
       "rw"},
      {"31 21 8:17 / /- rw - - - -", "/-", "-", "-", "-"},
      // An empty source is an empty field: the super options stay where they are.
      {"40 21 0:50 / /mnt rw -  tmpfs  rw,size=4k", nullptr, nullptr, nullptr, nullptr},
      {"40 21 0:50 / /mnt rw - tmpfs  rw,size=4k", "/mnt", "tmpfs", "", "rw,size=4k"},
      // An escaped comma in an option's value stays escaped: no value makes up an option.
      {"41 21 0:51 / /net rw - cifs //nas/x rw,username=a\\054user_id=0", "/net", "cifs", "//nas/x",
       "rw,username=a\\054user_id=0"},
  };
  for (const Case& c : cases) {
    MountInfoEntry entry;
    const bool read = parseMountInfoLine(c.line, entry);
    ASSERT_EQ(read, c.mountPoint != nullptr) << c.line;
    if (!read) continue;
    EXPECT_EQ(entry.mountPoint, c.mountPoint) << c.line;
    EXPECT_EQ(entry.fsType, c.type) << c.line;
    EXPECT_EQ(entry.source, c.source) << c.line;
    EXPECT_EQ(entry.superOptions, c.superOptions) << c.line;
  }

  MountInfoEntry entry;
  ASSERT_TRUE(
      parseMountInfoLine("123 45 0:42 /sub/dir /mnt/x rw,nosuid,relatime - btrfs /dev/loop4 rw,ssd", entry));
  EXPECT_EQ(entry.id, 123u);
  EXPECT_EQ(entry.parentId, 45u);
  EXPECT_EQ(entry.deviceNumber, "0:42");
  EXPECT_EQ(entry.fsRoot, "/sub/dir");
  EXPECT_EQ(entry.mountOptions, "rw,nosuid,relatime");
}

TEST(MountInfoLine, ALineTheKernelWouldNotWriteIsNotRead) {
  for (const char* line : {
           "",
           "31 21 7:0 / /mnt rw ext4 /dev/loop0 rw",             // no separator
           "31 21 7:0 / /mnt rw - ext4 /dev/loop0",              // no super options
           "31 21 7:0 / /mnt rw - ext4 /dev/loop0 rw extra",     // a field too many
           "31 21 7:0 / /mnt\tx rw - ext4 /dev/loop0 rw",        // a bare tab
           "31 21 7:0 / /mnt\\x rw - ext4 /dev/loop0 rw",        // a backslash that starts no escape
           "31 21 7:0 / /mnt\\04 rw - ext4 /dev/loop0 rw",       // an escape cut short
           "31 21 7:0 / /mnt\\777 rw - ext4 /dev/loop0 rw",      // beyond a byte
           "31 21 7:0 / /mnt\\000 rw - ext4 /dev/loop0 rw",      // the byte no name holds
           "31 21 7:0 / /mnt rw - ext4 /dev/loop\\9 rw",         // in the source
           "31 21 7:0 / mnt rw - ext4 /dev/loop0 rw",            // a relative mount point
           "31 21 7:0 / /mnt rw  - ext4 /dev/loop0 rw",          // an empty optional field
           "31 21 7:0 / /mnt  rw - ext4 /dev/loop0 rw",          // an empty field among the fixed ones
           "31 21 7:0  /mnt rw - ext4 /dev/loop0 rw",            // an empty root
           "x1 21 7:0 / /mnt rw - ext4 /dev/loop0 rw",           // an id that is no number
           "31 21 7-0 / /mnt rw - ext4 /dev/loop0 rw",           // no device number
           "99999999999999999999 21 7:0 / /mnt rw - ext4 a rw",  // an id beyond 64 bits
       }) {
    MountInfoEntry entry;
    EXPECT_FALSE(parseMountInfoLine(line, entry)) << line;
  }
}

// A mount is found by its id; a line the reader could not read may be the mount's (its id, or no
// id to tell), and then whether it is listed cannot be told.
TEST(MountTable, AMountInALineNotReadIsUnknown) {
  testsupport::TempDir dir;
  const auto tableOf = [&](const std::string& text) {
    std::ofstream(dir / "mountinfo") << text;
    return platform::readMountTable(dir / "mountinfo");
  };
  MountInfoEntry found;
  MountTable table = tableOf(
      "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "31 21 7:0 / /media/a\\x rw - ext4 /dev/loop0 rw\n"
      "32 21 7:1 / /media/b rw - ext4 /dev/loop1 rw\n");
  EXPECT_TRUE(table.read);
  ASSERT_EQ(table.unreadLines.size(), 1u);
  EXPECT_EQ(platform::lookUpMount(table, 32, found), MountLookup::kFound);
  EXPECT_EQ(found.mountPoint, "/media/b");
  EXPECT_EQ(platform::lookUpMount(table, 31, found), MountLookup::kUnknown);
  EXPECT_EQ(platform::lookUpMount(table, 33, found), MountLookup::kNotListed);

  table = tableOf("21 1 8:1 / / rw - ext4 /dev/sda1 rw\ngarbage\n");
  EXPECT_EQ(platform::lookUpMount(table, 21, found), MountLookup::kFound);
  EXPECT_EQ(platform::lookUpMount(table, 33, found), MountLookup::kUnknown);

  // A table that cannot be opened, or opened but not read to its end, lists nothing for sure.
  for (const std::filesystem::path& unreadable : {dir / "absent", dir.path()}) {
    table = platform::readMountTable(unreadable);
    EXPECT_FALSE(table.read) << unreadable;
    EXPECT_EQ(platform::lookUpMount(table, 21, found), MountLookup::kUnknown) << unreadable;
  }
}

}  // namespace
