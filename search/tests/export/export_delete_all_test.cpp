// Deleting every search file from the card: only the search folders' dotless entries go, and the
// program folders only when nothing else is left in them.

#include <filesystem>
#include <fstream>

#include "export_fixture.h"
#include "platform/drive_table.h"

namespace exporttest {
namespace {

namespace fs = std::filesystem;

class DeleteAll : public ExportTest {
 protected:
  DeleteAll() {
    card_ = dir_.path() / "card";
    fs::create_directories(card_);
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.string()));
  }
  ~DeleteAll() override { platform::setCurrentDrives(platform::DriveTable()); }
  void put(const std::string& relative) {
    fs::create_directories((card_ / relative).parent_path());
    std::ofstream(card_ / relative) << "x";
  }
  fs::path card_;
};

TEST_F(DeleteAll, RemovesTheSearchFilesAndTheFoldersTheyLeaveEmpty) {
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/2");
  put("PALM/PROGRAMS/LMP2/INSTSRCH/2/1");
  EXPECT_EQ(SearchDataExportImpl::deleteAllSearchFiles('E'), 1);
  EXPECT_FALSE(fs::exists(card_ / "PALM"));
}

TEST_F(DeleteAll, LeavesOtherFilesAndSaysWhenThereWasNothing) {
  put("PALM/PROGRAMS/LMP2/LMPMAP.dat");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1.bak");
  EXPECT_EQ(SearchDataExportImpl::deleteAllSearchFiles('E'), 0);
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1.bak"));
  // No card folder at all.
  EXPECT_EQ(SearchDataExportImpl::deleteAllSearchFiles('Q'), 0);
}

}  // namespace
}  // namespace exporttest
