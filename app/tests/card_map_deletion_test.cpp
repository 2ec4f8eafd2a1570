// Deleting a map set's data from the card is done only once it is on the medium: the deletion
// ends with a sync after its last removal, or the user could pull the card out after "done" and
// find the map back.
#include "selection/card_map_deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

TEST(CardMapDeletion, EndsWithASyncAfterItsLastRemoval) {
  testsupport::TempDir card;
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.path().string()));
  for (const char* file : {"POSITION/VCTMAP/VENDER.DAT", "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT",
                           "POSITION/VCTMAP/QRVKDF2/DATA/ICON/QUEN1010.ICO",
                           "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP", "PALM/PROGRAMS/LMP2/LMPMAP.dat"}) {
    fs::create_directories((card / file).parent_path());
    std::ofstream(card / file) << "bytes";
  }
  std::vector<std::string> entries;
  {
    testsupport::ScopedFileSystemJournal journal;
    EXPECT_EQ(orlique::deleteCardMapData('E', "QRVKDF2"), orlique::CardDeleteResult::kDeleted);
    entries = journal.entries();
  }
  platform::setCurrentDrives(platform::DriveTable());
  EXPECT_FALSE(fs::exists(card / "POSITION/VCTMAP/QRVKDF2"));
  EXPECT_FALSE(fs::exists(card / "PALM"));
  EXPECT_TRUE(fs::exists(card / "POSITION/VCTMAP/VENDER.DAT"));

  const auto isRemoval = [](const std::string& e) {
    return startsWith(e, "remove ") || startsWith(e, "rmdir ");
  };
  const auto lastRemoval = std::find_if(entries.rbegin(), entries.rend(), isRemoval);
  ASSERT_NE(lastRemoval, entries.rend());
  EXPECT_NE(std::find_if(entries.rbegin(), lastRemoval,
                         [](const std::string& e) { return startsWith(e, "flush"); }),
            lastRemoval)
      << "no sync after " << *lastRemoval;
}

}  // namespace
