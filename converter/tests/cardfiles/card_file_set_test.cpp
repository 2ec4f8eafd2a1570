// Writing, listing, measuring and deleting on a card, and what a full, write-protected or
// removed card does.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include "card_fixture.h"
#include "platform/system_error.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/journal_file_system.h"
#include "tulbase/fixed_block_allocator.h"

namespace tilewright::testing {
namespace {

const std::string kDir = "POSITION/VCTMAP/QRVKDF2/";

// A listing of the card that cannot tell what `folder` is (a file system that gives no entry
// kinds, where asking the entry itself fails), or that finds `folder` gone when it goes in.
class BlurredListing final : public testsupport::ForwardingFileSystem {
 public:
  BlurredListing(std::filesystem::path folder, bool kindUnknown)
      : ForwardingFileSystem(platform::currentFileSystem()),
        folder_(std::move(folder)),
        kindUnknown_(kindUnknown) {}
  platform::EntryStatus status(const std::filesystem::path& path) const override {
    if (kindUnknown_ && path == folder_) throw platform::SystemError(EIO, "stat " + path.string());
    return inner_->status(path);
  }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override {
    if (!kindUnknown_ && folder == folder_) throw platform::SystemError(ENOENT, "opendir " + folder.string());
    std::vector<platform::FolderEntry> entries = inner_->list(folder);
    for (platform::FolderEntry& entry : entries)
      if (kindUnknown_ && folder / entry.name == folder_) entry.kind = platform::EntryKind::kOther;
    return entries;
  }

 private:
  std::filesystem::path folder_;
  bool kindUnknown_;
};

class CardFileSetTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    Select(set_);
  }
  void WriteTile(int level, int x, int y, std::size_t bytes) {
    set_.SetCurrentLevel(level);
    FakeTile tile(x, y, std::vector<std::uint8_t>(bytes, 0x5A));
    set_.WriteTile(tile);
  }
  CardFileSet set_;
};

TEST_F(CardFileSetTest, TilesAreWrittenListedMeasuredAndDeleted) {
  const int cluster = Cluster();
  ASSERT_EQ(set_.ClusterSize(), cluster);
  WriteTile(11, 123, 456, 1);
  WriteTile(11, 123, 457, static_cast<std::size_t>(cluster) + 1);
  WriteTile(0, 7, 42, 3);
  EXPECT_EQ(ReadHost(kDir + "B/00/00/00/14/25/36.MAP"), std::vector<std::uint8_t>{0x5A});
  EXPECT_EQ(ReadHost(kDir + "0/00/00/00/00/04/72.MAP").size(), 3u);
  EXPECT_EQ(set_.SizeTotal(), cluster + 2 * cluster + cluster);

  // Files that are no tiles: empty, a wrong name, a stray temporary, a file at the wrong depth.
  WriteHost(kDir + "B/00/00/00/14/25/99.MAP", {});
  WriteHost(kDir + "B/00/00/00/14/25/37.TXT", {1});
  WriteHost(kDir + "B/00/00/00/14/25/.38.MAP.partial", {1});
  WriteHost(kDir + "B/00/00/00/14/55.MAP", {1});

  std::vector<TileEntry> tiles;
  set_.ListTiles(11, tiles);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0], (TileEntry{11, 1, 123, 456, cluster, -1}));
  EXPECT_EQ(tiles[1], (TileEntry{11, 1, 123, 457, 2 * cluster, -1}));
  set_.ListTiles(5, tiles);
  EXPECT_TRUE(tiles.empty());

  // Deleting one of two tiles in a folder keeps the folder; deleting the last tile of a level
  // removes its digit folders and the level folder, and the directory once nothing else is in it.
  EXPECT_TRUE(set_.DeleteTile(11, 123, 456));
  EXPECT_TRUE(std::filesystem::exists(Host(kDir + "B/00/00/00/14/25")));
  EXPECT_FALSE(set_.DeleteTile(11, 123, 456));  // gone already: nothing touched
  std::filesystem::remove_all(Host(kDir + "B/00/00/00/14/55.MAP"));
  std::filesystem::remove_all(Host(kDir + "B/00/00/00/14/25/99.MAP"));
  std::filesystem::remove_all(Host(kDir + "B/00/00/00/14/25/37.TXT"));
  std::filesystem::remove_all(Host(kDir + "B/00/00/00/14/25/.38.MAP.partial"));
  EXPECT_TRUE(set_.DeleteTile(11, 123, 457));
  EXPECT_FALSE(std::filesystem::exists(Host(kDir + "B")));
  EXPECT_TRUE(std::filesystem::exists(Host(kDir + "0/00/00/00/00/04/72.MAP")));
  EXPECT_TRUE(set_.DeleteTile(0, 7, 42));
  EXPECT_FALSE(std::filesystem::exists(Host(kDir)));
  EXPECT_TRUE(std::filesystem::exists(Host("POSITION/VCTMAP")));
}

TEST_F(CardFileSetTest, SizeModeCountsWithoutTouchingTheCard) {
  const int cluster = Cluster();
  set_.SetSizeMode(true);
  WriteTile(2, 1, 1, 10);
  set_.mapSet.SetLevelCount(3);
  set_.WriteMapSet();
  set_.WriteVendorsStylesAndIconDefs();
  EXPECT_EQ(set_.SizeTotal(), 4 * cluster);
  EXPECT_TRUE(FilesOnCard().empty());
  EXPECT_FALSE(std::filesystem::exists(Host("POSITION")));

  set_.SetSizeMode(false);
  WriteTile(2, 1, 1, 10);
  set_.SetSizeMode(true);
  EXPECT_FALSE(set_.DeleteTile(2, 1, 1));
  EXPECT_EQ(set_.DeleteEverything(), cluster);
  EXPECT_EQ(FilesOnCard().size(), 1u);
}

TEST_F(CardFileSetTest, ManagementFilesAreMeasuredAndDeletedWithTheirFolders) {
  const int cluster = Cluster();
  set_.mapSet.SetLevelCount(1);
  set_.styleSets["QUENLS0"].name = "QUENLS0";
  set_.palettes["QUENPAL"].AddColour(set_.palettes["QUENPAL"].AddRange(0, 4), 0xFFFFFF);
  set_.iconSets["QUEN1010"].SetSize(10, 10);
  set_.WriteVendorsStylesAndIconDefs();
  set_.WriteMapSet();
  set_.WritePalettes();
  set_.WriteIconFiles();
  WriteTile(0, 1, 2, 5);
  EXPECT_EQ(set_.ManagementSize(), 6 * cluster);  // vendors, map set, style, icon defs, palette, icons

  set_.SetSizeMode(true);
  EXPECT_EQ(set_.DeleteManagementFiles(), 5 * cluster);  // the vendor list is shared: it stays
  EXPECT_EQ(FilesOnCard().size(), 7u);
  set_.SetSizeMode(false);
  EXPECT_EQ(set_.DeleteEverything(), 6 * cluster);
  EXPECT_EQ(FilesOnCard(), std::vector<std::string>{"POSITION/VCTMAP/VENDER.DAT"});
  EXPECT_FALSE(std::filesystem::exists(Host(kDir)));
  EXPECT_EQ(set_.ManagementSize(), cluster);
}

// The management files are written again only when their bytes change, but for the map set file: a
// write puts its new copy in place every time, as its commit, which a put-right tells the write by.
TEST_F(CardFileSetTest, ManagementFilesAreWrittenAgainOnlyWhenTheyChangeButTheMapSetAlways) {
  const int cluster = Cluster();
  set_.mapSet.SetLevelCount(2);
  set_.WriteManagementFiles([] {});
  const auto files = FilesOnCard();
  ASSERT_EQ(files.size(), 3u);  // vendors, icon definitions, map set

  testsupport::ScopedFileSystemJournal journal;
  const auto opened = [&] {
    std::vector<std::string> names;
    for (const std::string& entry : journal.entries())
      if (entry.rfind("open ", 0) == 0) names.push_back(entry);
    return names;
  };
  EXPECT_EQ(set_.ManagementRewriteRoom(), cluster);
  set_.ClearSizeTotal();
  set_.WriteManagementFiles([] {});
  EXPECT_EQ(set_.SizeTotal(), 3 * cluster);  // counted as written all the same
  EXPECT_EQ(opened(), std::vector<std::string>{"open .MAPMNG.DAT.partial"});

  set_.mapSet.SetLevelCount(3);
  EXPECT_EQ(set_.ManagementRewriteRoom(), cluster);
  set_.WriteManagementFiles([] {});
  EXPECT_EQ(opened(), (std::vector<std::string>{"open .MAPMNG.DAT.partial", "open .MAPMNG.DAT.partial"}));
  EXPECT_EQ(FilesOnCard(), files);
}

TEST_F(CardFileSetTest, InABatchFilesReachTheirNamesAtTheCommitOrNotAtAll) {
  set_.OpenBatch();
  WriteTile(0, 1, 1, 4);
  WriteTile(0, 1, 2, 4);
  WriteTile(0, 1, 3, 4);
  EXPECT_EQ(set_.BatchFiles(), 3u);
  EXPECT_EQ(set_.BatchBytes(), 3 * Cluster());
  std::vector<TileEntry> tiles;
  set_.ListTiles(0, tiles);
  EXPECT_TRUE(tiles.empty());
  set_.DiscardBatch(2);
  set_.CommitBatch();
  EXPECT_EQ(set_.BatchPlaced(), 2u);
  EXPECT_EQ(set_.BatchFiles(), 0u);
  set_.ListTiles(0, tiles);
  EXPECT_EQ(tiles.size(), 2u);
  WriteTile(0, 1, 4, 4);
  set_.CloseBatch();  // what waits goes
  set_.ListTiles(0, tiles);
  EXPECT_EQ(tiles.size(), 2u);
  for (const std::string& file : FilesOnCard()) EXPECT_EQ(file.find(".partial"), std::string::npos) << file;
}

TEST_F(CardFileSetTest, EmptyManagementFilesCountNothingButAreDeleted) {
  set_.styleSets["QUENLS0"];
  WriteHost(kDir + "DATA/MAPMNG.DAT", {});
  WriteHost(kDir + "DATA/QUENLS0.LAY", {});
  set_.SetSizeMode(true);
  EXPECT_EQ(set_.DeleteManagementFiles(), 0);
  EXPECT_EQ(FilesOnCard().size(), 2u);
  set_.SetSizeMode(false);
  EXPECT_EQ(set_.DeleteManagementFiles(), 0);
  EXPECT_TRUE(FilesOnCard().empty());
  EXPECT_FALSE(std::filesystem::exists(Host(kDir)));
}

TEST_F(CardFileSetTest, CardFaultsGiveTheirCodesAndLeaveNoPartialFile) {
  WriteTile(0, 1, 1, 4);  // an earlier, complete tile
  const std::vector<std::uint8_t> before = ReadHost(kDir + "0/00/00/00/00/00/11.MAP");
  ASSERT_EQ(before.size(), 4u);
  const std::vector<std::string> filesBefore = FilesOnCard();
  const std::pair<int, int> faults[] = {
      {ENOSPC, kFileDiskFull},    {EROFS, kFileWriteProtected}, {EACCES, kFileAccessDenied},
      {EPERM, kFileAccessDenied}, {ENOMEDIUM, kFileNotReady},   {ENXIO, kFileNotReady},
  };
  for (const auto& [errorNumber, code] : faults) {
    {
      testsupport::ScopedFileFault fault(card_.path(), errorNumber);
      EXPECT_EQ(CatchKdf2([&] { WriteTile(0, 1, 1, 9000); }), (KDF2Exception{1, code})) << errorNumber;
      EXPECT_EQ(CatchKdf2([&] { WriteTile(0, 5, 5, 9000); }), (KDF2Exception{1, code})) << errorNumber;
    }
    EXPECT_EQ(FilesOnCard(), filesBefore) << errorNumber;
    EXPECT_EQ(ReadHost(kDir + "0/00/00/00/00/00/11.MAP"), before);
  }
}

// A tile that is not there is nothing to delete; one that cannot be removed, or a tile folder
// that cannot be listed, is an error: taken for gone or empty, the tile would count as given
// back while it stays on the card.
TEST_F(CardFileSetTest, ATileThatCannotBeRemovedOrListedIsAnError) {
  using Scope = testsupport::FileFault::Scope;
  WriteTile(1, 12, 34, 4);
  const std::string tile = kDir + "1/00/00/00/00/13/24.MAP";
  ASSERT_TRUE(std::filesystem::exists(Host(tile)));
  const testsupport::FileFault pulled{EIO, std::nullopt}, refused{EACCES, std::nullopt},
      protectedCard{EROFS, std::nullopt}, unreadable{EIO, std::nullopt, Scope::kReads},
      unlistable{EACCES, std::nullopt, Scope::kReads};
  struct Case {
    const char* what;
    std::string where;
    testsupport::FileFault fault;
    KDF2Exception removal, listing;  // code 0: not tried, or no error
  };
  const Case cases[] = {
      {"the tile unreadable, a card pulled", tile, pulled, {1, kFileNotReady}, {1, kFileNotReady}},
      {"the tile refused", tile, refused, {1, kFileAccessDenied}, {0, 0}},
      {"the card write-protected", kDir, protectedCard, {1, kFileWriteProtected}, {0, 0}},
      {"a digit folder unreadable", kDir + "1/00/00/00/00", unreadable, {0, 0}, {1, kFileNotReady}},
      {"a level folder that cannot be listed", kDir + "1", unlistable, {0, 0}, {1, kFileAccessDenied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedFileFault fault(Host(c.where), c.fault);
    std::vector<TileEntry> tiles;
    EXPECT_EQ(CatchKdf2([&] { set_.ListTiles(1, tiles); }), c.listing);
    if (c.removal.code != 0) {
      EXPECT_EQ(CatchKdf2([&] { set_.DeleteTile(1, 12, 34); }), c.removal);
      EXPECT_TRUE(std::filesystem::exists(Host(tile)));
    }
  }
  for (const bool kindUnknown : {false, true}) {
    SCOPED_TRACE(kindUnknown ? "a tile folder the listing cannot tell" : "a tile folder gone while listed");
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(std::make_shared<BlurredListing>(Host(kDir + "1/00/00/00"), kindUnknown));
    std::vector<TileEntry> tiles;
    EXPECT_EQ(CatchKdf2([&] { set_.ListTiles(1, tiles); }).code, 1);
    platform::setCurrentFileSystem(host);
  }
  EXPECT_TRUE(set_.DeleteTile(1, 12, 34));
  EXPECT_FALSE(set_.DeleteTile(1, 12, 34));
}

// A write's record is read back only whole: cut short, damaged, of another version, of another
// map folder, or naming a path that is no tile or map file of this program's, it names nothing, and
// the card is left as it is.
TEST_F(CardFileSetTest, ARecordIsReadBackOnlyWholeAndOnlyForItsOwnFolder) {
  RunRecord record;
  record.run = 0x0123456789ABCDEFull;
  record.directory = "QRVKDF2";
  record.vendorRecordAdded = true;
  record.added = {{1, 3, 4}, {0, 999999, 0}};
  record.givenBack = {{35, 12, 34}};
  record.files = {{RunRecord::File::Kind::kMapSet, "", true},
                  {RunRecord::File::Kind::kIcons, "ICON16", false}};
  record.held = {{"POSITION\\VCTMAP\\QRVKDF2\\Z\\00\\00\\00\\01\\23\\24.MAP", {7, {1, 2, 3}, 1234567890123}}};
  record.placed = {{"POSITION\\VCTMAP\\VENDER.DAT", {512, {9}, -5}}};
  record.startedAt = 1700000000;
  record.mapName = "SAMPLE TOKYO";
  const std::vector<std::uint8_t> bytes = EncodeRunRecord(record);
  EXPECT_EQ(DecodeRunRecord(bytes), record);

  const auto spoilt = [&](const std::function<void(std::vector<std::uint8_t>&)>& spoil) {
    std::vector<std::uint8_t> copy = bytes;
    spoil(copy);
    return DecodeRunRecord(copy).has_value();
  };
  EXPECT_FALSE(spoilt([](auto& b) { b.resize(b.size() - 1); }));  // cut short
  EXPECT_FALSE(spoilt([](auto& b) { b[20] ^= 1; }));              // damaged
  EXPECT_FALSE(spoilt([](auto& b) { b[5] = 4; }));                // another version
  EXPECT_FALSE(spoilt([](auto& b) { b.assign(b.size(), 0); }));   // zeros, as a cut-off write leaves
  const auto named = [&](RunRecord other) { return DecodeRunRecord(EncodeRunRecord(other)).has_value(); };
  RunRecord outside = record;
  outside.files[1].name = "..\\..\\PALM";
  EXPECT_FALSE(named(outside));
  outside = record;
  outside.directory = "..";
  EXPECT_FALSE(named(outside));
  outside = record;
  outside.added[0].level = 36;
  EXPECT_FALSE(named(outside));
  outside = record;
  outside.givenBack[0].x = 1000000;
  EXPECT_FALSE(named(outside));
  outside = record;
  outside.placed[0].path = "POSITION\\..\\PALM";
  EXPECT_FALSE(named(outside));
  outside = record;
  outside.held[0].path = "\\POSITION";
  EXPECT_FALSE(named(outside));

  // Records earlier builds wrote: the second version names neither when the write began nor its map,
  // the first no file by its bytes either. Each reads without what it does not hold.
  const auto earlier = [](std::vector<std::uint8_t> old, std::size_t without, std::uint8_t version) {
    old.erase(old.end() - 8 - static_cast<std::ptrdiff_t>(without), old.end() - 8);
    old[5] = version;
    const std::uint32_t length = static_cast<std::uint32_t>(old.size() - 10 - 8);
    for (int i = 0; i < 4; ++i) old[6 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 10; i < old.size() - 8; ++i) hash = (hash ^ old[i]) * 1099511628211ull;
    for (int i = 0; i < 8; ++i) old[old.size() - 8 + i] = static_cast<std::uint8_t>(hash >> (56 - 8 * i));
    return old;
  };
  RunRecord second = record;
  second.startedAt = 0;
  second.mapName.clear();
  EXPECT_EQ(DecodeRunRecord(earlier(EncodeRunRecord(second), 8 + 1, 2)), second);
  RunRecord first = second;
  first.held.clear();
  first.placed.clear();
  // The two empty lists of files named by their bytes, the moment and the empty map name.
  EXPECT_EQ(DecodeRunRecord(earlier(EncodeRunRecord(first), 4 + 4 + 8 + 1, 1)), first);

  // On the card: in its own folder only.
  set_.WriteRunRecord(record);
  RunRecord read;
  EXPECT_EQ(set_.ReadRunRecord(read), CardFileSet::RecordFound::kRead);
  EXPECT_EQ(read, record);
  RunRecord another = record;
  another.directory = "OTHER";
  WriteHost(kDir + RunRecord::kFileName, EncodeRunRecord(another));
  EXPECT_EQ(set_.ReadRunRecord(read), CardFileSet::RecordFound::kUnreadable);
  WriteHost(kDir + RunRecord::kFileName, {'O', 'R', 'U', 'N'});
  EXPECT_EQ(set_.ReadRunRecord(read), CardFileSet::RecordFound::kUnreadable);
  EXPECT_TRUE(set_.RemoveRunRecord());
  EXPECT_EQ(set_.ReadRunRecord(read), CardFileSet::RecordFound::kNone);
}

// Two looks alike some seconds apart tell a card that has stopped changing, so a look sees every
// change a copy makes: a file that only grows, one whose bytes change with its size and not its
// name, one whose time alone changes, and a tile put in at the deepest level of the map folder.
TEST_F(CardFileSetTest, TheStillnessLookSeesSizesTimesAndTheDeepestFiles) {
  WriteTile(1, 123456, 654321, 5);
  const std::string deepest = kDir + "1/16/25/34/43/52/";
  ASSERT_TRUE(std::filesystem::exists(Host(deepest + "61.MAP")));
  std::string look = set_.StillnessLook();
  EXPECT_EQ(set_.StillnessLook(), look) << "a card that did not change looks the same";
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a file grown, its time kept",
       [&] {
         const auto file = Host(deepest + "61.MAP");
         const auto time = std::filesystem::last_write_time(file);
         WriteHost(deepest + "61.MAP", std::vector<std::uint8_t>(9, 0x5A));
         std::filesystem::last_write_time(file, time);
       }},
      {"a file's time alone",
       [&] {
         const auto file = Host(deepest + "61.MAP");
         std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(7));
       }},
      {"a tile put in beside the deepest", [&] { WriteHost(deepest + "62.MAP", {1, 2, 3}); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    const std::string next = set_.StillnessLook();
    EXPECT_NE(next, look);
    look = next;
  }
}

// A vendor list cut short (a copy of it that stopped halfway) is made whole again as this map folder's
// record is taken out of it, wherever no other map's record is lost by it: beside no other map folder
// the list goes, and beside one whose record is there whole it keeps that record. Beside a folder
// whose record lies in the part cut off, the list is left as it is, and reading it tells the file
// as one other maps share.
TEST_F(CardFileSetTest, AVendorListCutShortIsMadeWholeWhereNoOtherMapsRecordIsLost) {
  const auto listOf = [&](const std::vector<std::string>& codes) {
    CardFileSet list;
    list.SetRoot(kRoot);
    for (const std::string& code : codes) list.vendors.Append(code);
    list.SelectVendor(0);
    list.WriteVendorsStylesAndIconDefs();
    return ReadHost("POSITION/VCTMAP/VENDER.DAT");
  };
  const auto cutShort = [&](std::vector<std::uint8_t> bytes, std::size_t cut) {
    bytes.resize(bytes.size() - cut);
    WriteHost("POSITION/VCTMAP/VENDER.DAT", bytes);
    return bytes;
  };
  const auto readTells = [&](const std::string& ownCode) -> int {  // 0 read, 1 damaged, 2 shared
    CardFileSet reader;
    reader.SetRoot(kRoot);
    try {
      reader.ReadVendors(ownCode);
    } catch (const SharedCardFileDamaged&) {
      return 2;
    } catch (const DamagedCardFile&) {
      return 1;
    }
    return 0;
  };

  // This map's alone.
  cutShort(listOf({"QRVKDF2"}), 100);
  EXPECT_EQ(readTells("QRVKDF2"), 1);
  EXPECT_TRUE(set_.WithdrawVendorRecord("QRVKDF2"));
  EXPECT_FALSE(std::filesystem::exists(Host("POSITION/VCTMAP/VENDER.DAT")));

  // Another map's folder, its record whole before this map's.
  std::filesystem::create_directories(Host("POSITION/VCTMAP/OTHERMP/DATA"));
  const std::vector<std::uint8_t> both = listOf({"OTHERMP", "QRVKDF2"});
  cutShort(both, 100);
  EXPECT_EQ(readTells("QRVKDF2"), 1);
  EXPECT_TRUE(set_.WithdrawVendorRecord("QRVKDF2"));
  VendorList mended;
  {
    CardFileReader reader;
    ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\VENDER.DAT"));
    CardInput in(reader);
    mended.Read(in);
  }
  ASSERT_EQ(mended.records.size(), 1u);
  EXPECT_EQ(mended.records[0].code, "OTHERMP");

  // Its record in the part cut off: left as it is.
  const std::vector<std::uint8_t> cut = cutShort(listOf({"QRVKDF2", "OTHERMP"}), 100);
  EXPECT_EQ(readTells("QRVKDF2"), 2);
  EXPECT_THROW(set_.WithdrawVendorRecord("QRVKDF2"), SharedCardFileDamaged);
  EXPECT_EQ(ReadHost("POSITION/VCTMAP/VENDER.DAT"), cut);
}

// The put-right of a write cut off is done only once its removals are on the medium: a sync that
// fails is a failed put-right, and the record that names the write stays for the next look.
TEST_F(CardFileSetTest, APutRightWhoseSyncFailsFailsAndKeepsItsRecord) {
  set_.WriteVendorsStylesAndIconDefs();
  WriteTile(1, 3, 4, 5);
  RunRecord record;
  record.directory = "QRVKDF2";
  record.added = {{1, 3, 4}};
  const std::string tile = set_.TilePath(1, 3, 4);
  record.placed = {{CardFileSet::CardPathOf(tile), *set_.IdentityOnCard(tile)}};
  set_.WriteRunRecord(record);
  {
    testsupport::ScopedFileFault unsynced(card_.path(),
                                          {EIO, std::nullopt, testsupport::FileFault::Scope::kFolderSyncs});
    EXPECT_EQ(CatchKdf2([&] {
                set_.PutRightUnfinishedRun(record, "", CardFileSet::PutRightWay::kUndo);
                set_.SyncChanges();
              }),
              (KDF2Exception{1, kFileNotReady}));
  }
  EXPECT_FALSE(std::filesystem::exists(Host(kDir + "1")));
  RunRecord kept;
  EXPECT_EQ(set_.ReadRunRecord(kept), CardFileSet::RecordFound::kRead);
  EXPECT_EQ(kept, record);
}

TEST_F(CardFileSetTest, ARemovedOrUnknownCardIsReported) {
  // The card's folder is gone: not ready, for writing and for free space.
  testsupport::TempDir other;
  const auto gone = other.path() / "gone";
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + gone.string()));
  EXPECT_EQ(CatchKdf2([&] { WriteTile(0, 1, 1, 4); }), (KDF2Exception{1, kFileNotReady}));
  EXPECT_FALSE(set_.QueryFreeSpace());
  EXPECT_FALSE(std::filesystem::exists(gone));  // nothing made in its place
  // An optional file is absent only when it does not exist: on a card that is gone it is not.
  EXPECT_EQ(CatchKdf2([&] { set_.ReadVendors(); }), (KDF2Exception{1, kFileNotReady}));
  CardFileReader reader;
  EXPECT_FALSE(reader.Open("E:\\POSITION\\VCTMAP\\VENDER.DAT"));
  EXPECT_EQ(reader.LastError(), kFileNotReady);  // gone, for a reader as for a writer

  platform::setCurrentDrives(platform::DriveTable());
  EXPECT_EQ(CatchKdf2([&] { set_.WriteVendorsStylesAndIconDefs(); }), (KDF2Exception{1, kFileInvalidDrive}));
}

TEST_F(CardFileSetTest, FoldersChangedBehindTheSetsBackAreLookedUpAgain) {
  // The set remembers the folders it made; someone else deleting them costs a second look.
  WriteTile(0, 1, 1, 4);
  std::filesystem::remove_all(Host(kDir));
  WriteTile(0, 1, 2, 4);
  EXPECT_EQ(FilesOnCard(), std::vector<std::string>{kDir + "0/00/00/00/00/00/12.MAP"});

  // The card pulled out mid-run, its drive still mapped: not ready, and nothing made in its place.
  const auto pulled = card_.path().parent_path() / (card_.path().filename().string() + "-pulled");
  std::filesystem::rename(card_.path(), pulled);
  EXPECT_EQ(CatchKdf2([&] { WriteTile(0, 1, 3, 4); }), (KDF2Exception{1, kFileNotReady}));
  EXPECT_FALSE(std::filesystem::exists(card_.path()));
  std::filesystem::rename(pulled, card_.path());
}

TEST_F(CardFileSetTest, FreeSpaceClusterSizeAndSelectionErrors) {
  EXPECT_TRUE(set_.QueryFreeSpace());
  {
    testsupport::ScopedFileFault nearlyFull(card_.path(), testsupport::FileFault{0, 12345});
    EXPECT_TRUE(set_.QueryFreeSpace());
    EXPECT_EQ(set_.FreeBytes(), 12345u);
  }

  CardFileSet empty;
  EXPECT_EQ(empty.ClusterSize(), CardFileSet::kDefaultClusterSize);
  EXPECT_FALSE(empty.QueryFreeSpace());
  EXPECT_EQ(CatchKdf2([&] { empty.ReadVendors(); }), (KDF2Exception{3, 2}));
  EXPECT_EQ(CatchKdf2([&] { empty.DataFolder(); }), (KDF2Exception{3, 2}));
  empty.SetRoot("E:\\POSITION\\VCTMAP\\\\");
  EXPECT_EQ(empty.Root(), "E:\\POSITION\\VCTMAP");
  EXPECT_EQ(CatchKdf2([&] { empty.DataFolder(); }), (KDF2Exception{3, 2}));
  EXPECT_EQ(CatchKdf2([&] { empty.SelectVendor(0); }), (KDF2Exception{3, 1}));
  EXPECT_EQ(CatchKdf2([&] { empty.SetCurrentLevel(36); }), (KDF2Exception{3, 1}));
  EXPECT_EQ(CatchKdf2([&] { MapSetRecord().SetLevelCount(36); }), (KDF2Exception{3, 1}));
  EXPECT_EQ(CatchKdf2([&] { MapSetRecord().SetLevelCount(0); }), (KDF2Exception{3, 1}));
  // No level chosen yet.
  FakeTile tile(0, 0, {1});
  EXPECT_EQ(CatchKdf2([&] { set_.WriteTile(tile); }), (KDF2Exception{3, 1}));
}

TEST_F(CardFileSetTest, VendorListHeaderIsChecked) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      Bytes().s("VNDX").u16(256).u16(256).u16(0).u8(0).u8(0).z(244).v,
      Bytes().s("VNDR").u16(256).u16(257).u16(0).u8(0).u8(0).z(245).v,
      Bytes().s("VNDR").u16(256).u16(256).u16(0).u8(0).u8(1).z(244).v,  // one record promised, none there
      Bytes().s("VNDR").u16(256).v,
  };
  for (const auto& bytes : bad) {
    WriteHost("POSITION/VCTMAP/VENDER.DAT", bytes);
    EXPECT_EQ(CatchKdf2([&] { set_.ReadVendors(); }), (KDF2Exception{4, 0}));
  }
}

TEST(FileLayerTest, ClosedWithoutUsersOpenWhileUsed) {
  CardFileReader reader;
  EXPECT_FALSE(reader.Open("E:\\X"));
  EXPECT_EQ(reader.LastError(), kFileLayerClosed);
  {
    CardFileSet set;
    EXPECT_FALSE(FileLayer::IsClosed());
    EXPECT_TRUE(tul::fixed_block_allocator::trace_enabled());
  }
  EXPECT_TRUE(FileLayer::IsClosed());
}

TEST(FileErrorTest, ErrnoMapping) {
  const std::tuple<int, bool, FileError> cases[] = {
      {ENOSPC, true, kFileDiskFull},
      {EROFS, true, kFileWriteProtected},
      {EACCES, true, kFileAccessDenied},
      {EPERM, false, kFileAccessDenied},
      {ENOENT, false, kFileNotFound},
      {ENOTDIR, true, kFileNotFound},
      {ENOMEDIUM, true, kFileNotReady},
      {ENXIO, true, kFileNotReady},
      {ENODEV, true, kFileInvalidDrive},
      {ENOMEM, true, kFileOutOfMemory},
      {EIO, true, kFileNotReady},
      // A card pulled out (its file system perhaps still mounted) is not ready for a reader too,
      // so that a run reading it says the card went rather than anything else.
      {EIO, false, kFileNotReady},
      {ENOMEDIUM, false, kFileNotReady},
      {ENXIO, false, kFileNotReady},
      {ENODEV, false, kFileNotReady},
  };
  for (const auto& [errorNumber, writer, code] : cases)
    EXPECT_EQ(FileErrorFromErrno(errorNumber, writer), code)
        << errorNumber << (writer ? " writer" : " reader");
  // Write-protected and full are the writer's codes; a reader sees other errors.
  for (const int errorNumber : {EROFS, ENOSPC})
    EXPECT_EQ(FileErrorFromErrno(errorNumber, false), kFileOtherError) << errorNumber;
}

}  // namespace
}  // namespace tilewright::testing
