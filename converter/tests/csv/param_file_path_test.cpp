/*
 * Checks how a table's file name becomes a path: a relative name lands in the param folder beside
 * the running program, or in the folder an environment variable names, while an absolute or empty
 * name passes through. That variable is process-wide state, so the first test clears it before
 * checking the default.
 */
#include "csv/param_file_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "csv/cn_csv2.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace tilewright {
namespace {

std::string programFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

TEST(ParamFilePathTest, RelativeNamesGoToTheParamFolderBesideTheProgram) {
  ::unsetenv(kParamDirVariable);
  EXPECT_EQ(ParamFilePath("x.csv"), programFolder() + "/param/x.csv");
  // Blanks, quotes, tabs and the double-byte space 0x81 0x40 are stripped from both ends before
  // the folder goes in front.
  EXPECT_EQ(ParamFilePath(" \"\x81\x40PQ-MAP.csv\t\" "), programFolder() + "/param/PQ-MAP.csv");
  EXPECT_EQ(ParamFilePath("\\sub\\x.csv"), programFolder() + "/param/sub/x.csv");
  // The second byte of ソ (0x83 0x5C) is no folder separator.
  EXPECT_EQ(ParamFilePath("\x83\x5c.csv"), programFolder() + "/param/\x83\x5c.csv");
}

TEST(ParamFilePathTest, AbsoluteAndEmptyNamesStayAsTheyAre) {
  EXPECT_EQ(ParamFilePath("C:\\data\\x.csv"), "C:\\data\\x.csv");
  EXPECT_EQ(ParamFilePath("/etc/x.csv"), "/etc/x.csv");
  EXPECT_EQ(ParamFilePath(" \" "), "");
}

TEST(ParamFilePathTest, TheEnvironmentOverridesTheFolderAndTablesLoadFromIt) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env(kParamDirVariable, dir.path().string() + "/");
  EXPECT_EQ(ParamFilePath("PQ-MAP.csv"), dir.path().string() + "/PQ-MAP.csv");
  std::ofstream(dir / "PQ-MAP.csv") << "R,G,B\n255,255,255\n";
  CnCSV2 table;
  ASSERT_TRUE(table.Load(ParamFilePath("PQ-MAP.csv")));
  EXPECT_EQ(table.GetRow(0).Int(table.ColumnIndex("G")), 255);
}

}  // namespace
}  // namespace tilewright
