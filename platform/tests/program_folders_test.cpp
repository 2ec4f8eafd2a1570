/*
 * Checks that installFolderOf answers with the data folder reached from a bin folder once that
 * data folder exists, and otherwise with the folder it was given.
 */
#include "platform/program_folders.h"

#include <gtest/gtest.h>

#include "testing/support/temp_dir.h"

namespace {

TEST(ProgramFolders, AnInstalledProgramFindsItsDataFolderAndABuiltOneKeepsItsOwn) {
  testsupport::TempDir dir;
  const auto bin = dir / "prefix" / "bin";
  // Paths compare as text, so any ".." in the joined path is folded away before the comparison.
  const auto data = (bin / ORLIQUE_INSTALL_DATA_FROM_BIN).lexically_normal();
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir / "build" / "app");
  EXPECT_EQ(platform::installFolderOf(bin), bin) << "nothing installed beside it yet";
  std::filesystem::create_directories(data);
  EXPECT_EQ(platform::installFolderOf(bin), data);
  EXPECT_EQ(platform::installFolderOf(dir / "build" / "app"), dir / "build" / "app");

  EXPECT_EQ(platform::programFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(platform::programInstallFolder(), platform::programFolder());  // a test runs in its build tree
}

}  // namespace
