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
#include "testing/support/card_change.h"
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
  // A vendor list that is not one, beside no other map, is made whole: with no record, it goes.
  EXPECT_FALSE(fs::exists(card / "POSITION/VCTMAP/VENDER.DAT"));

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

// Another card put in the moment the first is taken out, holding map files of the same names,
// between two removals or in the middle of one: nothing of it is removed, and the card is told
// removed. A card whose letter moves to another drive meanwhile (another disk mounted takes E:)
// has its map deleted all the same, and the disk keeps its files.
TEST(CardMapDeletion, AnotherCardAtTheLetterMidwayIsLeftAsItWas) {
  using orlique::CardDeleteResult;
  using Moment = testsupport::ChangeAtCall::Moment;
  testsupport::TempDir dir;
  const fs::path card = dir / "card", other = dir / "other-card", away = dir / "first-card-out";
  struct Case {
    const char* what;
    Moment moment;
    bool letterMoves;
    CardDeleteResult result;
  };
  const Case cases[] = {
      {"another card after a removal", Moment::kAfter, false, CardDeleteResult::kCardRemoved},
      {"another card during a removal", Moment::kDuring, false, CardDeleteResult::kCardRemoved},
      {"the letter moves", Moment::kAfter, true, CardDeleteResult::kDeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {card, other, away}) fs::remove_all(folder);
    putFiles(card);
    putFiles(other);
    const testsupport::FolderContents otherCard = testsupport::folderContents(other);
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(),
        testsupport::nthCall(2, [](const std::string& call, const fs::path&) { return call == "remove"; }),
        [&] {
          if (c.letterMoves) {
            platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + other.string() +
                                                                   ";F=removable:" + card.string()));
            return;
          }
          fs::rename(card, away);
          fs::rename(other, card);
        },
        c.moment));
    EXPECT_EQ(orlique::deleteCardMapData('E', "QRVKDF2"), c.result);
    platform::setCurrentFileSystem(nullptr);
    const fs::path otherNow = c.letterMoves ? other : card;
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(otherNow)),
              std::vector<std::string>{});
    if (c.letterMoves) {
      EXPECT_FALSE(fs::exists(card / "POSITION/VCTMAP/QRVKDF2"));
    }
  }
  platform::setCurrentDrives(platform::DriveTable());
}

}  // namespace
