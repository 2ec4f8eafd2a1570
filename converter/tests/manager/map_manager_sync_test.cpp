// A write ends on the medium: every run that changed the card syncs after its last change before
// it reports success, MAPMNG.DAT (which makes the map set whole) is named only once the names of
// the files it describes are on the medium, and a write whose last rename is done is complete,
// whatever comes after it. A write that gives back every sheet leaves nothing of the map: no
// file, no folder, no vendor record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cardfiles/card_codec.h"
#include "cardfiles/card_file.h"
#include "cardfiles/card_file_set.h"
#include "cardfiles/vendor_list.h"
#include "manager/map_manager_impl.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/journal_file_system.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using Code = KDF2MapManagerException;

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

bool isChange(const std::string& entry) {
  for (const char* change : {"open ", "write ", "mkdir ", "rename ", "remove ", "rmdir "})
    if (startsWith(entry, change)) return true;
  return false;
}
bool isSync(const std::string& entry) { return startsWith(entry, "flush"); }

// Asks the run to stop right after a rename that puts a file chosen by `named` in place.
class CancelAfterRename final : public testsupport::ForwardingFileSystem {
 public:
  CancelAfterRename(std::shared_ptr<platform::FileSystem> inner, MapConvertThread& worker,
                    std::function<bool(const std::filesystem::path&)> named)
      : ForwardingFileSystem(std::move(inner)), worker_(worker), named_(std::move(named)) {}
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    inner_->rename(from, to);
    if (named_(to)) worker_.Cancel();
  }

 private:
  MapConvertThread& worker_;
  std::function<bool(const std::filesystem::path&)> named_;
};

// The last rename of a write, and the first tile's.
bool isMapSetFile(const std::filesystem::path& path) { return path.filename() == "MAPMNG.DAT"; }
bool isTile(const std::filesystem::path& path) { return path.extension() == ".MAP"; }

class MapManagerSyncTest : public ManagerFixture {
 protected:
  // The codes of the card's vendor records; none when it has no vendor list.
  std::vector<std::string> VendorCodes() const {
    std::vector<std::string> codes;
    if (!std::filesystem::exists(card_.path() / "POSITION" / "VCTMAP" / "VENDER.DAT")) return codes;
    CardFileReader reader;
    EXPECT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\VENDER.DAT"));
    CardInput in(reader);
    VendorList vendors;
    vendors.Read(in);
    for (const VendorRecord& record : vendors.records) codes.push_back(record.code);
    return codes;
  }
  std::map<std::string, std::uintmax_t> FilesUnder(const std::string& prefix) const {
    std::map<std::string, std::uintmax_t> files = CardFiles();
    std::erase_if(files, [&](const auto& file) { return file.first.rfind(prefix, 0) != 0; });
    return files;
  }
  // The journal of one write run to its end, which must succeed.
  std::vector<std::string> JournalOfWrite() {
    testsupport::ScopedFileSystemJournal journal;
    EXPECT_EQ(RunToEnd(true), 0);
    return journal.entries();
  }
};

TEST_F(MapManagerSyncTest, EveryWriteThatChangesTheCardSyncsAfterItsLastChange) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> select, giveBack;
  };
  const Case cases[] = {
      {"a first write", {{1, 1}, {2, 1}}, {}},
      {"a write that only gives tiles back, its management files unchanged", {}, {{2, 1}}},
      {"a write that gives the last sheet back, deleting the management files", {}, {{1, 1}}},
  };
  OpenOnCard(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reserve(c.select);
    Reserve(c.giveBack, false);
    const std::vector<std::string> entries = JournalOfWrite();
    const auto lastChange = std::find_if(entries.rbegin(), entries.rend(), isChange);
    ASSERT_NE(lastChange, entries.rend()) << "the write changed nothing";
    EXPECT_NE(std::find_if(entries.rbegin(), lastChange, isSync), lastChange)
        << "no sync after the last change, " << *lastChange;
  }
}

// A write whose last changes are removals says "done" only once the card has them: a sync that
// fails is a failed write.
TEST_F(MapManagerSyncTest, AWriteWhoseLastSyncFailsFails) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> giveBack;
  };
  const Case cases[] = {
      {"a write that only gives tiles back", {{2, 1}}},
      {"a write that gives back every sheet", {{1, 1}, {2, 1}}},
  };
  OpenOnCard(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(card_.path() / "POSITION");
    Reopen(0);
    Reserve({{1, 1}, {2, 1}});
    ASSERT_EQ(RunToEnd(true), 0);
    Reserve(c.giveBack, false);
    testsupport::ScopedFileFault unsynced(card_.path(),
                                          {EIO, std::nullopt, testsupport::FileFault::Scope::kFolderSyncs});
    EXPECT_EQ(RunToEnd(true), Code::DriveNotFound);
  }
}

// A write stopped before its end takes back what it did and has that on the medium before it
// reports the stop: the card pulled right after holds what it held before.
TEST_F(MapManagerSyncTest, TheRollBackOfAStoppedWriteEndsWithASyncBeforeTheRunReports) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> before, select;
  };
  const Case cases[] = {
      {"a first write", {}, {{1, 1}}},
      {"a later write", {{1, 1}}, {{2, 2}}},
  };
  OpenOnCard(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(card_.path() / "POSITION");
    Reopen(0);
    if (!c.before.empty()) {
      Reserve(c.before);
      ASSERT_EQ(RunToEnd(true), 0);
    }
    Reserve(c.select);
    testsupport::ScopedFileSystemJournal journal;
    sink_.onReport = [&](int percent, std::int32_t) {
      if (percent == 100) journal.journal().note("report 100");
    };
    const std::shared_ptr<platform::FileSystem> current = platform::currentFileSystem();
    platform::setCurrentFileSystem(std::make_shared<CancelAfterRename>(
        current, static_cast<KDF2MapManagerImpl*>(manager_)->Worker(), isTile));
    const std::int32_t code = RunToEnd(true);
    platform::setCurrentFileSystem(current);
    sink_.onReport = nullptr;
    EXPECT_EQ(code, Code::CopyAndDeleteThreadAborted);
    std::vector<std::string> entries = journal.entries();
    const auto report = std::find(entries.begin(), entries.end(), "report 100");
    ASSERT_NE(report, entries.end());
    ASSERT_NE(
        std::find_if(entries.begin(), report, [](const std::string& e) { return startsWith(e, "remove "); }),
        report)
        << "nothing was taken back";
    entries.erase(report, entries.end());
    EXPECT_EQ(testsupport::lastUnsyncedChange(entries), "");
  }
}

TEST_F(MapManagerSyncTest, GivingBackEverySheetLeavesNoFileNorVendorRecordOfTheMapAndEndsWithASync) {
  const std::filesystem::path maps = card_.path() / "POSITION" / "VCTMAP";
  OpenOnCard(0);
  for (const bool withOther : {true, false}) {
    SCOPED_TRACE(withOther ? "beside another map folder" : "the card's only map folder");
    std::filesystem::remove_all(card_.path() / "POSITION");
    if (withOther) AddOtherMapFolder();
    const auto others = FilesUnder("POSITION/VCTMAP/OTHER/");
    Reserve({{1, 1}, {2, 1}});
    ASSERT_EQ(RunToEnd(true), 0);
    ASSERT_EQ(TilesOf(1).size(), 2u);
    Reserve({{1, 1}, {2, 1}}, false);
    const std::vector<std::string> entries = JournalOfWrite();

    EXPECT_FALSE(std::filesystem::exists(maps / "QRVKDF2"));
    EXPECT_EQ(FilesUnder("POSITION/VCTMAP/QRVKDF2/"), (std::map<std::string, std::uintmax_t>{}));
    // The vendor list names only folders that hold a map set, and goes with its last record.
    EXPECT_EQ(VendorCodes(), withOther ? std::vector<std::string>{"OTHER"} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(maps / "VENDER.DAT"), withOther);
    EXPECT_EQ(FilesUnder("POSITION/VCTMAP/OTHER/"), others);

    const auto lastChange = std::find_if(entries.rbegin(), entries.rend(), isChange);
    ASSERT_NE(lastChange, entries.rend());
    EXPECT_NE(std::find_if(entries.rbegin(), lastChange, isSync), lastChange)
        << "no sync after the last change, " << *lastChange;
  }
}

TEST_F(MapManagerSyncTest, AManagementFileThatCannotBeRemovedFailsTheWriteThatGivesBackEverySheet) {
  const std::filesystem::path data = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2" / "DATA";
  OpenOnCard(0);
  Reserve({{1, 1}});
  ASSERT_EQ(RunToEnd(true), 0);
  Reserve({{1, 1}}, false);
  {
    testsupport::ScopedFileFault refused(data / "ICONDEF.DAT", {EACCES, std::nullopt});
    EXPECT_EQ(RunToEnd(true), Code::FileOperationError);
  }
  EXPECT_TRUE(std::filesystem::exists(data / "ICONDEF.DAT"));
  EXPECT_EQ(VendorCodes(), std::vector<std::string>{"QRVKDF2"});  // its folder still holds files

  // Once the card takes it, the write is done again.
  ASSERT_EQ(RunToEnd(true), 0);
  EXPECT_FALSE(std::filesystem::exists(data.parent_path()));
  EXPECT_EQ(VendorCodes(), std::vector<std::string>{});
}

TEST_F(MapManagerSyncTest, MapSetFileIsNamedOnlyAfterTheNamesOfTheOtherFilesAreSynced) {
  OpenOnCard(0);
  Reserve({{1, 1}});
  const std::vector<std::string> entries = JournalOfWrite();
  const auto named = [](const std::string& entry, const std::string& extension) {
    return startsWith(entry, "rename ") && entry.size() > extension.size() &&
           entry.compare(entry.size() - extension.size(), extension.size(), extension) == 0;
  };
  std::vector<std::size_t> tiles, management, mapSet;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (named(entries[i], std::string(" ") + RunRecord::kFileName)) continue;  // the write's record
    if (named(entries[i], " MAPMNG.DAT")) {
      mapSet.push_back(i);
    } else if (named(entries[i], ".MAP")) {
      tiles.push_back(i);
    } else {
      for (const char* extension : {".DAT", ".LAY", ".CPT", ".ICO"})
        if (named(entries[i], extension)) management.push_back(i);
    }
  }
  ASSERT_EQ(mapSet.size(), 1u);
  ASSERT_FALSE(tiles.empty());
  ASSERT_GE(management.size(), 4u);  // VENDER.DAT, a LAY, ICONDEF.DAT, a CPT, the icon files
  const auto syncBetween = [&](std::size_t from, std::size_t to) {
    return std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(from),
                       entries.begin() + static_cast<std::ptrdiff_t>(to), isSync);
  };
  const std::size_t lastTile = *std::max_element(tiles.begin(), tiles.end());
  const std::size_t firstManagement = *std::min_element(management.begin(), management.end());
  const std::size_t lastManagement = *std::max_element(management.begin(), management.end());
  EXPECT_LT(lastTile, firstManagement);
  EXPECT_TRUE(syncBetween(lastTile, firstManagement)) << "the tiles' names are synced first";
  EXPECT_LT(lastManagement, mapSet[0]);
  EXPECT_TRUE(syncBetween(lastManagement, mapSet[0])) << "the other management files' names are synced first";
  EXPECT_TRUE(syncBetween(mapSet[0], entries.size())) << "and MAPMNG.DAT's name after it";

  std::size_t syncs = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), isSync));
  EXPECT_LE(syncs, 4u + 4u) << "one sheet, and the write's record";
}

TEST_F(MapManagerSyncTest, ACancelAfterTheLastRenameFindsTheWriteComplete) {
  OpenOnCard(0);
  Reserve({{1, 1}});
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  platform::setCurrentFileSystem(std::make_shared<CancelAfterRename>(
      host, static_cast<KDF2MapManagerImpl*>(manager_)->Worker(), isMapSetFile));
  const std::int32_t code = RunToEnd(true);
  platform::setCurrentFileSystem(host);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TilesOf(1).size(), 1u);
  EXPECT_EQ(CardFiles().count("POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"), 1u);
}

}  // namespace
}  // namespace tilewright::testing
