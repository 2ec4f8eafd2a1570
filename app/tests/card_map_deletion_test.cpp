// Deleting a map set's data from the card is done only once it is on the medium: the deletion
// ends with a sync after its last removal, or the user could pull the card out after "done" and
// find the map back.
#include "selection/card_map_deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/pulled_card_file_system.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

const char* const kMapFiles[] = {"POSITION/VCTMAP/VENDER.DAT",
                                 "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT",
                                 "POSITION/VCTMAP/QRVKDF2/DATA/ICON/QUEN1010.ICO",
                                 "POSITION/VCTMAP/QRVKDF2/0/0/0/0/0/0/11.MAP",
                                 "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP",
                                 "PALM/PROGRAMS/LMP2/LMPMAP.dat"};

// A map of one tile: what each kind of operation meets, in fewer operations.
const char* const kFewMapFiles[] = {"POSITION/VCTMAP/VENDER.DAT", "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT",
                                    "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP",
                                    "PALM/PROGRAMS/LMP2/LMPMAP.dat"};

template <class Files = decltype(kMapFiles)>
void putFiles(const fs::path& card, const Files& files = kMapFiles) {
  for (const char* file : files) {
    fs::create_directories((card / file).parent_path());
    std::ofstream(card / file) << "bytes";
  }
}

TEST(CardMapDeletion, EndsWithASyncAfterItsLastRemoval) {
  testsupport::TempDir card;
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.path().string()));
  putFiles(card.path());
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

// A removal or a listing that fails is the run's failure, told for what it failed with: the map is
// never said to be deleted while a tile of it is still on the card.
TEST(CardMapDeletion, AFailedRemovalOrListingFailsTheRun) {
  using testsupport::FileFault;
  struct Case {
    const char* what;
    const char* where;
    FileFault fault;
    orlique::CardDeleteResult result;
  };
  const Case cases[] = {
      {"a tile the card fails to remove",
       "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP",
       {EIO, std::nullopt},
       orlique::CardDeleteResult::kCardRemoved},
      {"a level folder the card fails to list",
       "POSITION/VCTMAP/QRVKDF2/1",
       {EIO, std::nullopt, FileFault::Scope::kReads},
       orlique::CardDeleteResult::kCardRemoved},
      {"a level folder that cannot be listed for want of descriptors",
       "POSITION/VCTMAP/QRVKDF2/1",
       {EMFILE, std::nullopt, FileFault::Scope::kReads},
       orlique::CardDeleteResult::kFailed},
      {"a tile the card refuses to remove",
       "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP",
       {EROFS, std::nullopt},
       orlique::CardDeleteResult::kWriteProtected},
  };
  testsupport::TempDir card;
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.path().string()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putFiles(card.path());
    {
      testsupport::ScopedFileFault fault(card / c.where, c.fault);
      EXPECT_EQ(orlique::deleteCardMapData('E', "QRVKDF2"), c.result);
    }
    EXPECT_TRUE(fs::exists(card / "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP"));
  }
  platform::setCurrentDrives(platform::DriveTable());
}

// Pulled out at any of its operations, the deletion is told as the card gone (or, before its first
// look, as no card in the drive), never as done with the map still on the card, nor as a card
// without maps.
TEST(CardMapDeletion, APullAtAnyOperationIsToldAsTheCardGone) {
  using orlique::CardDeleteResult;
  using testsupport::CardPull;
  testsupport::TempDir dir;
  const fs::path card = dir / "card";
  // Its paths are found once, at its start: a drive that loses its folder later is a folder gone.
  for (const CardPull how : {CardPull::kFolderGone, CardPull::kStillMounted}) {
    for (std::size_t at = 1;; ++at) {
      SCOPED_TRACE("pulled (" + testsupport::describe(how) + ") at operation " + std::to_string(at));
      platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
      fs::remove_all(card);
      putFiles(card, kFewMapFiles);
      auto pull = std::make_shared<testsupport::PulledCardFileSystem>('E', card, at, how);
      platform::setCurrentFileSystem(pull);
      const CardDeleteResult result = orlique::deleteCardMapData('E', "QRVKDF2");
      platform::setCurrentFileSystem(nullptr);
      pull->putBack();
      if (!pull->pulled()) {
        EXPECT_EQ(result, CardDeleteResult::kDeleted);
        break;
      }
      const bool mapLeft = fs::exists(card / "POSITION/VCTMAP/QRVKDF2");
      if (result == CardDeleteResult::kDeleted) {
        EXPECT_FALSE(mapLeft) << "said deleted with the map still on the card";
      } else {
        EXPECT_TRUE(result == CardDeleteResult::kCardRemoved ||
                    (result == CardDeleteResult::kNoCard && at == 1))
            << "result " << static_cast<int>(result);
      }
      ASSERT_LT(at, 200u);
    }
  }
  platform::setCurrentDrives(platform::DriveTable());
}

}  // namespace
