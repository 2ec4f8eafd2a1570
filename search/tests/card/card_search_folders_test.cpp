// The card's search folders: number tables, new file paths, free numbers, listings that skip what
// does not hold together, dates and the outdated test, and the reader a merge uses.

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include "card/card_names.h"
#include "card/card_paths.h"
#include "card/card_search_file.h"
#include "card/card_search_reader.h"
#include "card_fixture.h"

namespace {

using namespace cardsearch;

// The names are spelled as escaped bytes, so the lookup keys stay the same in whatever encoding
// this source is read. The name tables are searched by these exact bytes.
const std::string kTokyo = "\x93\x8C\x8B\x9E\x93\x73";
const std::string kOkinawa = "\x89\xAB\x93\xEA\x8C\xA7";
const std::string kHokkaido = "\x96\x6B\x8A\x43\x93\xB9";
const std::string kTraffic = "\x8C\xF0\x92\xCA\x8B\x40\x8A\xD6";  // the third facility name

// Prefectures bear the folder numbers 1 to 47 and facility names 1 to 5. A key that is not in its
// table gives an empty string and no exception, so a caller has to test for empty before building
// a path from the answer.
TEST(CardSearchNames, LookUpBothWaysAndGiveNothingForUnknownKeys) {
  EXPECT_EQ(PrefectureToFolderNumber(kHokkaido), "1");
  EXPECT_EQ(PrefectureToFolderNumber(kTokyo), "13");
  EXPECT_EQ(FolderNumberToPrefecture("47"), kOkinawa);
  EXPECT_EQ(CategoryToFolderNumber(kTraffic), "3");
  EXPECT_EQ(FolderNumberToCategory("5"), "\xBB\xB0\xCB\xDE\xBD");
  // 0 and 48 lie just outside the range. "013" shows that the number is matched as text and not by
  // value: 13 is Tokyo's folder, yet the padded form finds nothing.
  for (const char* bad : {"0", "48", "", "013", "x"}) {
    EXPECT_EQ(FolderNumberToPrefecture(bad), "") << bad;
  }
  EXPECT_EQ(FolderNumberToCategory("6"), "");
  EXPECT_EQ(PrefectureToFolderNumber("Tokyo"), "");
  EXPECT_EQ(PrefectureToFolderNumber(kTokyo.substr(0, 4)), "");  // whole strings only
}

using CardSearchFolders = cardtest::CardFolderTest;

TEST_F(CardSearchFolders, FirstPathMakesTheWholeFolderChain) {
  // With false as its second argument the root is only named; the next check shows that no folder
  // was made by asking.
  EXPECT_EQ(GetCardSearchRoot('E', false), "E:\\PALM\\PROGRAMS\\LMP2");
  EXPECT_FALSE(std::filesystem::exists(lmp2()));
  // Asking for a path to write creates the folders down to the prefecture's, but not the file. In
  // the empty folder the first number is 1.
  EXPECT_EQ(GetAddrWriteOutFilePath('E', kTokyo), "E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\1");
  EXPECT_TRUE(std::filesystem::is_directory(lmp2() / "ADDRSRCH" / "13"));
  EXPECT_EQ(GetInstWriteOutFilePath('E', kTraffic), "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\3\\1");
  EXPECT_TRUE(std::filesystem::is_directory(lmp2() / "INSTSRCH" / "3"));
}

// Numbers 1 and 3 are taken, by a file and by a folder, while "2.bak" does not take 2 because the
// whole name has to be the number. So 2 is given first, and once it is written the next free one
// is 4, past the folder 3.
TEST_F(CardSearchFolders, NewFileTakesTheFirstNumberNoEntryBears) {
  const auto folder = lmp2() / "ADDRSRCH" / "13";
  std::filesystem::create_directories(folder / "3");  // a folder takes its number too
  cardtest::writeHostFile(folder / "1", {1});
  cardtest::writeHostFile(folder / "2.bak", {1});
  EXPECT_EQ(GetAddrWriteOutFilePath('E', kTokyo), "E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\2");
  cardtest::writeHostFile(folder / "2", {1});
  EXPECT_EQ(FindFreeFileNumber("E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\"), "4");
}

// The second argument bounds the search. With 1 to 3 taken and a bound of 3 the answer is nullopt,
// so a full folder cannot be mistaken for one whose number 1 may be overwritten. The largest
// 32-bit bound must work too, without the count wrapping round.
TEST(CardSearchFreeNumber, EveryNumberTakenIsNoAnswerRatherThanOne) {
  EXPECT_EQ(firstFreeNumber({"1", "2", "3"}, 3), std::nullopt);
  EXPECT_EQ(firstFreeNumber({"1", "3"}, 3), 2u);
  EXPECT_EQ(firstFreeNumber({}, 0xFFFFFFFFu), 1u);
}

// A failed look at the folder must not pass for "no entry of that name": the search would then
// offer number 1 on a card that is gone. The fault is set on the card's root and also meets paths
// below it.
TEST_F(CardSearchFolders, ARemovedCardEndsTheSearchForAFreeNumber) {
  std::filesystem::create_directories(lmp2() / "ADDRSRCH" / "13");
  testsupport::ScopedFileFault removed(card(), ENOMEDIUM);
  std::string where;
  // srchCode gives 0 when nothing is thrown, so the 1022 also proves that the call threw.
  EXPECT_EQ(
      cardtest::srchCode([] { FindFreeFileNumber("E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\"); }, &where),
      1022u);
  EXPECT_EQ(where, "FindFreeFileNumber");
}

// EROFS becomes 1019 as soon as the first missing folder is to be made, before any file is opened.
// The last check shows that no part of the chain was left behind.
TEST_F(CardSearchFolders, WriteProtectedCardRefusesTheFirstFolderWith1019) {
  testsupport::ScopedFileFault protectedCard(card(), EROFS);
  std::string where;
  EXPECT_EQ(cardtest::srchCode([] { GetInstWriteOutFilePath('E', kTraffic); }, &where), 1019u);
  EXPECT_EQ(where, "GetAddrWriteOutFilePath");
  EXPECT_FALSE(std::filesystem::exists(lmp2()));
}

// The folder number is looked up before any folder is made: an unknown name ends with 1021, and
// ADDRSRCH does not appear on the card.
TEST_F(CardSearchFolders, NameWithoutFolderNumberIsNotWritten) {
  EXPECT_EQ(cardtest::srchCode([] { GetAddrWriteOutFilePath('E', "nowhere"); }), 1021u);
  EXPECT_EQ(cardtest::srchCode([] { GetInstWriteOutFilePath('E', "nothing"); }), 1021u);
  EXPECT_FALSE(std::filesystem::exists(lmp2() / "ADDRSRCH"));
}

// Starting from the folder of the given file, each parent is removed while it is empty. The file
// itself may be gone already, as its path only tells where to start. In the first half folder 13
// goes, and the climb ends at ADDRSRCH because 47 still holds a file.
TEST_F(CardSearchFolders, RemovingEmptyParentsStopsAtAFolderThatHoldsData) {
  const auto tokyo = lmp2() / "ADDRSRCH" / "13";
  const auto okinawa = lmp2() / "ADDRSRCH" / "47";
  cardtest::writeHostFile(okinawa / "1", {1});
  cardtest::writeHostFile(tokyo / "1", {1});
  std::filesystem::remove(tokyo / "1");
  RemoveEmptyParentFolders("E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\1");
  EXPECT_FALSE(std::filesystem::exists(tokyo));
  EXPECT_TRUE(std::filesystem::exists(okinawa / "1"));

  // With the last file gone the climb passes 47, ADDRSRCH, LMP2, PROGRAMS and PALM. OTHER lies
  // beside PALM and must survive.
  std::filesystem::remove(okinawa / "1");
  cardtest::writeHostFile(card() / "OTHER", {1});
  RemoveEmptyParentFolders("E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\47\\1");
  EXPECT_FALSE(std::filesystem::exists(card() / "PALM"));
  EXPECT_TRUE(std::filesystem::exists(card() / "OTHER"));
}

// Names with a dot are not search files, yet they still keep a folder from being removed. The call
// has to accept that quietly: an exception here would fail the test, and the foreign file must
// remain.
TEST_F(CardSearchFolders, FolderHoldingOnlyDottedNamesStaysWhenItCannotBeRemoved) {
  const auto tokyo = lmp2() / "ADDRSRCH" / "13";
  cardtest::writeHostFile(tokyo / "1.bak", {1});
  RemoveEmptyParentFolders("E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\1");
  EXPECT_TRUE(std::filesystem::exists(tokyo / "1.bak"));
}

// A written address file of the given city, title and date.
std::vector<std::uint8_t> addressFile(const std::string& city, const std::string& title,
                                      const std::string& date) {
  // Builds the smallest file the listing accepts: a header and a node block without records or
  // place entries.
  AddrSrchFile file;
  file.cityName = city;
  file.discTitle = title;
  file.dataDate = date;
  file.city.compareSize = 2;
  // The size field has to equal the real length, since the listing compares them: 324 bytes up to
  // the end of the city name plus the 16 of the node block header make 340.
  file.fileSize = 324 + 16;
  return file.encode();
}

// Names that cannot be search data are passed over in silence: a dotted file, a dotted folder and
// a file lying directly in ADDRSRCH. They are not damage, so the problem list stays empty.
TEST_F(CardSearchFolders, ListingReadsHeadersAndSkipsWhatIsNoSearchData) {
  EXPECT_TRUE(ListAddrSrchFiles('E').empty());  // no folder chain: nothing, and no error
  const auto addr = lmp2() / "ADDRSRCH";
  // File 2 is written before file 1, so finding CITY1 first shows that the result does not follow
  // the order of writing.
  cardtest::writeHostFile(addr / "13" / "2", addressFile("CITY2", "DISC  ", "01/04/05"));
  cardtest::writeHostFile(addr / "13" / "1", addressFile("CITY1", "DISC", "99/12/31"));
  cardtest::writeHostFile(addr / "13" / "1.bak", addressFile("OLD", "DISC", "99/12/31"));
  cardtest::writeHostFile(addr / "1.x" / "1", addressFile("DOTTED", "DISC", "99/12/31"));
  cardtest::writeHostFile(addr / "7", addressFile("LOOSE", "DISC", "99/12/31"));

  std::vector<CardFileProblem> problems;
  const std::vector<AddrSrchFileInfo> files = ListAddrSrchFiles('E', &problems);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(files[0].city, "CITY1");
  // The prefecture is taken from the folder: addressFile is given none, so 13 is the only source
  // for both the number and the name.
  EXPECT_EQ(files[0].folderNumber, 13);
  EXPECT_EQ(files[0].prefecture, kTokyo);
  EXPECT_EQ(files[0].path, "E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\1");
  EXPECT_EQ(files[0].size, 340u);
  EXPECT_EQ(files[0].state, kSrchFileOnCard);
  EXPECT_EQ(files[1].discTitle, "DISC");  // trailing blanks go
  EXPECT_EQ(files[1].dataDate, ParseDataDate("01/04/05"));
}

// Each bad file breaks one condition of the header, and the listing must go on past it to the
// others. One good file comes back, and seven problems: files 2 to 6, the folder named 7, and
// folder 48.
TEST_F(CardSearchFolders, DamagedFilesAreSkippedAndReported) {
  const auto addr = lmp2() / "ADDRSRCH" / "13";
  const std::vector<std::uint8_t> good = addressFile("GOOD", "DISC", "99/12/31");
  // Lays the given bytes over a copy of the good file. They must fit inside its 340 bytes, as the
  // copy does not grow.
  const auto damaged = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
  };
  cardtest::writeHostFile(addr / "1", good);
  cardtest::writeHostFile(addr / "2", std::vector<std::uint8_t>(good.begin(), good.begin() + 100));
  // The size field becomes 0x1000, 4096 bytes, in a file of 340.
  cardtest::writeHostFile(addr / "3", damaged(8, {0, 0, 0x10, 0}));         // size field
  cardtest::writeHostFile(addr / "4", damaged(64, {0, 0, 0, 0}));           // node block offset
  // The sum must not be taken in 32 bits: 0xFFFFFF00 plus the block offset 324 wraps to 68, which
  // would look like a block ending inside the file.
  cardtest::writeHostFile(addr / "5", damaged(60, {0xFF, 0xFF, 0xFF, 0}));  // node block size
  cardtest::writeHostFile(addr / "6", damaged(4, {0, 0, 0, 2}));            // not a search file
  std::filesystem::create_directories(addr / "7");                          // a folder, not a file
  cardtest::writeHostFile(lmp2() / "ADDRSRCH" / "48" / "1", good);          // no such prefecture

  std::vector<CardFileProblem> problems;
  const std::vector<AddrSrchFileInfo> files = ListAddrSrchFiles('E', &problems);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].city, "GOOD");
  ASSERT_EQ(problems.size(), 7u);
  for (const CardFileProblem& p : problems) EXPECT_FALSE(p.reason.empty()) << p.path;
  // A folder with an unknown number is reported itself, not the file in it, although that file is
  // good.
  EXPECT_EQ(problems.back().path, "E:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\48");
}

// Builds a file with one prefecture, one key record and one facility. The prefecture counts from
// 0, so 12 is Tokyo, whose folder is 13.
InstSrchFile facilityOf(int prefecture, const std::string& date, const std::string& text) {
  InstSrchFile file;
  file.categoryName = "CAT";
  file.prefectures.resize(47);
  SrchNodeBlock block;
  block.compareSize = 2;
  SrchCellRecord key;
  key.attribute = 0x10;
  key.compareKey = "K";
  key.compareSize = 2;
  // The entry follows the node block: 2904, then 16 bytes of block header and one record of 10
  // fixed bytes plus a 2-byte compare key, which gives 2932.
  key.target = 2904 + 16 + 12;
  InstFacility f{1, 2, 0, 3, "", text};
  // The record carries the byte length of its entry, 27 plus the text. For "NAME" that is 31, so
  // the file ends at 2963.
  key.number = f.size();
  block.records.push_back(key);
  // The 100 is not the length of the block, which is 28 bytes; the listing and the reader accept
  // the file all the same.
  file.prefectures[static_cast<std::size_t>(prefecture)] = {2904, 100, "T", date};
  file.nodeBlocks.push_back(block);
  file.facilities.push_back(f);
  file.fileSize = key.target + key.number;
  return file;
}

TEST_F(CardSearchFolders, FacilityListingChecksTheWholeTable) {
  const auto inst = lmp2() / "INSTSRCH" / "3";
  std::vector<std::uint8_t> good = facilityOf(12, "99/12/31", "NAME").encode();
  cardtest::writeHostFile(inst / "1", good);
  std::vector<std::uint8_t> badTable = good;
  // This is the low byte of the sixth entry's offset, which was 0 for "no data" and becomes 16.
  // Tokyo's own entry is intact, so the file is refused only if the entries of the other
  // prefectures are checked as well.
  badTable[272 + 56 * 5 + 3] = 0x10;  // an entry pointing into the header
  cardtest::writeHostFile(inst / "2", badTable);

  std::vector<CardFileProblem> problems;
  const std::vector<InstSrchFileInfo> files = ListInstSrchFiles('E', &problems);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].category, "CAT");
  // The facility name comes from folder number 3, while the category above it is read from the
  // file.
  EXPECT_EQ(files[0].facilityName, kTraffic);
  EXPECT_EQ(files[0].folderNumber, 3);
  EXPECT_EQ(files[0].size, good.size());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, "E:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\3\\2");
}

// Years are two digits: 89 still counts as 2089 and 99 as 1999, so the change of century lies
// between them. A month of one digit is accepted, and the result is midnight in local time.
TEST(CardSearchDates, TwoDigitYearsAroundTheCentury) {
  const auto dateOf = [](const std::string& text) {
    const std::time_t t = ParseDataDate(text);
    std::tm local{};
    localtime_r(&t, &local);
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + ":" +
           std::to_string(local.tm_min);
  };
  EXPECT_EQ(dateOf("01/04/05"), "2001-4-5 0:0");
  EXPECT_EQ(dateOf("99/12/31"), "1999-12-31 0:0");
  EXPECT_EQ(dateOf("89/1/01"), "2089-1-1 0:0");
  const std::time_t now = std::time(nullptr);
  // An empty text gives the current time. The clock is read twice, here and in the call, hence the
  // few seconds of tolerance.
  EXPECT_LE(std::abs(ParseDataDate("") - now), 5);
}

// A card file is outdated when the disc's date is later, or when the disc has a prefecture the
// file lacks, even if the disc is older. A file that is not there counts as outdated too.
TEST_F(CardSearchFolders, OutdatedComparesDatesNotTheirTexts) {
  cardtest::writeHostFile(card() / "f", facilityOf(12, "99/12/31", "NAME").encode());
  EXPECT_TRUE(IsInstSrchFileOutdated("E:\\f", {kTokyo}, "01/04/05"));            // "01" sorts before "99"
  EXPECT_FALSE(IsInstSrchFileOutdated("E:\\f", {kTokyo}, "99/12/31"));           // same edition
  EXPECT_FALSE(IsInstSrchFileOutdated("E:\\f", {kTokyo}, "99/01/01"));           // older disc
  EXPECT_TRUE(IsInstSrchFileOutdated("E:\\f", {kTokyo, kOkinawa}, "99/01/01"));  // card lacks one
  EXPECT_TRUE(IsInstSrchFileOutdated("E:\\missing", {kTokyo}, "99/01/01"));
}

// An entry offset of 0 means that the prefecture has no data. Targets come back as offsets in the
// file that was read, so a merge has to set them anew for the file it writes. Tabs inside a
// facility text are kept.
TEST_F(CardSearchFolders, MergeReaderReadsBackWhatWasWritten) {
  const InstSrchFile written = facilityOf(12, "99/12/31", "N\tA\tC");
  cardtest::writeHostFile(card() / "f", written.encode());
  const InstSrchFileReader reader = InstSrchFileReader::load("E:\\f");
  EXPECT_EQ(reader.entry(12).nodeBlockOffset, 2904u);
  EXPECT_EQ(reader.entry(12).dataDate, "99/12/31");
  EXPECT_EQ(reader.entry(0).nodeBlockOffset, 0u);
  SrchNodeBlock block;
  std::vector<InstFacility> facilities;
  reader.readPrefecture(12, block, facilities);
  ASSERT_EQ(block.records.size(), 1u);
  EXPECT_EQ(block.records[0].compareKey, "K");
  EXPECT_EQ(block.records[0].target, written.nodeBlocks[0].records[0].target);
  ASSERT_EQ(facilities.size(), 1u);
  EXPECT_EQ(facilities[0].text, "N\tA\tC");
  EXPECT_EQ(facilities[0].categoryCode, 3);
  EXPECT_EQ(facilities[0].latitude, 2);
}

// Values inside a node block are checked when the prefecture is read, those of the prefecture
// table already on construction. The loop therefore builds its reader outside the EXPECT_THROW,
// and the last case expects the constructor to throw.
TEST(CardSearchMergeReader, OffsetsReadFromTheCardAreChecked) {
  const std::vector<std::uint8_t> good = facilityOf(12, "99/12/31", "NAME").encode();
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const std::size_t key = 2904 + 16;
  // The file is 2963 bytes long with its entry at 2932. The cases give 0x10000000 records, an
  // entry at 65536, one at 16, an entry of 256 bytes, and one of 5 where the fixed part alone
  // takes 27.
  for (const Case& c : {
           Case{"record count beyond the file", 2904 + 8, {0x10, 0, 0, 0}},
           Case{"entry offset past the end", key, {0, 1, 0, 0}},
           Case{"entry offset inside the header", key, {0, 0, 0, 16}},
           Case{"entry size beyond the file", key + 4, {0, 0, 1, 0}},
           Case{"entry size below its fixed part", key + 4, {0, 0, 0, 5}},
       }) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    const InstSrchFileReader reader(bytes);
    SrchNodeBlock block;
    std::vector<InstFacility> facilities;
    EXPECT_THROW(reader.readPrefecture(12, block, facilities), CardFileError);
  }
  std::vector<std::uint8_t> pastEnd = good;
  // The third byte of Tokyo's offset turns 0x0B58 into 0x7F58, that is 32600.
  pastEnd[272 + 56 * 12 + 2] = 0x7F;  // node block offset far past the end
  EXPECT_THROW(InstSrchFileReader{pastEnd}, CardFileError);
}

}  // namespace
