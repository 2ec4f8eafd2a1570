/*
 * Checks the tests an association entry must pass before it is stored. Each check returns the
 * string id of the first problem found, or 0 when there is none, so the order of the tests decides
 * what the user is told. withoutDrive is checked apart from them.
 */
#include "entry_checks.h"

#include <gtest/gtest.h>

#include "string_ids.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using namespace stowell;

TEST(EntryChecks, AssociationEntryChecksInOrder) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv ini("ORLIQUE_WININI", (dir / "win.ini").string());
  // Starts with the default rows, which already hold the creator "dict" that the third case needs.
  CAssocTable table;
  struct Case {
    const char *name, *creator, *folder;
    int expected;
  } cases[] = {
      {"", "", "", IDS_ENTER_APP},
      {"App", "", "", IDS_ENTER_CREATOR},
      {"App", "dict", "", IDS_CREATOR_TAKEN},  // before its form is tested
      {"App", "abc", "\\F", IDS_BAD_CREATOR},
      {"App", "ab-c", "\\F", IDS_BAD_CREATOR},
      {"App", "abcde", "\\F", IDS_BAD_CREATOR},
      {"App", "辞", "\\F", IDS_BAD_CREATOR},
      {"App", "Ab12", "", IDS_ENTER_FOLDER},
      {"App", "Ab12", "\\F", 0},
  };
  // An entry with several faults fixes the order: "dict" with no folder is reported as taken, not
  // as lacking a folder.
  for (const Case& c : cases) {
    EXPECT_EQ(checkAssocEntry(c.name, c.creator, c.folder, table), c.expected) << c.creator;
  }
  EXPECT_EQ(checkNewEntry("", "\\F"), IDS_ENTER_APP);
  EXPECT_EQ(checkNewEntry("A", ""), IDS_ENTER_FOLDER);
  EXPECT_EQ(checkNewEntry("A", "\\F"), 0);
}

// A folder that climbs out of where it is given would be stored and fail every later install.
TEST(EntryChecks, AFolderThatClimbsOutIsRefused) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv ini("ORLIQUE_WININI", (dir / "win.ini").string());
  CAssocTable table;
  // The climb is found in the middle of a path, after a drive, between forward slashes, and when
  // it is the whole path.
  for (const char* folder : {"\\PALM\\PROGRAMS\\..\\..\\ESCAPED", "E:\\..\\X", "\\PALM/../..", ".."}) {
    EXPECT_EQ(checkAssocEntry("App", "Ab12", folder, table), IDS_FOLDER_OUTSIDE_CARD) << folder;
    EXPECT_EQ(checkNewEntry("App", folder), IDS_FOLDER_OUTSIDE_CARD) << folder;
  }
  // Dots inside a name are no climb.
  for (const char* folder : {"\\PALM\\..a", "\\PALM\\My..App", "E:\\PALM\\.hidden"}) {
    EXPECT_EQ(checkAssocEntry("App", "Ab12", folder, table), 0) << folder;
    EXPECT_EQ(checkNewEntry("App", folder), 0) << folder;
  }
}

TEST(EntryChecks, OnlyTheDriveIsRemoved) {
  // The dot in the last name has to survive, as it is no file extension to cut off.
  EXPECT_EQ(withoutDrive("E:\\PALM\\PROGRAMS\\My.Folder"), "\\PALM\\PROGRAMS\\My.Folder");
  EXPECT_EQ(withoutDrive("\\PALM\\X"), "\\PALM\\X");
  EXPECT_EQ(withoutDrive("e:"), "");
}

}  // namespace
