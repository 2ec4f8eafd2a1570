// The card's search files byte for byte against tables written by hand from their layouts, and
// their writing onto a card that refuses, fills up or goes away.

#include <gtest/gtest.h>

#include <cerrno>

#include "card/card_paths.h"
#include "card/card_search_file.h"
#include "card_fixture.h"
#include "testing/support/journal_file_system.h"

namespace {

using cardtest::ExpectedBytes;
using cardtest::zeros;

// A city with no subdivision and one place: header, a node block of one record pointing at the
// position entry, the entry.
AddrSrchFile oneKeyCity() {
  AddrSrchFile file;
  file.fileSize = 365;
  file.discTitle = "TITLE";
  file.dataDate = "01/04/05";
  file.cityName = "AB";
  file.city.longitude = 0x01020304;
  file.city.latitude = -2;
  file.city.attribute = 0x01;
  file.city.displaySize = 2;
  file.city.compareSize = 4;
  SrchCellRecord place;
  place.target = 356;
  place.number = 1;
  place.attribute = 0x10;
  place.compareKey = "12";
  place.displayKey = "X";
  place.compareSize = 4;
  place.displaySize = 2;
  file.city.records.push_back(place);
  file.positions.push_back({0x100, 0x200, 7});
  return file;
}

TEST(CardSearchFileLayout, AddressFileOfOnePlaceMatchesTheHandWrittenTable) {
  AddrSrchFile file = oneKeyCity();
  const std::vector<std::uint8_t> bytes = file.encode();
  ASSERT_EQ(bytes.size(), 324u + 16 + (4 + 2 + 10) + 9);
  cardtest::expectLayout(bytes,
                         {
                             {0, "00 00 00 00  00 00 00 01  00 00 01 6D", "header words and size"},
                             {12, "54 49 54 4C 45" + std::string(" ") + zeros(27), "disc title"},
                             {44, "30 31 2F 30 34 2F 30 35 " + zeros(8), "data date"},
                             {60, "00 00 00 20  00 00 01 44", "node block size and offset"},
                             {68, "41 42 " + zeros(254), "city name"},
                             {324, "01 02 03 04  FF FF FF FE  00 00 00 01  01 00 02 04", "node block header"},
                             {340, "00 00 01 64  00 00 00 01  10 00  31 32 00 00  58 00", "key record"},
                             {356, "00 00 01 00  00 00 02 00  07", "position entry"},
                         });
  EXPECT_EQ(file.nodeBlockSize, 32u);
}

TEST(CardSearchFileLayout, LongTextsKeepTheirTerminatingNul) {
  AddrSrchFile file = oneKeyCity();
  file.discTitle = std::string(40, 'T');
  file.dataDate = std::string(20, 'D');
  const std::vector<std::uint8_t> bytes = file.encode();
  cardtest::expectLayout(bytes, {
                                    {12 + 30, "54 00", "title cut at 31 bytes"},
                                    {44 + 14, "44 00", "date cut at 15 bytes"},
                                });
}

// A facility file of one prefecture (Tokyo, the 13th entry) whose node block holds a position
// record before its key record: the position record takes 12 bytes, the key record 4 + 2 + 10.
InstSrchFile tokyoCategory() {
  InstSrchFile file;
  file.fileSize = 2978;
  file.categoryName = "CAT";
  file.prefectures.resize(47);
  file.prefectures[12] = {2904, 0x1234, "T", "99/12/31"};
  SrchNodeBlock block;
  block.longitude = 5;
  block.latitude = 6;
  block.attribute = 0x02;
  block.displaySize = 2;
  block.compareSize = 4;
  SrchCellRecord position;
  position.attribute = 0x30;
  position.longitude = 7;
  position.latitude = 8;
  position.nextDisplaySize = 2;
  position.nextCompareSize = 4;
  SrchCellRecord key;
  key.target = 2948;
  key.number = 30;
  key.attribute = 0x10;
  key.compareKey = "AB";
  key.compareSize = 4;
  key.displaySize = 2;
  block.records = {position, key};
  file.nodeBlocks.push_back(block);
  file.facilities.push_back({9, 10, 0x10, 0x0102, "03-1234", "N\tA"});
  return file;
}

TEST(CardSearchFileLayout, FacilityFileMatchesTheHandWrittenTable) {
  const InstSrchFile file = tokyoCategory();
  EXPECT_EQ(file.nodeBlocks[0].size(), 16u + 12 + 16);
  EXPECT_EQ(file.facilities[0].size(), 30u);
  const std::vector<std::uint8_t> bytes = file.encode();
  ASSERT_EQ(bytes.size(), 2978u);
  cardtest::expectLayout(
      bytes,
      {
          {0, "00 00 00 00  00 00 00 01  00 00 0B A2  00 00 01 10", "header words, size and table offset"},
          {16, "43 41 54 " + zeros(253), "category name"},
          {272, zeros(56 * 12), "prefectures 1 to 12 without data"},
          {944, "00 00 0B 58  00 00 12 34  54 " + zeros(31), "Tokyo: offset, size, title"},
          {984, "39 39 2F 31 32 2F 33 31 " + zeros(8), "Tokyo: date"},
          {1000, zeros(56 * 34), "prefectures 14 to 47 without data"},
          {2904, "00 00 00 05  00 00 00 06  00 00 00 02  02 00 02 04", "node block header"},
          {2920, "00 00 00 07  00 00 00 08  30 00 02 04", "position record"},
          {2932, "00 00 0B 84  00 00 00 1E  10 00  41 42 00 00  00 00", "key record"},
          {2948,
           "00 00 00 09  00 00 00 0A  10 00  01 02  30 33 2D 31 32 33 34 00 00 00 00 00 00 00  4E 09 41 00",
           "facility entry"},
      });
}

TEST(CardSearchFileLayout, FacilityFileWithoutPrefectureEntriesStillHoldsTheWholeTable) {
  // A tree that is not divided by prefecture leaves the entry list empty: the data must still
  // start at 2904, where the header says.
  InstSrchFile file;
  file.fileSize = 2904;
  file.categoryName = "CAT";
  const std::vector<std::uint8_t> bytes = file.encode();
  ASSERT_EQ(bytes.size(), 2904u);
  cardtest::expectLayout(bytes, {{8, "00 00 0B 58  00 00 01 10", "size and table offset"},
                                 {272, zeros(2632), "47 empty prefecture entries"}});
}

TEST(CardSearchFileLayout, FacilityTextIsCutAt255BytesAndTelephoneAt14) {
  InstFacility f{0, 0, 0x10, 1, std::string(20, '7'), std::string(300, 'x')};
  EXPECT_EQ(f.size(), 27u + 255);
  InstSrchFile file;
  file.facilities.push_back(f);
  const std::vector<std::uint8_t> bytes = file.encode();
  ASSERT_EQ(bytes.size(), 2904u + 27 + 255);
  cardtest::expectLayout(bytes, {{2904 + 12 + 13, "37 78", "telephone then text"},
                                 {bytes.size() - 2, "78 00", "text and its NUL"}});
}

using CardSearchFileWrite = cardtest::CardFolderTest;

TEST_F(CardSearchFileWrite, WritesTheEncodedBytesToTheDrivePath) {
  std::filesystem::create_directories(card() / "F");
  AddrSrchFile file = oneKeyCity();
  file.WriteOut("E:\\F\\1");
  EXPECT_EQ(cardtest::readHostFile(card() / "F" / "1"), file.encode());
  const InstSrchFile facility = tokyoCategory();
  facility.WriteOut("E:\\F\\2");
  EXPECT_EQ(cardtest::readHostFile(card() / "F" / "2"), facility.encode());
}

TEST_F(CardSearchFileWrite, RefusalsAndFailuresLeaveNoFile) {
  struct Case {
    int errorNumber;
    std::uint32_t code;
  };
  for (const Case& c :
       {Case{EROFS, 1019}, Case{EACCES, 1019}, Case{ENOSPC, 1021}, Case{ENOMEDIUM, 1022}, Case{EIO, 1022}}) {
    SCOPED_TRACE(c.errorNumber);
    std::filesystem::create_directories(card() / "F");
    testsupport::ScopedFileFault fault(card(), c.errorNumber);
    std::string where;
    EXPECT_EQ(cardtest::srchCode([] { oneKeyCity().WriteOut("E:\\F\\1"); }, &where), c.code);
    EXPECT_EQ(where, "WriteOut");
    EXPECT_FALSE(std::filesystem::exists(card() / "F" / "1"));
  }
}

// Cut off at any point (a pulled card, a crash), the name holds the whole file or nothing: the
// bytes reach the card under a temporary name, which the listings skip, before the rename.
TEST_F(CardSearchFileWrite, TheNameOnlyEverHoldsTheWholeFile) {
  std::filesystem::create_directories(card() / "F");
  testsupport::ScopedFileSystemJournal journal;
  oneKeyCity().WriteOut("E:\\F\\1");
  tokyoCategory().WriteOut("E:\\F\\2");
  const std::vector<std::string> expected = {"open .1.partial",  "write .1.partial",    "flush .1.partial",
                                             "close .1.partial", "rename .1.partial 1", "flush folder F",
                                             "open .2.partial",  "write .2.partial",    "flush .2.partial",
                                             "close .2.partial", "rename .2.partial 2", "flush folder F"};
  EXPECT_EQ(journal.entries(), expected);
  EXPECT_EQ(cardtest::readHostFile(card() / "F" / "1"), oneKeyCity().encode());
}

TEST_F(CardSearchFileWrite, AFailedWriteOverAFileKeepsItsBytes) {
  const std::vector<std::uint8_t> old = tokyoCategory().encode();
  cardtest::writeHostFile(card() / "F" / "1", old);
  for (int errorNumber : {ENOSPC, EROFS}) {
    testsupport::ScopedFileFault fault(card(), errorNumber);
    EXPECT_NE(cardtest::srchCode([] { oneKeyCity().WriteOut("E:\\F\\1"); }), 0u);
  }
  EXPECT_EQ(cardtest::readHostFile(card() / "F" / "1"), old);
  EXPECT_FALSE(std::filesystem::exists(card() / "F" / ".1.partial"));
}

// A card gone is told apart from a write that failed otherwise (1021): the user is told to put it
// back rather than that the card is full.
TEST_F(CardSearchFileWrite, CardRemovedDuringTheWriteIs1022) {
  std::filesystem::create_directories(card() / "F");
  removeCardWhenWriting();
  EXPECT_EQ(cardtest::srchCode([] { tokyoCategory().WriteOut("E:\\F\\1"); }), 1022u);
}

}  // namespace
