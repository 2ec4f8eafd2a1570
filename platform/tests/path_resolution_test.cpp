/*
 * Checks how resolveWindowsPath turns a Windows path into a host path through the current drive
 * table. The fixture builds a real folder tree, maps E to it and maps Q to a disc image alone, so
 * the expected results depend on what is on disk. Accepted paths are compared as host paths, while
 * refused ones go through errorOf, which gives the number of the thrown SystemError.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::resolveWindowsPath;

int errorOf(std::string_view path) {
  try {
    resolveWindowsPath(path);
  } catch (const platform::SystemError& error) {
    return error.errorNumber();
  }
  return 0;
}

class PathResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "card/Maps/Tokyo");
    std::ofstream(dir_ / "card/Maps/Tokyo/Sheet.DAT") << "x";
    platform::setCurrentDrives(platform::DriveTable({
        {'E', platform::DriveKind::Removable, dir_ / "card", {}},
        {'Q', platform::DriveKind::CdRom, {}, dir_ / "disc.img"},
    }));
  }
  // The drive table is shared by the whole process, so an empty one goes back in before dir_ is
  // destroyed and E is left leading nowhere.
  void TearDown() override { platform::setCurrentDrives(platform::DriveTable()); }

  testsupport::TempDir dir_;
};

TEST_F(PathResolution, MatchesExistingComponentsInAnyCase) {
  const auto card = dir_ / "card";
  struct Case {
    const char* windows;
    std::filesystem::path host;
  };
  for (const Case& c : {
           Case{"E:\\MAPS\\tokyo\\sheet.dat", card / "Maps/Tokyo/Sheet.DAT"},
           Case{"e:/maps/TOKYO/Sheet.DAT", card / "Maps/Tokyo/Sheet.DAT"},
           Case{"E:\\", card},
           Case{"E:", card},
           Case{"E:\\\\Maps\\.\\Tokyo\\", card / "Maps/Tokyo"},
           // Missing components are appended as written, even below a missing one.
           Case{"E:\\maps\\Osaka\\New.DAT", card / "Maps/Osaka/New.DAT"},
           Case{"E:\\maps\\tokyo\\sheet.dat\\x", card / "Maps/Tokyo/Sheet.DAT/x"},
           // ".." folds lexically and may go back up to the root.
           Case{"E:\\Maps\\Osaka\\..\\TOKYO\\sheet.dat", card / "Maps/Tokyo/Sheet.DAT"},
           Case{"E:\\Maps\\..", card},
       }) {
    EXPECT_EQ(resolveWindowsPath(c.windows), c.host) << c.windows;
  }
}

TEST_F(PathResolution, PrefersTheExactNameWhenSeveralFoldAlike) {
  std::filesystem::create_directories(dir_ / "card/maps");
  EXPECT_EQ(resolveWindowsPath("E:\\maps"), dir_ / "card/maps");
  EXPECT_EQ(resolveWindowsPath("E:\\Maps"), dir_ / "card/Maps");
  // "MAPS" equals neither folder exactly, so byte order decides: 'M' (0x4D) comes before 'm'
  // (0x6D).
  EXPECT_EQ(resolveWindowsPath("E:\\MAPS"), dir_ / "card/Maps");  // first in byte order
}

TEST_F(PathResolution, FoldsOnlyAsciiLetters) {
  std::filesystem::create_directories(dir_ / "card/\xC3\xA9t\xC3\xA9");  // "été"
  EXPECT_EQ(resolveWindowsPath("E:\\\xC3\xA9T\xC3\xA9"), dir_ / "card/\xC3\xA9t\xC3\xA9");
  // No existing name matches, so the component is appended as written.
  EXPECT_EQ(resolveWindowsPath("E:\\\xC3\x89T\xC3\x89"), dir_ / "card/\xC3\x89T\xC3\x89");  // "ÉTÉ" differs
}

TEST_F(PathResolution, RefusesPathsOutsideADriveRoot) {
  EXPECT_EQ(errorOf("E:\\.."), EINVAL);
  // The first ".." returns to the root and the second would climb above it.
  EXPECT_EQ(errorOf("E:\\Maps\\..\\..\\etc\\passwd"), EINVAL);
  EXPECT_EQ(errorOf("E:../x"), EINVAL);
  EXPECT_EQ(errorOf("\\\\server\\share"), EINVAL);
  EXPECT_EQ(errorOf("Maps\\Tokyo"), EINVAL);
  EXPECT_EQ(errorOf(""), EINVAL);
  // The explicit length of 6 keeps the NUL and the "b" in the view; without it the view would end
  // at "E:\a".
  EXPECT_EQ(errorOf(std::string_view("E:\\a\0b", 6)), EINVAL);
  EXPECT_EQ(errorOf("F:\\x"), ENODEV);  // no such drive
  EXPECT_EQ(errorOf("Q:\\x"), ENODEV);  // raw image only, no folder
}

}  // namespace
