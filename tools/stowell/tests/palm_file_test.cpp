#include "palm_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/system_error.h"
#include "testing/support/temp_dir.h"

namespace {

// A database header: 32-byte name, attributes ... type at 60, creator at 64.
std::string header(const std::string& type, const std::string& creator, std::size_t size = 78) {
  std::string bytes(size, '\0');
  bytes.replace(0, 8, "TestApp\0", 8);
  if (size >= 64) bytes.replace(60, 4, type);
  if (size >= 68) bytes.replace(64, creator.size(), creator);
  return bytes;
}

// Only the file name's own extension counts: not one earlier in the name or in a folder's name.
TEST(PalmFile, NamesAreTestedByTheirOwnExtension) {
  EXPECT_TRUE(stowell::isPalmFileName("C:/x/Game.PRC"));
  EXPECT_TRUE(stowell::isPalmFileName("/x/my.app.v2.pdb"));
  for (const char* ext : {".pqa", ".pnc", ".scp"})
    EXPECT_TRUE(stowell::isPalmFileName(std::string("a") + ext));
  for (const char* path : {"/x/readme.txt", "/x/prc", "/x/data.pdb.bak", "app.prc.txt",
                           "/x/old.prc.backup/notes.txt", "/x/y.prc/", "/x/.prc"})
    EXPECT_FALSE(stowell::isPalmFileName(path)) << path;
}

TEST(PalmFile, CreatorComesFromTheHeader) {
  testsupport::TempDir dir;
  struct Case {
    std::string bytes, creator;
  } cases[] = {
      {header("appl", "Game"), "Game"},
      {header("DATA", "dict", 68), "dict"},
      {header("appl", "Ga", 78), ""},    // zero bytes in the field
      {header("appl", "Game", 67), ""},  // too short for the field
      {"", ""},                          // empty file
      {header("appl", "G%me"), ""},      // would break a stored row
      {header("appl",
              "G\xff"
              "me"),
       ""},  // no printable ASCII
  };
  int i = 0;
  for (const Case& c : cases) {
    const auto file = dir / ("f" + std::to_string(i++) + ".prc");
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(stowell::readCreatorId(file), c.creator) << i;
  }
  EXPECT_THROW(stowell::readCreatorId(dir / "missing.prc"), platform::SystemError);
}

TEST(PalmFile, FileNameIsTheLastComponent) {
  EXPECT_EQ(stowell::fileNameOf("/a/b.prc"), "b.prc");
  EXPECT_EQ(stowell::fileNameOf("/a/b\\c.pdb"), "b\\c.pdb");
  EXPECT_EQ(stowell::fileNameOf("b.prc"), "");
}

}  // namespace
