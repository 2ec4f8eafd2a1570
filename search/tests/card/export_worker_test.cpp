// The export worker over a synthetic disc with address and facility indexes and a card folder:
// files byte for byte against hand-written tables, sizes equal to what is then written, cancels
// at every checkpoint, failures of the disc, the converter and the card.

#include "card/export_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "../disc/disc_index_fixture.h"
#include "card/card_names.h"
#include "card/card_search_reader.h"
#include "card_fixture.h"
#include "disc/disc_searches.h"
#include "platform/drive_table.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

using namespace disctest;
using cardtest::ExpectedBytes;
using cardtest::zeros;

const std::string kService = "\xBB\xB0\xCB\xDE\xBD";  // facility name number 5

// Declared ahead of its definition beside the merge tests, because a layout test above those uses
// it too.
std::vector<std::string> textsOf(const std::filesystem::path& path, std::vector<int> prefectures);

// Plays the owner the worker works for. It lends out its lists by reference, and the worker edits
// them: sizing fills in a reservation's size, and an export removes a reservation once its file is
// written. Whatever the worker posts is only recorded, so a test can check it afterwards.
class FakeOwner final : public SrchDataExportOwner {
 public:
  std::vector<AddrSrchFileInfo>& addressReservations() override { return addressReserved; }
  std::vector<InstSrchFileInfo>& facilityReservations() override { return facilityReserved; }
  std::vector<AddrSrchFileInfo>& addressCardFiles() override { return addressCard; }
  std::vector<InstSrchFileInfo>& facilityCardFiles() override { return facilityCard; }
  // Both answers are constant, so the tests here run each step as if its list had changed.
  bool addressChanged() const override { return true; }
  bool facilityChanged() const override { return true; }
  std::uint32_t clusterSize() const override { return cluster; }
  char cardDrive() const override { return 'E'; }
  // The set is null until openDisc has run. The tests without a disc must therefore keep to calls
  // that do not ask for the indexes.
  DiscIndexSet& discIndexes() override { return *set; }
  short mapHandle() const override { return handle; }
  std::uint16_t categoryCode(std::uint8_t kind) override { return code(kind); }
  void postProgress(int step, int value) override {
    // The report is recorded before the hook runs. The hook is called inside the worker's own
    // step, which lets a test request a cancel or change something at an exact point of the run.
    progress.emplace_back(step, value);
    if (onProgress) onProgress();
  }
  void postAddressRowSized(int row) override { addressRows.push_back(row); }
  void postFacilityRowSized(int row) override { facilityRows.push_back(row); }
  void reportCardFileProblem(const CardFileProblem& p) override { problems.push_back(p); }

  // Looks through everything posted since the list was last cleared, so a test that runs a step
  // several times has to clear progress itself before it can tell the runs apart.
  bool posted(int step, int value) const {
    return std::find(progress.begin(), progress.end(), std::make_pair(step, value)) != progress.end();
  }

  std::vector<AddrSrchFileInfo> addressReserved, addressCard;
  std::vector<InstSrchFileInfo> facilityReserved, facilityCard;
  // Totals are rounded up to this size for each file: one of 484 bytes counts as 512 and one of
  // 2977 as 3072.
  std::uint32_t cluster = 512;
  DiscIndexSet* set = nullptr;
  short handle = -1;
  // Shifts the kind by 100, so a converted code can be told from the raw one in the written bytes:
  // the kind 9 used below appears as 109, 00 6D in the file.
  std::function<std::uint16_t(std::uint8_t)> code = [](std::uint8_t kind) {
    return std::uint16_t(kind + 100);
  };
  std::function<void()> onProgress;
  std::vector<std::pair<int, int>> progress;
  std::vector<int> addressRows, facilityRows;
  std::vector<CardFileProblem> problems;
};

// A key whose compare and display texts are the same and which leads to a further run of cells, as
// a city leads to its towns.
IndexCellSpec asciiKeyTo(const std::string& text, IndexRun run) {
  IndexCellSpec c = IndexCellSpec::key(1, text, text);
  c.child = std::make_shared<IndexRun>(std::move(run));
  return c;
}
// A key that ends the tree: it carries a place record instead of a child run, and its display text
// is empty. The byte is the last of the nine in the written place entry, so a different value for
// each block shows which place went where.
IndexCellSpec block(const std::string& key, std::int32_t lon, std::int32_t lat, std::uint8_t byte) {
  IndexCellSpec c = IndexCellSpec::key(1, key, "");
  c.record = encodePlaceRecord(lon, lat, byte);
  return c;
}

// Tokyo: city "AB" with a town "T1" of one place and a town "T2" of blocks 1-1, 1-2 and 3;
// cities "CD" and "EF" of one town each. Keys: cities 4/4, towns c 4 d 2, blocks c 4 d 0.
IndexTreeSpec smallAddressTree() {
  IndexTreeSpec t;
  t.attribute = 0x10;
  IndexRootSpec tokyo;
  tokyo.displaySize = tokyo.compareSize = 4;
  // In runAt the two sizes after the cells are display first, then compare: 2, 4 for the towns and
  // 0, 4 for the blocks. T1 has no cells, so its own position becomes its one place. T2 has blocks
  // whose shared "1-" makes the export form a sub-group.
  tokyo.cells.push_back(asciiKeyTo(
      "AB", runAt(1000, 2000,
                  {asciiKeyTo("T1", runAt(1100, 2100)),
                   asciiKeyTo("T2", runAt(1200, 2200,
                                          {block("1-1", 1201, 2201, 0xA1), block("1-2", 1202, 2202, 0xA2),
                                           block("3", 1203, 2203, 0xA3)},
                                          0, 4))},
                  2, 4)));
  tokyo.cells.push_back(asciiKeyTo("CD", runAt(3000, 4000, {asciiKeyTo("T3", runAt(3100, 4100))}, 2, 4)));
  tokyo.cells.push_back(asciiKeyTo("EF", runAt(5000, 6000, {asciiKeyTo("T4", runAt(5100, 6100))}, 2, 4)));
  t.prefectureRoots[kTokyo] = tokyo;
  return t;
}

// Tokyo's node of a place cell among two facilities.
IndexTreeSpec placeAmongFacilities() {
  IndexTreeSpec t;
  t.attribute = 0x10;
  IndexRootSpec root;
  root.cells.push_back(keyRecord(1, "a", "", encodeFacilityRecord(0, 9, 1, 2, "", "First")));
  // The last two values are the display and compare sizes of the records that follow. Keeping them
  // at 8 and 8 leaves "b" as long as "a", 26 bytes each.
  root.cells.push_back(IndexCellSpec::position(5, 6, 8, 8));
  root.cells.push_back(keyRecord(1, "b", "", encodeFacilityRecord(0, 9, 3, 4, "", "Second")));
  t.prefectureRoots[kTokyo] = root;
  return t;
}

// Bit 0x10 of the attribute says that the tree is divided by prefecture. The same single facility
// then hangs under Tokyo; otherwise it sits in the one common root.
IndexTreeSpec serviceTree(std::uint8_t attribute) {
  IndexTreeSpec t;
  t.attribute = attribute;
  IndexRootSpec root;
  root.cells.push_back(keyRecord(1, "k0", "", encodeFacilityRecord(0, 9, 1, 2, "", "Ueno")));
  if (attribute & 0x10) {
    t.prefectureRoots[kTokyo] = root;
  } else {
    t.root = root;
  }
  return t;
}

// Holds a disc, a card folder and a worker joined through the owner. A test calls openDisc first,
// then reserves cities or categories, then runs steps of the worker; reservations made in between
// stay in the owner until an export has written them.
class ExportWorkerTest : public DiscIndexTest {
 protected:
  // A disc of the small address tree and the facility name 5 with categories "CAT" (divided by
  // prefecture) and "FLAT" (not divided), dated 01/04/05.
  void openDisc(IndexTreeSpec address = smallAddressTree()) {
    SearchIndexSpec recipe;
    recipe.address = std::move(address);
    recipe.telephone = sampleTelephoneTree();
    recipe.facilities.push_back(
        {kService,
         {},
         {{"CAT", serviceTree(0x10)}, {"FLAT", serviceTree(0)}, {"POS", placeAmongFacilities()}}});
    DiscBuilder disc = sampleDisc();
    disc.label().shortText2 = "01/04/05";
    // The indexes have to be in the disc before it is opened, and they have to be read before the
    // set is handed to the owner, since the worker's steps take everything about the disc from
    // there.
    layout = writeSearchIndexes(disc, recipe);
    owner.handle = open(disc);
    set.ReadIndexes(owner.handle, owner.handle);
    owner.set = &set;
    worker.SetOwner(&owner);
  }

  // State 4 marks a reservation that takes no other file's place. A test that wants to replace a
  // file changes the state and sets replacePath afterwards.
  void reserveCity(const std::string& city) {
    AddrSrchFileInfo r;
    r.prefecture = prefectureNames()[kTokyo];
    r.city = city;
    r.state = 4;
    owner.addressReserved.push_back(r);
  }
  // The address files of three cities written to the card.
  void exportThreeCities() {
    // The export works from the last reservation back, so on an empty card EF becomes file 1, CD
    // file 2 and AB file 3.
    for (const char* city : {"AB", "CD", "EF"}) reserveCity(city);
    worker.ExportAddrSrchData();
  }
  // Every address file on the card deleted.
  void deleteEveryAddressFile() {
    // The deletion works on the owner's list and its marks, so the card is listed afresh and each
    // file marked before the step is started.
    owner.addressCard = worker.ListAddrSrchFiles();
    for (AddrSrchFileInfo& file : owner.addressCard) file.state = kSrchFileToDelete;
    worker.DeleteAddrSrchData();
  }
  void reserveCategory(const std::string& category, const std::string& mergePath = "") {
    InstSrchFileInfo r;
    r.facilityName = kService;
    r.category = category;
    r.mergePath = mergePath;
    // A reservation with a merge path gets state 5, one without gets 4. The path is a drive path
    // such as "E:\\...", unlike the host paths that facilityFile returns.
    r.state = mergePath.empty() ? 4 : 5;
    owner.facilityReserved.push_back(r);
  }

  std::filesystem::path addressFile(int n) const {
    return drive.lmp2() / "ADDRSRCH" / "13" / std::to_string(n);
  }
  std::filesystem::path facilityFile(int n) const {
    return drive.lmp2() / "INSTSRCH" / "5" / std::to_string(n);
  }

  // Members are destroyed in reverse order: the worker goes first, then the owner it points to,
  // and last the drive, which puts the file system and the drive table back. The worker must stay
  // declared after the owner.
  cardtest::CardDrive drive;
  FakeOwner owner;
  SrchDataExportWorker worker;
};

// Hex text for n blanks. The texts copied from the disc are padded with blanks up to a closing
// NUL, so a title of 10 letters in a field of 32 bytes has 21 blanks.
std::string blanks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "20 ";
  return out;
}

// Covers the three shapes a town can take: a single place, a group of blocks, and a group within
// that group. The city's block comes first, then the groups, an inner one before the one that
// points to it, then the places.
TEST_F(ExportWorkerTest, AddressFileOfACityWithGroupsMatchesTheHandWrittenTable) {
  openDisc();
  reserveCity("AB");
  worker.ExportAddrSrchData();
  const std::vector<std::uint8_t> bytes = cardtest::readHostFile(addressFile(1));
  // The parts add up to 324 for the header, 48 for the city's node block, 36 for the sub-group, 40
  // for the group G and four places of 9 bytes.
  ASSERT_EQ(bytes.size(), 484u);
  // The block size at 60 is 48 and covers only the block header and the two town records, not the
  // groups behind them. In the sub-group the keys lose what they share, so 1-1 and 1-2 become 1
  // and 2. Its place is the mean of the two, cut to whole numbers: 1201 and 1202 give 1201, which
  // is 04 B1. A group's count includes its leading position record, hence 3 for two keys.
  cardtest::expectLayout(
      bytes, {
                 {0, "00 00 00 00  00 00 00 01  00 00 01 E4", "header words and size"},
                 {12, "53 41 4D 50 4C 45 20 4D 41 50 " + blanks(21) + "00", "disc title"},
                 {44, "30 31 2F 30 34 2F 30 35 " + blanks(7) + "00", "data date, blank-padded on the disc"},
                 {60, "00 00 00 30  00 00 01 44", "node block size and offset"},
                 {68, "41 42 " + zeros(254), "city name"},
                 {324, "00 00 03 E8  00 00 07 D0  00 00 00 02  10 00 02 04",
                  "city node block: place, 2 towns, sizes"},
                 {340, "00 00 01 C0  00 00 00 01  10 00  54 31 00 00  54 31", "T1: its one place"},
                 {356, "00 00 01 98  00 00 00 03  40 00  54 32 00 00  54 32", "T2: its group G of 3 records"},
                 {372, "00 00 04 B1  00 00 08 99  30 00 00 02", "sub-group of 1: mean place, key size 2"},
                 {384, "00 00 01 C9  00 00 00 01  10 00  31 00", "1-1"},
                 {396, "00 00 01 D2  00 00 00 01  10 00  32 00", "1-2"},
                 {408, "00 00 04 B0  00 00 08 98  30 00 00 04", "G: the town's place, key size 4"},
                 {420, "00 00 01 74  00 00 00 03  40 00  31 20 2D 00", "\"1 -\": the sub-group"},
                 {434, "00 00 01 DB  00 00 00 01  10 00  33 00 00 00", "3: its place"},
                 {448, "00 00 04 4C  00 00 08 34  00", "T1's place"},
                 {457, "00 00 04 B1  00 00 08 99  A1", "1-1's place"},
                 {466, "00 00 04 B2  00 00 08 9A  A2", "1-2's place"},
                 {475, "00 00 04 B3  00 00 08 9B  A3", "3's place"},
             });
  // A written city leaves the reservations, and the address export, which is step 4, ends with
  // 100.
  EXPECT_TRUE(owner.addressReserved.empty());
  EXPECT_TRUE(owner.posted(4, 100));
}

// The length is 2904 for the header and table, 16 for the block header, 26 for the record with its
// two 8-byte keys, and 31 for the entry, which is 27 plus "Ueno".
TEST_F(ExportWorkerTest, FacilityFileMatchesTheHandWrittenTable) {
  openDisc();
  reserveCategory("CAT");
  worker.ExportInstSrchData();
  const std::vector<std::uint8_t> bytes = cardtest::readHostFile(facilityFile(1));
  ASSERT_EQ(bytes.size(), 2977u);
  // The size in Tokyo's entry is copied from the disc's index, not worked out from the file. It
  // depends on how the disc was built, so it is read here and put into the table as four bytes,
  // highest first.
  const std::uint32_t discSize = set.FindFacilityTree(kService, "CAT")->prefectures[kTokyo].size;
  char size[32];
  std::snprintf(size, sizeof size, "%02X %02X %02X %02X", discSize >> 24, (discSize >> 16) & 0xFF,
                (discSize >> 8) & 0xFF, discSize & 0xFF);
  cardtest::expectLayout(
      bytes, {
                 {0, "00 00 00 00  00 00 00 01  00 00 0B A1  00 00 01 10", "header"},
                 {16, "43 41 54 " + zeros(253), "category name"},
                 {272, zeros(56 * 12), "prefectures before Tokyo"},
                 {944, "00 00 0B 58 " + std::string(size), "Tokyo: node block offset, the disc's size"},
                 {952, "53 41 4D 50 4C 45 20 4D 41 50 " + blanks(21) + "00", "Tokyo: disc title"},
                 {984, "30 31 2F 30 34 2F 30 35 " + blanks(7) + "00", "Tokyo: date"},
                 {1000, zeros(56 * 34), "prefectures after Tokyo"},
                 {2904, "00 00 00 00  00 00 00 00  00 00 00 01  00 00 08 08", "node block"},
                 {2920, "00 00 0B 82  00 00 00 1F  10 00  6B 30 " + zeros(6) + zeros(8), "k0"},
                 {2946, "00 00 00 01  00 00 00 02  00 00  00 6D " + zeros(14) + "55 65 6E 6F 00", "Ueno"},
             });
}

// Only data filed under a prefecture is cut out. The facility in the common root is left behind,
// but the file is still written with its full table of 47 entries of 56 bytes, so that 2904
// remains the start of the data.
TEST_F(ExportWorkerTest, TreeNotDividedByPrefectureGivesTheWholeEmptyTable) {
  openDisc();
  reserveCategory("FLAT");
  worker.ExportInstSrchData();
  const std::vector<std::uint8_t> bytes = cardtest::readHostFile(facilityFile(1));
  ASSERT_EQ(bytes.size(), 2904u);
  cardtest::expectLayout(bytes, {{8, "00 00 0B 58", "size"}, {272, zeros(2632), "47 empty entries"}});
}

// A position record takes 12 bytes in the node block and has no entry of its own. Entries
// therefore start at 2904 + 80 = 2984 (0BA8), and the second follows 32 bytes later at 3016
// (0BC8). Counting the place as a full record of 26 bytes, or giving it an entry, would move these
// targets.
TEST_F(ExportWorkerTest, PlaceAmongFacilitiesKeepsItsTwelveBytesAndTheOffsetsHold) {
  openDisc();
  reserveCategory("POS");
  worker.ExportInstSrchData();
  const std::vector<std::uint8_t> bytes = cardtest::readHostFile(facilityFile(1));
  // Node block: 16 + 26 + 12 + 26; the entries follow it.
  ASSERT_EQ(bytes.size(), 2904u + 80 + (27 + 5) + (27 + 6));
  cardtest::expectLayout(bytes, {
                                    {2920, "00 00 0B A8  00 00 00 20  10 00", "a: first entry"},
                                    {2946, "00 00 00 05  00 00 00 06  30 00 08 08", "the place"},
                                    {2958, "00 00 0B C8  00 00 00 21  10 00", "b: second entry"},
                                });
  EXPECT_EQ(textsOf(facilityFile(1), {kTokyo}), (std::vector<std::string>{"First"}));
}

// A size shown before the export has to be what the export then writes. Each reservation keeps the
// exact length of its file, while the total adds the lengths rounded up to clusters one by one.
TEST_F(ExportWorkerTest, SizeEqualsTheBytesThenWrittenRoundedToClusters) {
  openDisc();
  reserveCity("AB");
  reserveCity("CD");
  reserveCategory("CAT");
  std::uint32_t addressSize = 0;
  std::uint32_t facilitySize = 0;
  ASSERT_TRUE(worker.CalcAddrSize(addressSize));
  ASSERT_TRUE(worker.CalcInstSize(facilitySize));
  // Copied now, because the export below removes the reservations together with their sizes.
  const std::uint32_t ab = owner.addressReserved[0].size;
  const std::uint32_t cd = owner.addressReserved[1].size;
  // Rows are sized from first to last, the opposite of the order in which the files are written.
  EXPECT_EQ(owner.addressRows, (std::vector<int>{0, 1}));
  EXPECT_EQ(owner.facilityRows, (std::vector<int>{0}));
  EXPECT_TRUE(owner.posted(1, 100));
  EXPECT_TRUE(owner.posted(2, 100));
  worker.ExportAddrSrchData();
  worker.ExportInstSrchData();
  // Written last first: "CD" is file 1.
  EXPECT_EQ(std::filesystem::file_size(addressFile(1)), cd);
  EXPECT_EQ(std::filesystem::file_size(addressFile(2)), ab);
  EXPECT_EQ(ab, 484u);
  // Each city takes one cluster of its own: 484 bytes for AB, and fewer for CD, which has only one
  // town.
  EXPECT_EQ(addressSize, 512u + 512u);
  EXPECT_EQ(std::filesystem::file_size(facilityFile(1)), 2977u);
  EXPECT_EQ(facilitySize, 3072u);
}

// Writing from the end lets the worker take the finished reservation off the list without moving
// the others. The listing follows the file numbers, so it shows the cities in the reverse of the
// order in which they were reserved.
TEST_F(ExportWorkerTest, ThreeReservationsAreWrittenLastFirstAndListed) {
  openDisc();
  reserveCity("AB");
  reserveCity("CD");
  reserveCity("EF");
  worker.ExportAddrSrchData();
  EXPECT_TRUE(owner.addressReserved.empty());
  const std::vector<AddrSrchFileInfo> listed = worker.ListAddrSrchFiles();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].city, "EF");
  EXPECT_EQ(listed[1].city, "CD");
  EXPECT_EQ(listed[2].city, "AB");
  EXPECT_EQ(listed[0].prefecture, prefectureNames()[kTokyo]);
  EXPECT_EQ(listed[0].discTitle, "SAMPLE MAP");
}

// A cancel requested at every progress report of a run, one run each: whatever the checkpoint
// that sees it (or none, after the last), the acknowledgement comes, nothing is half-written, and
// every reservation is either on the card or still reserved.
TEST_F(ExportWorkerTest, CancelAtEachCheckpointIsAcknowledgedAndLosesNothing) {
  openDisc();
  std::size_t reports = 0;
  {
    reserveCity("AB");
    reserveCity("CD");
    reserveCity("EF");
    worker.ExportAddrSrchData();
    // An undisturbed run tells how many reports there are, so the loop can place a cancel at each
    // one without a fixed number that would go stale when reports are added.
    reports = owner.progress.size();
  }
  ASSERT_GT(reports, 5u);
  for (std::size_t k = 0; k < reports; ++k) {
    SCOPED_TRACE(k);
    std::filesystem::remove_all(drive.lmp2());
    owner.addressReserved.clear();
    // Cleared for each run, since posted would otherwise find the 101 of an earlier one.
    owner.progress.clear();
    reserveCity("AB");
    reserveCity("CD");
    reserveCity("EF");
    platform::Event acknowledged(platform::Event::Reset::Manual);
    std::size_t seen = 0;
    owner.onProgress = [&] {
      // The counter goes up at every report but matches k once, so exactly one cancel is requested
      // in a run.
      if (seen++ == k) worker.RequestCancel(&acknowledged);
    };
    // The worker has to be in a working state before the step starts: a request made to an idle
    // one is acknowledged at once and would not test the checkpoints.
    worker.SetState(SrchDataExportWorker::kAddressExport);
    std::uint32_t code = 0;
    std::string where;
    // A code of 0 is allowed here: a cancel that comes after the last checkpoint finds the export
    // already finished.
    code = cardtest::srchCode([&] { worker.ExportAddrSrchData(); }, &where);
    owner.onProgress = nullptr;
    EXPECT_TRUE(acknowledged.isSet());
    const auto written = cardsearch::ListAddrSrchFiles('E');
    // Written and still reserved must add up to three, and the loop below makes sure that no city
    // is in both lists. Together they show that nothing is lost or done twice.
    EXPECT_EQ(written.size() + owner.addressReserved.size(), 3u);
    for (const auto& file : written) {
      for (const auto& left : owner.addressReserved) EXPECT_NE(file.city, left.city);
    }
    // The 101 of step 4 belongs to a cancel noticed by the export itself. Stopped deeper down, or
    // not at all, the run must not have posted it.
    if (code == 1020 && where == "ExportAddrSrchData") {
      EXPECT_TRUE(owner.posted(4, 101));
    } else {
      EXPECT_FALSE(owner.posted(4, 101));
    }
    // The first report comes before any city is complete, so this cancel is met while the data is
    // being cut out: the code is 1015 and the card has no file.
    if (k == 0) {
      EXPECT_EQ(code, 1015u);
      EXPECT_TRUE(written.empty());
    }
    // The cancel stays in the state after the step has returned; without this the next run would
    // begin cancelled.
    worker.ClearState();
  }
}

TEST_F(ExportWorkerTest, CancelDuringSizingIsAcknowledgedAndReportsNoSize) {
  openDisc();
  reserveCity("AB");
  reserveCategory("CAT");
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (auto& r : owner.addressReserved) r.size = 0;
    platform::Event acknowledged(platform::Event::Reset::Manual);
    int seen = 0;
    owner.onProgress = [&] {
      if (seen++ == k) worker.RequestCancel(&acknowledged);
    };
    std::uint32_t size = 0;
    // The result is not checked, as a late cancel may come when the size is already complete. What
    // matters is that the acknowledgement arrives in each case.
    worker.CalcAddrSize(size);
    EXPECT_TRUE(acknowledged.isSet());
    // Drops the cancel so that the next pass starts from a fresh state, as does the facility
    // sizing after the loop.
    worker.ClearState();
  }
  owner.onProgress = nullptr;
  platform::Event acknowledged(platform::Event::Reset::Manual);
  int seen = 0;
  owner.onProgress = [&] {
    // Requested at the second report, with more of the category still to come, so this run is
    // certain to notice it and has to return false.
    if (seen++ == 1) worker.RequestCancel(&acknowledged);
  };
  std::uint32_t size = 0;
  EXPECT_FALSE(worker.CalcInstSize(size));  // seen at the next prefecture
  EXPECT_TRUE(acknowledged.isSet());
}

// No step is running that could reach a checkpoint, so the request has to set the event itself or
// the one waiting for it would hang. The state still turns to cancelled. The worker has no owner
// here, and the request must not need one.
TEST_F(ExportWorkerTest, CancelWhileIdleIsAcknowledgedAtOnce) {
  platform::Event acknowledged(platform::Event::Reset::Manual);
  worker.RequestCancel(&acknowledged);
  EXPECT_TRUE(acknowledged.isSet());
  EXPECT_EQ(worker.GetState(), SrchDataExportWorker::kCancelRequested);
}

TEST_F(ExportWorkerTest, ReadFailureWritesNothingForTheCityAndKeepsItReserved) {
  IndexTreeSpec damaged = smallAddressTree();
  // The offset is sent far beyond the end of the disc, so reading what lies under T3 fails while
  // AB stays readable.
  damaged.prefectureRoots[kTokyo].cells[1].child->cells[1].ds = 0x7FFFFF00;  // CD's town T3
  openDisc(damaged);
  reserveCity("AB");
  reserveCity("CD");
  std::string where;
  // CD is reserved last and so comes first. Its failure ends the whole export before AB is tried,
  // which is why no file exists and both reservations remain.
  EXPECT_EQ(cardtest::srchCode([&] { worker.ExportAddrSrchData(); }, &where), 1020u);
  EXPECT_EQ(where, "ProcessAbort");
  EXPECT_FALSE(std::filesystem::exists(addressFile(1)));
  ASSERT_EQ(owner.addressReserved.size(), 2u);
  std::uint32_t size = 0;
  // With AB taken out the sizing meets the damaged city alone. The same failed read shows here as
  // 1015 from ReadOazaCell, where the export turned it into 1020 from ProcessAbort.
  owner.addressReserved.erase(owner.addressReserved.begin());
  EXPECT_EQ(cardtest::srchCode([&] { worker.CalcAddrSize(size); }, &where), 1015u);
  EXPECT_EQ(where, "ReadOazaCell");
}

// A reservation can name a city that the inserted disc does not have. That ends the export like a
// failed read, and no file without places is left under its name.
TEST_F(ExportWorkerTest, CityTheDiscLacksIsNotWritten) {
  openDisc();
  reserveCity("ZZ");
  EXPECT_EQ(cardtest::srchCode([&] { worker.ExportAddrSrchData(); }), 1020u);
  EXPECT_FALSE(std::filesystem::exists(addressFile(1)));
  EXPECT_EQ(owner.addressReserved.size(), 1u);
}

TEST_F(ExportWorkerTest, CardRemovedDuringAWriteFailsTheStepAndKeepsTheReservation) {
  openDisc();
  reserveCity("AB");
  // Set after openDisc, so the disc is already open; the fault falls only on the card's folder,
  // and only once the file has been opened for writing.
  drive.removeCardWhenWriting();
  std::string where;
  EXPECT_EQ(cardtest::srchCode([&] { worker.ExportAddrSrchData(); }, &where), 1022u);
  EXPECT_EQ(where, "ExportAddrSrchData");
  // 102 is the value posted for a step that failed on the card, as 100 is for one completed and
  // 101 for one cancelled.
  EXPECT_TRUE(owner.posted(4, 102));
  EXPECT_EQ(owner.addressReserved.size(), 1u);
}

// Another card put in the moment the first is taken out, holding search files of the same
// names: what is left of an export or a deletion changes nothing there, and the step tells the
// card removed.
TEST_F(ExportWorkerTest, AnotherCardPutInDuringAStepIsLeftAsItWas) {
  openDisc();
  exportThreeCities();
  // Both folders lie beside the card's in the same temporary directory, so exchanging the cards is
  // a plain rename there.
  const std::filesystem::path kept = drive.card().parent_path() / "other-card-as-it-was";
  const std::filesystem::path away = drive.card().parent_path() / "first-card-out";
  std::filesystem::copy(drive.card(), kept, std::filesystem::copy_options::recursive);
  const testsupport::FolderContents otherCard = testsupport::folderContents(kept);
  // Right after the named call the card's folder is moved away and a copy of the other card takes
  // its path. The step still holds the same drive letter and the same file names, so only a check
  // that it is the same card can stop it.
  const auto changeCardAfter = [&](const char* call) {
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(),
        [call](const std::string& c, const std::filesystem::path&) { return c == call; },
        [&] {
          std::filesystem::rename(drive.card(), away);
          std::filesystem::copy(kept, drive.card(), std::filesystem::copy_options::recursive);
        }));
  };
  struct Case {
    const char* what;
    const char* call;  // after which the card changes
    std::function<void()> step;
  };
  // The deletion finds its three files because the first card is put back after each case, and the
  // export case ends before it has replaced any of them.
  const Case cases[] = {
      {"an export", "openForWrite", [&] { exportThreeCities(); }},
      {"a deletion", "remove", [&] { deleteEveryAddressFile(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    changeCardAfter(c.call);
    EXPECT_EQ(cardtest::srchCode(c.step), 1022u);
    // The ordinary file system comes back before the comparison, so that looking at the folders
    // cannot set off another change.
    platform::setCurrentFileSystem(nullptr);
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(drive.card())),
              std::vector<std::string>{});
    std::filesystem::remove_all(drive.card());
    std::filesystem::rename(away, drive.card());
  }
}

// The card's letter moving in the middle of a step (another disk mounted takes E:, the card is F:
// now): the step goes on with its card and ends as any other, and the disk at the old letter, with
// search files of the same names, is left as it was.
TEST_F(ExportWorkerTest, ACardWhoseLetterMovesDuringAStepIsWrittenOnAllTheSame) {
  openDisc();
  const std::filesystem::path other = drive.card().parent_path() / "other-disk";
  struct Case {
    const char* what;
    const char* call;  // after which the letter moves
    std::function<void()> step;
    std::size_t filesAfter;
  };
  const Case cases[] = {
      {"an export", "openForWrite", [&] { exportThreeCities(); }, 3},
      {"a deletion", "remove", [&] { deleteEveryAddressFile(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(other);
    std::filesystem::copy(drive.card(), other, std::filesystem::copy_options::recursive);
    // The first case starts from a card without folders, so the other disk gets the chain and
    // files 1 to 3 explicitly. Any write or removal that went by the letter would hit one of these
    // names.
    std::filesystem::create_directories(other / "PALM/PROGRAMS/LMP2/ADDRSRCH/13");
    for (const char* name : {"1", "2", "3"})
      std::ofstream(other / "PALM/PROGRAMS/LMP2/ADDRSRCH/13" / name) << "disk";
    const testsupport::FolderContents otherDisk = testsupport::folderContents(other);
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(),
        testsupport::nthCall(
            1, [&](const std::string& call, const std::filesystem::path&) { return call == c.call; }),
        [&] {
          // Only the drive table changes: the card stays in its folder and is now F, while E leads
          // to the other disk. A step that turned its E path into a folder again for each file
          // would land on that disk.
          platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + other.string() +
                                                                 ";F=removable:" + drive.card().string()));
        }));
    // Here 0 is expected, unlike with an exchanged card: the card is still there, so the step has
    // no reason to fail.
    EXPECT_EQ(cardtest::srchCode(c.step), 0u);
    platform::setCurrentFileSystem(nullptr);
    // The letter goes back to the card so that the listing below reads the card again and the next
    // case starts as this one did. The order of the cases matters, for the deletion removes the
    // three files the export wrote.
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + drive.card().string()));
    EXPECT_EQ(testsupport::changesBetween(otherDisk, testsupport::folderContents(other)),
              std::vector<std::string>{});
    EXPECT_EQ(worker.ListAddrSrchFiles().size(), c.filesAfter);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.card()))
      EXPECT_FALSE(platform::ReplacingFile::isTemporaryName(entry.path().filename().string()))
          << entry.path();
  }
}

// Cards as file systems mounted one after the other at the card's folder: a card swapped in the
// reader in the middle of an export or a deletion, the other card holding search files of the same
// names, is left byte for byte as it was, and the step tells the card removed.
TEST_F(ExportWorkerTest, ACardSwappedInTheReaderDuringAStepIsLeftAsItWas) {
  std::string why;
  // Mounting needs rights that not every machine grants. Where they are lacking the test reports
  // that it cannot be set up, which is not the same as the export failing.
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  const testsupport::TempDir images;
  const std::filesystem::path first = images / "first.img", second = images / "second.img";
  ASSERT_TRUE(testsupport::makeCardImage(first, why) && testsupport::makeCardImage(second, why)) << why;
  testsupport::CardReader reader(drive.card());
  openDisc();
  // The second card is filled first, by a real export, so that it holds files 1 to 3 with the
  // names the steps will use on the first. Its contents are noted before it is pulled.
  ASSERT_TRUE(reader.insert(second));
  exportThreeCities();
  const testsupport::FolderContents secondCard = testsupport::folderContents(drive.card());
  reader.pull();
  // The swap comes after the second such call, when the step has already changed one file on the
  // first card and is in the middle of its work.
  const auto swapAfter = [&](const char* call) {
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(),
        testsupport::nthCall(
            2, [call](const std::string& c, const std::filesystem::path&) { return c == call; }),
        [&] {
          reader.pull();
          // Inside the lambda a failed ASSERT leaves only the lambda, not the test; the failure is
          // recorded all the same.
          ASSERT_TRUE(reader.insert(second));
        }));
  };
  struct Case {
    const char* what;
    const char* call;  // the second of which the swap follows
    std::function<void()> before, step;
  };
  const Case cases[] = {
      {"an export", "openForWrite", [] {}, [&] { exportThreeCities(); }},
      {"a deletion", "remove", [&] { exportThreeCities(); }, [&] { deleteEveryAddressFile(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(reader.insert(first));
    // Each case begins with an empty first card and no reservations. The export that was cut short
    // leaves both behind, and the deletion case then fills the card itself through its before
    // step.
    std::filesystem::remove_all(drive.card() / "PALM");
    owner.addressReserved.clear();
    c.before();
    // Installed only after the preparation, whose own opened files would otherwise be counted and
    // bring the swap too early.
    swapAfter(c.call);
    EXPECT_EQ(cardtest::srchCode(c.step), 1022u);
    platform::setCurrentFileSystem(nullptr);
    EXPECT_EQ(testsupport::changesBetween(secondCard, testsupport::folderContents(drive.card())),
              std::vector<std::string>{});
    reader.pull();
  }
}

// The facility export reports under its own name and step: write protection gives 1019, and step 5
// ends with 102.
TEST_F(ExportWorkerTest, WriteProtectedCardIs1019) {
  openDisc();
  reserveCategory("CAT");
  testsupport::ScopedFileFault protectedCard(drive.card(), EROFS);
  std::string where;
  EXPECT_EQ(cardtest::srchCode([&] { worker.ExportInstSrchData(); }, &where), 1019u);
  EXPECT_EQ(where, "ExportInstSrchData");
  EXPECT_TRUE(owner.posted(5, 102));
}

TEST_F(ExportWorkerTest, ConverterFailureEndsTheFacilityExport) {
  openDisc();
  reserveCategory("CAT");
  // An ordinary exception from the owner must not escape as it is: srchCode catches only
  // TerravaSrchException, so the worker has to turn this one into a code. The failure gets a step
  // number of its own, 11, and stays readable in the state.
  owner.code = [](std::uint8_t) -> std::uint16_t { throw std::runtime_error("no code"); };
  std::string where;
  EXPECT_EQ(cardtest::srchCode([&] { worker.ExportInstSrchData(); }, &where), 1015u);
  EXPECT_EQ(where, "ProcessAbort");
  EXPECT_TRUE(owner.posted(11, 102));
  EXPECT_EQ(worker.GetState(), SrchDataExportWorker::kConverterFailed);
  EXPECT_FALSE(std::filesystem::exists(facilityFile(1)));
}

// An older card file of the category: Tokyo dated `tokyoDate`, Osaka (which the disc lacks).
std::vector<std::uint8_t> olderCardFile(const std::string& tokyoDate) {
  // Blocks and entries are added first and the offsets filled in afterwards, because all node
  // blocks come before all entries, and the first entry's place is known only once every block has
  // its size.
  InstSrchFile file;
  file.categoryName = "CAT";
  file.prefectures.resize(47);
  // The index counts from 0 and the offset is left at 0 for now. The title "OLD" differs from the
  // disc's, so a test can see from which side a table entry came.
  const auto prefecture = [&](int i, const std::string& date, const std::string& text) {
    SrchNodeBlock block;
    block.compareSize = 2;
    SrchCellRecord key;
    key.attribute = 0x10;
    key.compareKey = "K";
    key.compareSize = 2;
    block.records.push_back(key);
    file.prefectures[static_cast<std::size_t>(i)] = {0, 50, "OLD", date};
    file.nodeBlocks.push_back(block);
    file.facilities.push_back({7, 8, 0, 1, "", text});
  };
  prefecture(kTokyo, tokyoDate, "CARD TOKYO");
  prefecture(kOsaka, "99/01/01", "CARD OSAKA");
  // Offsets as the extraction lays them out.
  std::uint32_t offset = 2904;
  // Two blocks of 28 bytes lie at 2904 and 2932, so the entries start at 2960. Each is 27 + 10
  // bytes long, which puts Osaka's at 2997 and the end of the file at 3034.
  file.prefectures[kTokyo].nodeBlockOffset = offset;
  offset += file.nodeBlocks[0].size();
  file.prefectures[kOsaka].nodeBlockOffset = offset;
  offset += file.nodeBlocks[1].size();
  for (std::size_t b = 0; b < 2; ++b) {
    file.nodeBlocks[b].records[0].target = offset;
    file.nodeBlocks[b].records[0].number = file.facilities[b].size();
    offset += file.facilities[b].size();
  }
  file.fileSize = offset;
  return file.encode();
}

// Gives the first facility text of each prefecture asked for, or "-" where the table has no data
// for it. The file goes through the merge reader, so a wrong offset in a written file fails here
// as well.
std::vector<std::string> textsOf(const std::filesystem::path& path, std::vector<int> prefectures) {
  const cardsearch::InstSrchFileReader reader(cardtest::readHostFile(path));
  std::vector<std::string> out;
  for (int i : prefectures) {
    SrchNodeBlock block;
    std::vector<InstFacility> facilities;
    if (reader.entry(i).nodeBlockOffset == 0) {
      out.push_back("-");
      continue;
    }
    reader.readPrefecture(i, block, facilities);
    out.push_back(facilities.at(0).text);
  }
  return out;
}

// The choice is made for each prefecture by itself: the card's data stays if it is newer than the
// disc's or if the disc has none, and otherwise the disc's is taken. Osaka, which the disc lacks,
// therefore survives in every case.
TEST_F(ExportWorkerTest, MergeKeepsNewerAndMissingPrefecturesOfTheCardFile) {
  openDisc();
  struct Case {
    const char* cardDate;
    std::vector<std::string> texts;  // Tokyo, Osaka
  };
  for (const Case& c : {Case{"02/01/01", {"CARD TOKYO", "CARD OSAKA"}},  // card newer than 01/04/05
                        Case{"01/04/05", {"Ueno", "CARD OSAKA"}},        // same edition: the disc's
                        Case{"99/12/31", {"Ueno", "CARD OSAKA"}}}) {     // older, though "99" > "01"
    SCOPED_TRACE(c.cardDate);
    std::filesystem::remove_all(drive.lmp2());
    cardtest::writeHostFile(facilityFile(1), olderCardFile(c.cardDate));
    // Only the file of 1999 is outdated. One of the same date is not, and Osaka being on the card
    // alone does not count against it.
    EXPECT_EQ(worker.IsInstSrchFileOutdated("E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1", kService, "CAT"),
              std::string(c.cardDate) == "99/12/31");
    reserveCategory("CAT", "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1");
    worker.ExportInstSrchData();
    EXPECT_FALSE(std::filesystem::exists(facilityFile(2)));  // written over the merged file
    EXPECT_EQ(textsOf(facilityFile(1), {kTokyo, kOsaka}), c.texts);
    const std::vector<std::uint8_t> bytes = cardtest::readHostFile(facilityFile(1));
    // What is kept from the card keeps its table entry too, so the title stays that of the older
    // disc and is not replaced by the new one's.
    EXPECT_EQ(cardsearch::InstSrchFileReader(bytes).entry(kOsaka).title, "OLD");
  }
}

// A new file that takes an older one's place is written over it in one rename: until the new
// file is whole the older one stays on the card, so a write cut off loses neither.
TEST_F(ExportWorkerTest, AReplacedOrMergedFileStaysUntilItsSuccessorIsWhole) {
  openDisc();
  reserveCity("AB");
  worker.ExportAddrSrchData();
  owner.addressCard = worker.ListAddrSrchFiles();
  ASSERT_EQ(owner.addressCard.size(), 1u);
  // The mark alone would let the deletion remove the file. The reservation below names the same
  // path as the one it replaces, and so the file is left for the export to write over.
  owner.addressCard[0].state = kSrchFileReplacedByExport;
  reserveCity("AB");
  owner.addressReserved[0].state = 1;
  owner.addressReserved[0].replacePath = owner.addressCard[0].path;
  cardtest::writeHostFile(facilityFile(1), olderCardFile("99/12/31"));
  reserveCategory("CAT", "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1");

  // Started after the preparation, which itself renamed a file to 1 and would spoil the count.
  testsupport::ScopedFileSystemJournal journal;
  // The deletion runs before the exports, so this is the moment at which the older file could be
  // lost.
  worker.DeleteAddrSrchData();
  worker.ExportAddrSrchData();
  worker.ExportInstSrchData();
  const std::vector<std::string> entries = journal.entries();
  // Journal entries hold only the file name: one of the two renames is the address file, the other
  // the facility file, each number 1 in its own folder.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "rename .1.partial 1"), 2);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "remove 1"), 0);
  EXPECT_FALSE(std::filesystem::exists(addressFile(2)));
  EXPECT_FALSE(std::filesystem::exists(facilityFile(2)));
  EXPECT_EQ(worker.ListAddrSrchFiles().size(), 1u);
  EXPECT_EQ(textsOf(facilityFile(1), {kTokyo, kOsaka}), (std::vector<std::string>{"Ueno", "CARD OSAKA"}));
}

TEST_F(ExportWorkerTest, DamagedMergeFileIsReportedAndTheDiscDataTaken) {
  openDisc();
  std::vector<std::uint8_t> bad = olderCardFile("02/01/01");
  // The low byte turns the target 2960 (0B90) into 3071 (0BFF), beyond the 3034 bytes of the file.
  bad[2904 + 16 + 3] = 0xFF;  // Tokyo's record points past the end
  cardtest::writeHostFile(facilityFile(1), bad);
  reserveCategory("CAT", "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1");
  worker.ExportInstSrchData();
  // The damage costs only the prefecture it lies in. Tokyo comes from the disc although the card's
  // date is newer, while Osaka is still read from the same file and kept.
  EXPECT_EQ(textsOf(facilityFile(1), {kTokyo, kOsaka}), (std::vector<std::string>{"Ueno", "CARD OSAKA"}));
  ASSERT_EQ(owner.problems.size(), 1u);
  EXPECT_EQ(owner.problems[0].path, "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1");
}

TEST_F(ExportWorkerTest, AMergeFileThatCannotBeReadEndsTheExportAndStaysAsItWas) {
  // Only a file that is not there is absent: one the card fails to read may hold newer data,
  // which the disc's data written over it would lose. Its bytes were never read, so it is not
  // called damaged: the card failed, and the export ends as the card's failure (gone when the
  // card or its file system went away, a failed write otherwise).
  openDisc();
  const std::vector<std::uint8_t> card = olderCardFile("02/01/01");
  cardtest::writeHostFile(facilityFile(1), card);
  reserveCategory("CAT", "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\5\\1");
  const std::pair<int, std::uint32_t> cases[] = {
      {EIO, 1022}, {ENOTCONN, 1022}, {ENOMEDIUM, 1022}, {EACCES, 1021}, {EMFILE, 1021}};
  for (const auto& [errorNumber, code] : cases) {
    SCOPED_TRACE(errorNumber);
    // Only reads fail, writing would still succeed. That the file keeps its bytes is therefore the
    // worker's doing and not an effect of the fault.
    testsupport::ScopedFileFault unreadable(
        facilityFile(1), {errorNumber, std::nullopt, testsupport::FileFault::Scope::kReads});
    EXPECT_EQ(cardtest::srchCode([&] { worker.ExportInstSrchData(); }), code);
    // readHostFile opens the file directly and not through the platform's file system, so the
    // fault does not touch this check.
    EXPECT_EQ(cardtest::readHostFile(facilityFile(1)), card);
    // The reservation stays after each failure, which is also what gives the next case something
    // to export.
    EXPECT_EQ(owner.facilityReserved.size(), 1u);
    EXPECT_TRUE(owner.problems.empty()) << owner.problems.front().reason;
  }
}

// A card that fails to list its search files is the card's failure, never a damaged file: the
// listing fails as a whole, whatever it had read, and reports no file.
TEST_F(ExportWorkerTest, AListingTheCardFailsIsNotADamagedFile) {
  openDisc();
  reserveCity("AB");
  worker.ExportAddrSrchData();
  cardtest::writeHostFile(facilityFile(1), olderCardFile("02/01/01"));
  for (const int errorNumber : {EIO, ENOTCONN, ENOMEDIUM, EACCES}) {
    SCOPED_TRACE(errorNumber);
    {
      // The folders fail to list.
      testsupport::ScopedFileFault unreadable(
          drive.lmp2(), {errorNumber, std::nullopt, testsupport::FileFault::Scope::kReads});
      // The listings pass on the system's error itself and not a TerravaSrchException, so a caller
      // that catches only the latter would miss it.
      EXPECT_THROW(worker.ListAddrSrchFiles(), platform::SystemError);
      EXPECT_THROW(worker.ListInstSrchFiles(), platform::SystemError);
    }
    {
      // A file fails to read.
      testsupport::ScopedFileFault unreadable(
          facilityFile(1), {errorNumber, std::nullopt, testsupport::FileFault::Scope::kReads});
      // The fault lies on one facility file, after its folder has been listed. Leaving that file
      // out of the result would make a failing card look like one with fewer files.
      EXPECT_THROW(worker.ListInstSrchFiles(), platform::SystemError);
    }
    EXPECT_TRUE(owner.problems.empty()) << owner.problems.front().path;
    owner.problems.clear();
  }
  // With the faults gone both files are listed again: failing to read them has changed nothing on
  // the card.
  EXPECT_EQ(worker.ListAddrSrchFiles().size(), 1u);
  EXPECT_EQ(worker.ListInstSrchFiles().size(), 1u);
}

TEST_F(ExportWorkerTest, DeleteRemovesMarkedFilesAndEmptiedFolders) {
  openDisc();
  reserveCity("AB");
  reserveCity("CD");
  reserveCity("EF");
  worker.ExportAddrSrchData();
  owner.addressCard = worker.ListAddrSrchFiles();
  ASSERT_EQ(owner.addressCard.size(), 3u);
  owner.addressCard[0].state = kSrchFileToDelete;
  // No reservation names this file as the one it will replace, so the deletion removes it like the
  // one marked for deletion, and one of three remains.
  owner.addressCard[1].state = kSrchFileReplacedByExport;
  worker.DeleteAddrSrchData();
  EXPECT_EQ(worker.ListAddrSrchFiles().size(), 1u);
  EXPECT_TRUE(owner.posted(6, 100));
  owner.addressCard = worker.ListAddrSrchFiles();
  owner.addressCard[0].state = kSrchFileToDelete;
  {
    // The protection ends with this block. The failed step leaves the owner's mark in place, so
    // the same call after the block removes the file without a new listing.
    testsupport::ScopedFileFault protectedCard(drive.card(), EROFS);
    std::string where;
    EXPECT_EQ(cardtest::srchCode([&] { worker.DeleteAddrSrchData(); }, &where), 1019u);
    EXPECT_EQ(where, "DeleteAddrSrchData");
    EXPECT_TRUE(owner.posted(6, 102));
  }
  worker.DeleteAddrSrchData();
  // The last file takes its emptied folders with it, not only the prefecture's but ADDRSRCH as
  // well.
  EXPECT_FALSE(std::filesystem::exists(drive.lmp2() / "ADDRSRCH"));
}

// Done only once the card's changes are on the medium: an export, a deletion, and an export that
// only swept what a cut-off write left, end with a sync after their last change, paid for the
// run and never for each file; a sync that fails fails the step.
TEST_F(ExportWorkerTest, EveryRunThatChangesTheCardSyncsAfterItsLastChange) {
  openDisc();
  struct Case {
    const char* what;
    std::function<void()> prepare, run;
    std::size_t syncs;
  };
  // The cases build on each other: the deletion needs the three files of the export before it. The
  // third has nothing reserved and still changes the card, as it sweeps the temporary file away.
  // Three files cost two syncs, so the number does not grow with each file.
  const Case cases[] = {
      {"an export of three cities into new folders",
       [&] {
         reserveCity("AB");
         reserveCity("CD");
         reserveCity("EF");
       },
       [&] { worker.ExportAddrSrchData(); }, 2},
      {"a deletion",
       [&] {
         owner.addressCard = worker.ListAddrSrchFiles();
         ASSERT_EQ(owner.addressCard.size(), 3u);
         for (AddrSrchFileInfo& file : owner.addressCard) file.state = kSrchFileToDelete;
       },
       [&] { worker.DeleteAddrSrchData(); }, 1},
      {"an export that only sweeps a cut-off write's file",
       [&] {
         cardtest::writeHostFile(facilityFile(1).parent_path() / ".1.partial", {1, 2, 3});
       },
       [&] { worker.ExportInstSrchData(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // Opened after the preparation, so that only the calls of the run itself are counted.
    testsupport::ScopedFileSystemJournal journal;
    c.run();
    const std::vector<std::string> entries = journal.entries();
    // A run without changes would pass the sync check for nothing, so at least one removal or
    // rename is required first. An rfind from position 0 tests whether the entry starts with the
    // word.
    ASSERT_NE(std::find_if(entries.begin(), entries.end(),
                           [](const std::string& e) {
                             return e.rfind("remove ", 0) == 0 || e.rfind("rename ", 0) == 0;
                           }),
              entries.end())
        << "the run changed nothing";
    EXPECT_EQ(testsupport::lastUnsyncedChange(entries), "") << "no sync after the last change";
    EXPECT_EQ(testsupport::syncCount(entries), c.syncs);
  }
  // Both trees are gone: the deletion took one, and the sweep left the facility folder empty so
  // that the other went too.
  EXPECT_FALSE(std::filesystem::exists(drive.lmp2() / "ADDRSRCH"));
  EXPECT_FALSE(std::filesystem::exists(drive.lmp2() / "INSTSRCH"));

  reserveCity("AB");
  worker.ExportAddrSrchData();
  owner.addressCard = worker.ListAddrSrchFiles();
  owner.addressCard[0].state = kSrchFileToDelete;
  testsupport::FileFault unsynced;
  unsynced.errorNumber = EIO;
  // Only syncing folders fails, so the removal itself goes through. The step must still end as
  // failed, since the change may not have reached the medium.
  unsynced.scope = testsupport::FileFault::Scope::kFolderSyncs;
  testsupport::ScopedFileFault failing(drive.card(), unsynced);
  std::string where;
  EXPECT_EQ(cardtest::srchCode([&] { worker.DeleteAddrSrchData(); }, &where), 1022u);
  EXPECT_EQ(where, "DeleteAddrSrchData");
  EXPECT_TRUE(owner.posted(6, 102));
}

// The repeat filter keeps a step from posting the same value twice, never a step's own end: a
// step with nothing reserved posts only its 100, right after the step before ended on 100.
TEST_F(ExportWorkerTest, EveryStepsEndIsPosted) {
  openDisc();
  reserveCity("AB");
  std::uint32_t size = 0;
  // Nothing is reserved for the facility sizing and nothing is listed for the two deletions, so
  // each of them has only its 100 to post. A filter that compared the value without the step would
  // swallow the 100 of step 2 after that of step 1.
  ASSERT_TRUE(worker.CalcAddrSize(size));
  ASSERT_TRUE(worker.CalcInstSize(size));
  worker.DeleteAddrSrchData();
  worker.DeleteInstSrchData();
  EXPECT_TRUE(owner.posted(1, 100));
  EXPECT_TRUE(owner.posted(2, 100));
  EXPECT_TRUE(owner.posted(6, 100));
  EXPECT_TRUE(owner.posted(7, 100));
}

// The address page names the blocks it lists by the city chosen in its combos; cutting another
// city for the card meanwhile must not change that name.
TEST_F(ExportWorkerTest, CuttingACityLeavesTheSearchPagesCityAlone) {
  openDisc();
  const std::string tokyo = prefectureNames()[kTokyo];
  TerravaIndexItems results;
  int flag = 0;
  // The calls depend on their order: listing the cities settles the prefecture, listing the towns
  // of AB settles the city, and the blocks listed later take both names from there.
  ListAddressCities(set, nullptr, nullptr, tokyo, results, flag, 1);
  ListAddressTowns(set, nullptr, nullptr, "AB", results, flag, 1);
  reserveCity("CD");
  // Sizing and writing both cut CD out of the same index set that the page uses, so both are run
  // before the page goes on.
  std::uint32_t size = 0;
  ASSERT_TRUE(worker.CalcAddrSize(size));
  worker.ExportAddrSrchData();
  results.clear();
  ListAddressBlocks(set, nullptr, nullptr, "T2", results, flag, 1);
  // Without results the loop below would check nothing and pass.
  ASSERT_FALSE(results.empty());
  for (const auto& item : results) EXPECT_EQ(item->name.substr(0, tokyo.size() + 2), tokyo + "AB");
}

// The export page lists a prefecture's cities on the user-interface thread, also while a size
// run extracts cities of the same prefecture on the export thread: each must see whole trees,
// the listing every city and the run the same size every time.
TEST_F(ExportWorkerTest, ListingCitiesWhileSizingGivesWholeListsAndSizes) {
  openDisc();
  reserveCity("AB");
  reserveCity("CD");
  reserveCity("EF");
  std::uint32_t expected = 0;
  // Taken before the second thread starts, so it is the size without any disturbance.
  ASSERT_TRUE(worker.CalcAddrSize(expected));
  const std::string tokyo = prefectureNames()[kTokyo];
  std::atomic<bool> sizing{true};
  std::atomic<int> listings{0};
  std::thread page([&] {
    // Each side goes on until the other has done its share: this loop while the sizing runs and
    // until 500 listings are made, the sizing for 500 runs and as long as the listings are fewer.
    // So neither can finish before the two have overlapped.
    while (sizing || listings < 500) {
      TerravaIndexItems cities;
      int flag = 0;
      TerravaTreeNode node;
      ListAddressCitiesForExport(set, nullptr, nullptr, tokyo, cities, flag, 1, node);
      std::vector<std::string> names;
      for (const auto& city : cities) names.push_back(city->name);
      // EXPECT and not ASSERT: leaving the lambda early would stop the listing count, and the
      // other thread would wait for it without end.
      EXPECT_EQ(names, (std::vector<std::string>{"AB", "CD", "EF"}));
      ++listings;
    }
  });
  for (int run = 0; run < 500 || listings < 500; ++run) {
    for (auto& r : owner.addressReserved) r.size = 0;
    std::uint32_t size = 0;
    EXPECT_TRUE(worker.CalcAddrSize(size));
    EXPECT_EQ(size, expected) << "run " << run;
    if (size != expected) break;
  }
  // Must come before the join, as the page thread runs on while this is true. It also holds when
  // the loop was left early over a wrong size.
  sizing = false;
  page.join();
}

// A step split into parts shows one rising value: part 1 of 4, half done, stands at 1.5 / 4 =
// 0.375, posted as 37 with the fraction cut off. A part count of 0 must not be divided by; the
// value then counts for the whole, so 3 of 4 gives 75.
TEST_F(ExportWorkerTest, ProgressIsScaledByParts) {
  worker.SetOwner(&owner);
  worker.SetPart(1, 4);
  worker.ReportProgress(4, 1, 2);  // (1/2 + 1) / 4
  worker.ReportProgress(4, 1, 2);  // a repeat is not posted
  worker.SetPart(0, 0);
  worker.ReportProgress(4, 0, 5);  // 0 goes as 1
  worker.ReportProgress(4, 3, 4);
  EXPECT_EQ(owner.progress, (std::vector<std::pair<int, int>>{{4, 37}, {4, 1}, {4, 75}}));
}

}  // namespace
