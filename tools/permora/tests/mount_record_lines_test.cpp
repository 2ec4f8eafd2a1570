// /etc/fstab read as mount(8) reads it: libmount itself (through findmnt) reads the same text, and
// every line it takes reads the same here, and no other.
#include "mount_record_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

using Fields = std::tuple<std::string, std::string, std::string, std::string>;

// A field as findmnt's raw output writes it, every byte it will not show as \xNN.
std::string shownUndone(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.compare(i, 2, "\\x") == 0 && i + 4 <= field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// The lines libmount takes from the fstab at `path`: source, mount point, kind and options.
bool readByLibmount(const std::string& path, std::vector<Fields>& lines) {
  std::FILE* pipe =
      ::popen(("findmnt --fstab -F '" + path + "' --raw -n -o SOURCE,TARGET,FSTYPE,OPTIONS 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    if (line.ends_with('\n')) line.pop_back();
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t blank = line.find(' ', start);
      fields.push_back(shownUndone(line.substr(start, blank - start)));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    fields.resize(4);
    lines.emplace_back(fields[0], fields[1], fields[2], fields[3]);
  }
  return ::pclose(pipe) == 0;
}

TEST(MountRecordLines, FstabReadsAsMountReadsIt) {
  using namespace std::string_literals;
  const std::string text =
      "# the machine's disks\n"
      "  \t# an indented comment\n"
      "\n"
      "\t\n"
      "\r\n"
      // A vertical tab, a form feed and a carriage return are part of a name.
      "/dev/a /x\vy ext4 users,suid,dev 0 0\n"
      "/dev/b /p\fq ext4 users\n"
      "/dev/c /r\rs ext4 users 0 0\r\n"
      "/dev/d /d ext4 users\v\n"
      " /dev/e\t\t/e  ext4   a,b  +1   -2  more\n"
      "/dev/w /w ext4\n"
      "\v/dev/f /f ext4 users\n"
      // Escapes in every field, a value beyond a byte and the byte 0 among them.
      "LABEL=\"my\\040label\" /h\\011t ext4 users\n"
      "/dev/i /i\\777x\\000y ext4 us\\145rs\n"
      "/dev/j /j\\x41\\04\\\\ ext\\0644 users\\054nouser 007 08\n"
      "/dev/k /k \\000 users 99999999999999999999\n"
      // Lines mount(8) passes over: a fifth or sixth field that is no number, too few fields, a byte
      // 0 before the line's end, a line end after two carriage returns.
      "/dev/l /l ext4 users #comment\n"
      "/dev/m /m ext4 users 1a\n"
      "/dev/n /n ext4 users 0 0x\n"
      "/dev/n2 /n2 ext4 users -\n"
      "/dev/n3 /n3 ext4 users 0 +\n"
      "/dev/o /o ext4 users 0 \\060\n"
      "/dev/p /p\n"
      "/dev/q /q\r\n"
      "/dev/r\0zz /r ext4 users\n"s
      "/dev/r2 /r2 ext4 users\0tail\n"s
      "/dev/s /s ext4 users 0 1\r\r\n"
      "/dev/t /t ext4 users\r\r\n"
      "/dev/u /u ext4 users 0 0\v\n"
      // The last line, without a line end, ends at its byte 0.
      "/dev/v /v ext4 users\0tail"s;
  testsupport::TempDir dir;
  const std::string path = (dir / "fstab").string();
  std::ofstream(path, std::ios::binary) << text;
  std::vector<Fields> byLibmount;
  if (!readByLibmount(path, byLibmount)) ORLIQUE_CANNOT_SET_UP("no findmnt to read fstab as libmount does");

  std::vector<Fields> here;
  for (const permora::FstabLine& line : permora::fstabLines(text))
    here.emplace_back(line.source, line.target, line.type, line.options);
  EXPECT_EQ(here, byLibmount);
  // And what they agree on is what the lines say.
  ASSERT_EQ(here.size(), 13u);
  EXPECT_EQ(here[0], Fields("/dev/a", "/x\vy", "ext4", "users,suid,dev"));
  EXPECT_EQ(here[2], Fields("/dev/c", "/r\rs", "ext4", "users"));
  EXPECT_EQ(here[5], Fields("/dev/w", "/w", "ext4", ""));
  EXPECT_EQ(here[8], Fields("/dev/i", "/i\xffx", "ext4", "users"));
  EXPECT_EQ(here[9], Fields("/dev/j", "/j\\x41\\04\\\\", "ext44", "users,nouser"));
  EXPECT_EQ(here[11], Fields("/dev/t", "/t", "ext4", "users\r"));
  EXPECT_EQ(here[12], Fields("/dev/v", "/v", "ext4", "users"));
}

// The fifth and sixth fields are numbers as strtol reads them: blanks and tabs apart, then any
// white space (a vertical tab, a form feed, a carriage return, and across a blank into the next
// field), a sign and digits, ended by a blank, a tab or the line's end. A number too big for a long
// ends the line or the line is passed over. mount(8) takes every line libmount takes, and no other.
TEST(MountRecordLines, NumberFieldsReadAsMountReadsThem) {
  const std::string text =
      "/dev/vt /vt ext4 users \v0 0\n"
      "/dev/ff /ff ext4 users \f0 0\n"
      "/dev/cr /cr ext4 users \r0 0\n"
      "/dev/vt6 /vt6 ext4 users 0 \v0\n"
      "/dev/signs /signs ext4 users \v\v+1 \f\r-2\n"
      "/dev/tab /tab ext4 users 0\t\v1\n"
      "/dev/across /across ext4 users \v 5 7\n"
      "/dev/across6 /across6 ext4 users 0 \v \v 3\n"
      "/dev/lone /lone ext4 users \v 3\n"
      "/dev/cr-end /cr-end ext4 users 0 \r\n"
      "/dev/long /long ext4 users 9223372036854775807 -9223372036854775808 x\n"
      "/dev/huge-last /huge-last ext4 users 0 99999999999999999999\n"
      "/dev/empty /empty ext4 users\n"
      // Passed over: white space alone, a sign apart from its digits, white space after the digits,
      // a comment where a number stands, a number too big for a long with more after it.
      "/dev/no-vt /no-vt ext4 users \v\n"
      "/dev/no-vt6 /no-vt6 ext4 users 0 \v\n"
      "/dev/no-sign /no-sign ext4 users +\v1 0\n"
      "/dev/no-after /no-after ext4 users 0\v 0\n"
      "/dev/no-after6 /no-after6 ext4 users 0 0\v\n"
      "/dev/no-comment /no-comment ext4 users \v #1\n"
      "/dev/no-hex /no-hex ext4 users 0x1 0\n"
      "/dev/no-huge /no-huge ext4 users 9223372036854775808 0\n"
      "/dev/no-huge-neg /no-huge-neg ext4 users -9223372036854775809 0\n"
      "/dev/no-huge-blank /no-huge-blank ext4 users 99999999999999999999 \n"
      "/dev/no-huge6 /no-huge6 ext4 users 0 99999999999999999999 x\n"
      "/dev/no-nbsp /no-nbsp ext4 users \xa0"
      "0 0\n";
  testsupport::TempDir dir;
  const std::string path = (dir / "fstab").string();
  std::ofstream(path, std::ios::binary) << text;
  std::vector<Fields> byLibmount;
  if (!readByLibmount(path, byLibmount)) ORLIQUE_CANNOT_SET_UP("no findmnt to read fstab as libmount does");

  std::vector<std::string> taken, takenByLibmount;
  for (const permora::FstabLine& line : permora::fstabLines(text)) taken.push_back(line.source);
  for (const Fields& line : byLibmount) takenByLibmount.push_back(std::get<0>(line));
  EXPECT_EQ(taken, takenByLibmount);
  EXPECT_EQ(taken, (std::vector<std::string>{"/dev/vt", "/dev/ff", "/dev/cr", "/dev/vt6", "/dev/signs",
                                             "/dev/tab", "/dev/across", "/dev/across6", "/dev/lone",
                                             "/dev/cr-end", "/dev/long", "/dev/huge-last", "/dev/empty"}));
}

// mount(8)'s record of users' mounts: KEY=value fields apart by blanks and tabs alone, escapes undone.
TEST(MountRecordLines, UtabFieldsAreApartByBlanksAndTabsAlone) {
  const std::vector<permora::UtabEntry> entries = permora::utabEntries(
      "ID=41 SRC=/dev/sdb1 TARGET=/media/a\\040b\vc ROOT=/ OPTS=uhelper=udisks2,user=alice ATTRS=x\n"
      "\n"
      "SRC=/dev/sdc\tTARGET=/mnt/c\fd OPTS=user=bob\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "41");
  EXPECT_EQ(entries[0].source, "/dev/sdb1");
  EXPECT_EQ(entries[0].target, "/media/a b\vc");
  EXPECT_EQ(entries[0].options, "uhelper=udisks2,user=alice");
  EXPECT_EQ(entries[1].id, "");
  EXPECT_EQ(entries[1].target, "/mnt/c\fd");
  EXPECT_EQ(entries[1].options, "user=bob");
}

}  // namespace
