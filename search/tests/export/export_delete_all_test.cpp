// Deleting every search file from the card: only the search folders' dotless entries and the
// temporary files of cut-off writes go, and the program folders only when nothing else is left in
// them.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "convoya/card_question.h"
#include "convoya/export_messages.h"
#include "export_fixture.h"
#include "platform/drive_table.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/pulled_card_file_system.h"
#include "testing/support/off_the_window_thread.h"
#include "tests/export/card_reads.h"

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
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), 1);
  EXPECT_FALSE(fs::exists(card_ / "PALM"));
}

// Temporary files of writes cut off are search data too: they go with the files and leave no
// folder behind, even where they are all a folder holds.
TEST_F(DeleteAll, RemovesWhatWritesCutOffLeft) {
  put("PALM/PROGRAMS/LMP2/LMPMAP.dat");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/.2.partial");
  put("PALM/PROGRAMS/LMP2/INSTSRCH/5/.1.partial");
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), 1);
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH"));
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/INSTSRCH"));
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
}

// Other programs' files stay, temporary names of files the program does not write among them.
TEST_F(DeleteAll, LeavesOtherFilesAndSaysWhenThereWasNothing) {
  put("PALM/PROGRAMS/LMP2/LMPMAP.dat");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1.bak");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/.1.bak.partial");
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), 0);
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1.bak"));
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/.1.bak.partial"));
}

// With the card out of its drive nothing is looked for, so nothing is said to be missing from a
// card that holds data: the user hears that no card is in the drive, and nothing changes.
TEST_F(DeleteAll, WithoutACardSaysNoCardIsInTheDriveAndChangesNothing) {
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
  const fs::path out = card_.string() + ".out";
  manager_->SetCardDrive('E', true);
  searchtest::cardReadsDone();
  manager_->OnCardRemoved('E');
  fs::rename(card_, out);  // the card took its folder with it
  EXPECT_TRUE(manager_->DeleteAllSrchData());
  searchtest::cardReadsDone();
  std::vector<std::string> told;
  for (const platform::ui::MessageBoxRequest& box : boxes_) told.push_back(box.text.toStdString());
  EXPECT_EQ(told, std::vector<std::string>{"指定したドライブに記録可能なCardelがありません。"});
  EXPECT_TRUE(fs::exists(out / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1"));

  // Pulled out after the question (the drive's folder gone, or no folder for the drive at all):
  // the deletion finds no card.
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), SearchDataExportImpl::kNoCard);
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('Q'); }), SearchDataExportImpl::kNoCard);
  fs::rename(out, card_);
  EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1"));
}

// Pulled out at any of its operations, the deletion is never said to have found nothing or to
// have failed for another cause: the card went, or (before its first look) was not there.
TEST_F(DeleteAll, APullAtAnyOperationIsToldAsTheCardGone) {
  using testsupport::CardPull;
  // Its paths are found once, at its start: a drive that loses its folder later is a folder gone.
  for (const CardPull how : {CardPull::kFolderGone, CardPull::kStillMounted}) {
    for (std::size_t at = 1;; ++at) {
      SCOPED_TRACE("pulled (" + testsupport::describe(how) + ") at operation " + std::to_string(at));
      put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
      put("PALM/PROGRAMS/LMP2/INSTSRCH/2/1");
      auto pull = std::make_shared<testsupport::PulledCardFileSystem>('E', card_, at, how);
      platform::setCurrentFileSystem(pull);
      const int result = testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); });
      platform::setCurrentFileSystem(nullptr);
      pull->putBack();
      if (!pull->pulled()) {
        EXPECT_EQ(result, SearchDataExportImpl::kDeletedAll);
        break;
      }
      const std::set<int> told{SearchDataExportImpl::kDeletedAll, SearchDataExportImpl::kDeleteCardGone,
                               SearchDataExportImpl::kNoCard};
      EXPECT_TRUE(told.count(result)) << "result " << result;
      if (result == SearchDataExportImpl::kNoCard) {
        EXPECT_TRUE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1"))
            << "nothing changes without a card";
      }
      ASSERT_LT(at, 100u);
    }
  }
}

// Done only once the removals are on the medium: one sync after the last of them, not one a file.
TEST_F(DeleteAll, EndsWithOneSyncAfterItsLastRemoval) {
  put("PALM/PROGRAMS/LMP2/LMPMAP.dat");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
  put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/2");
  put("PALM/PROGRAMS/LMP2/INSTSRCH/2/1");
  testsupport::ScopedFileSystemJournal journal;
  EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), 1);
  const std::vector<std::string> entries = journal.entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "remove 1"), 2) << "removals not seen";
  EXPECT_EQ(testsupport::lastUnsyncedChange(entries), "") << "no sync after the last change";
  EXPECT_EQ(testsupport::syncCount(entries), 1u);
}

// A card that takes the removals but cannot put them on the medium has not had its data deleted;
// each failure is told for what it is.
TEST_F(DeleteAll, AFailureIsToldForWhatItIs) {
  struct Case {
    int errorNumber;
    testsupport::FileFault::Scope scope;
    int result;
  };
  const Case cases[] = {
      {EIO, testsupport::FileFault::Scope::kFolderSyncs, SearchDataExportImpl::kDeleteCardGone},
      {EROFS, testsupport::FileFault::Scope::kEverything, SearchDataExportImpl::kDeleteWriteProtected},
      {EIO, testsupport::FileFault::Scope::kEverything, SearchDataExportImpl::kDeleteCardGone},
      {ENOMEM, testsupport::FileFault::Scope::kFolderSyncs, SearchDataExportImpl::kDeleteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
    testsupport::FileFault fault;
    fault.errorNumber = c.errorNumber;
    fault.scope = c.scope;
    testsupport::ScopedFileFault failing(card_, fault);
    EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), c.result);
  }
}

// The menu's deletion tells its failure to the program's main window, which shows its box; the
// panel was made in the map's frame before that frame was in the main window, as the program
// makes it.
TEST_F(DeleteAll, AFailureReachesTheMainWindow) {
  struct Case {
    int errorNumber;
    testsupport::FileFault::Scope scope;
    platform::ui::UINT message;
  };
  // Each fails the deletion once it has begun: the card answered the look before the question.
  const Case cases[] = {
      {EROFS, testsupport::FileFault::Scope::kEverything, convoya::UM_CARD_WRITE_PROTECTED},
      {EIO, testsupport::FileFault::Scope::kFolderSyncs, convoya::UM_CARD_REMOVED},
      {ENOMEM, testsupport::FileFault::Scope::kFolderSyncs, convoya::UM_CARD_WRITE_FAILED},
  };
  createPanel();
  manager_->SetCardDrive('E', true);
  searchtest::cardReadsDone();
  put("CARDEL.IND");
  // The deletion runs on the card export manager's drive, kept in the settings, on the card it
  // has read there.
  useExportManagerDrive('E');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
    convoya::seeTheCardNow();  // the card as the deletion will find it
    main_->messages.clear();
    {
      testsupport::FileFault fault;
      fault.errorNumber = c.errorNumber;
      fault.scope = c.scope;
      testsupport::ScopedFileFault failing(card_, fault);
      EXPECT_TRUE(manager_->DeleteAllSrchData());
      searchtest::cardReadsDone();
    }
    for (platform::ui::UINT m :
         {convoya::UM_CARD_WRITE_PROTECTED, convoya::UM_CARD_WRITE_FAILED, convoya::UM_CARD_REMOVED})
      EXPECT_EQ(main_->count(m), m == c.message ? 1 : 0) << m;
  }
  useExportManagerDrive(0);
}

// Another card put in the moment the first is taken out, holding search files of the same names,
// between two removals or in the middle of one: the rest of the deletion changes nothing there,
// and the card is told removed. A card whose letter moves to another drive meanwhile (another
// disk mounted takes E:) has its search data deleted all the same, and the disk keeps its files.
TEST_F(DeleteAll, AnotherCardAtTheLetterMidwayIsLeftAsItWas) {
  using Moment = testsupport::ChangeAtCall::Moment;
  const fs::path other = dir_.path() / "other-card";
  const fs::path away = dir_.path() / "first-card-out";
  struct Case {
    const char* what;
    Moment moment;
    bool letterMoves;
    int result;
  };
  const Case cases[] = {
      {"another card after a removal", Moment::kAfter, false, SearchDataExportImpl::kDeleteCardGone},
      {"another card during a removal", Moment::kDuring, false, SearchDataExportImpl::kDeleteCardGone},
      {"the letter moves", Moment::kAfter, true, SearchDataExportImpl::kDeletedAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(card_);
    fs::remove_all(other);
    fs::remove_all(away);
    fs::create_directories(card_);
    put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/1");
    put("PALM/PROGRAMS/LMP2/ADDRSRCH/13/2");
    put("PALM/PROGRAMS/LMP2/INSTSRCH/2/1");
    fs::copy(card_, other, fs::copy_options::recursive);
    const testsupport::FolderContents otherCard = testsupport::folderContents(other);
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.string()));
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(), [](const std::string& call, const fs::path&) { return call == "remove"; },
        [&] {
          if (c.letterMoves) {
            platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + other.string() +
                                                                   ";F=removable:" + card_.string()));
            return;
          }
          fs::rename(card_, away);
          fs::rename(other, card_);
        },
        c.moment));
    EXPECT_EQ(testsupport::offTheWindowThread([&] { return SearchDataExportImpl::deleteAllSearchFiles('E'); }), c.result);
    platform::setCurrentFileSystem(nullptr);
    const fs::path otherNow = c.letterMoves ? other : card_;
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(otherNow)),
              std::vector<std::string>{});
    if (c.letterMoves) {
      EXPECT_FALSE(fs::exists(card_ / "PALM"));
    }
  }
}

}  // namespace
}  // namespace exporttest
