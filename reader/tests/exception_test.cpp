/*
 * Checks the text that TerravaException composes from a numeric code and an optional detail.
 * Reader codes are compared with a full table of literal messages, errno values and codes outside
 * both ranges with their own forms, and a long detail with the 255-byte limit. The last test
 * throws from several threads at once to show that the text belongs to the exception object and
 * not to a buffer they share.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "terrava/terrava_exception.h"

namespace {

// One reader code with its exact message, including the spelling slips, because the comparison is
// byte for byte. Correcting a word here without changing the reader's own text makes the test
// fail.
struct MessageCase {
  std::uint32_t code;
  const char* text;
};

// The whole table, so that a slip in any message shows.
constexpr MessageCase kTable[] = {
    {1000, "No more terrava(map) handles"}, {1001, "Illegal map angle format"}, {1002, "Attempt to open non-map file"},
    {1003, "Unknown map header keyword"}, {1004, "Map header too short"}, {1005, "Unknown map file format version"},
    {1006, "Unknown map body section"}, {1007, "Map body too short"}, {1008, "Map define section too short"},
    {1009, "No more new memory"}, {1010, "Symbol table overflow"}, {1011, "Duplicated symbol"},
    {1012, "Symbol define section too short"}, {1013, "Illegal map level or view set"}, {1014, "Undefined symbol"},
    {1015, "Illegal dimension"}, {1016, "Object body expected"}, {1017, "No more objEnt"}, {1018, "EndObj expected"},
    {1019, "Shape body expected"}, {1020, "Shape buffer overflow"}, {1021, "Prop body expected"},
    {1022, "Unknown object body keyword"}, {1023, "Center body expected"}, {1024, "Prop buffer overflow"},
    {1025, "Terrava(Map) handle not opened"}, {1026, "Undefined window handle"},
    {1027, "Map level & View set out of range"}, {1028, "Unimplemented function"}, {1029, "No more map window handles"},
    {1030, "Shape coordinate list too short"}, {1031, "Programming error - inform to Ulmarro"},
    {1032, "Null result link buffer"}, {1033, "Attempt to open non-MapDiffFile"}, {1034, "Unknown MapDiff format version"},
    {1035, "MapDiff header too short"}, {1036, "Unknown MapDiff header keyword"}, {1037, "Illegal scale range"},
    {1038, "Add handle not created"}, {1039, "No more add handles"}, {1040, "Read I/O error"},
    {1041, "Level or Viewset undefined"}, {1042, "No map contained by the window"},
    {1043, "Unimplemented subclass responsible virtual function"}, {1044, "Read buffer too short"},
    {1045, "New road layer unsupported"}, {1046, "Nearest adjacent node has found"},
    {1047, "Attempt to get counter node of not adjacent node"}, {1048, "No adjacent unit for node"},
    {1049, "Inconsistent Terrava data found"}, {1050, "Road has no linkID"}, {1051, "Road does not has the linkID"},
    {1052, "Illegal road link direction"}, {1053, "Undefined delta window handle"}, {1054, "Null delta read state memory"},
    {1055, "Inconsistent delta read state"}, {1056, "Assumption failed - inform to Ulmarro"},
    {1057, "Attempt to get info of simple node"}, {1058, "Attempt to get road of info node"},
    {1059, "No road layer containd for the position"}, {1060, "No road layer unit containd for the position"},
    {1061, "No more road handles"}, {1062, "Road handle not created"}, {1063, "Road does not contains the node data"},
    {1064, "Unsupported test map format"}, {1065, "Using obsolete format - please use ver2.2"},
    {1066, "Cannot create DIB handle"}, {1067, "DC for CLUT Image has not been set yet"},
    {1068, "Option layer has been not selected"}, {1069, "Cannot create event object"},
    {1070, "No ASPI for WIN32 support detected"}, {1071, "Cannot read/write BOBS by multiple thread"},
    {1072, "No Terrava disc found on any CD-ROM drives"}, {1073, "Zuyou not found"}, {1074, "ViewSet not found"},
    {1075, "Unit not found"}, {1076, "Object not found"}, {1077, "Layer not found"}, {1078, "Cannot scan LinkID, Sorry..."},
    {1079, "Illegal requested layer format"}, {1080, "No new road layer in the unit"}, {1081, "Out of map coverage"},
    {1082, "File read I/O error"}, {1083, "Unknown ReadState state"}, {1084, "Null read state memory"},
    {1085, "Layer number map too short"}, {1086, "Can't load VXD"}, {1087, "Drive not ready"},
    {1088, "Lower level link used"}, {1089, "Level not found"},
    {1090, "Attempt to define a window extent more than 180 degrees"}, {1091, "CDRHAPIX.vxd has already occupied"},
    {1092, "Recoverble Read I/O error"}, {1093, "Cant CreateFile for the logical drive"},
    {1094, "Too many CLUT image frame"},
};

// The count guards the table itself: codes 1000 to 1094 make 95 entries, so a row dropped by
// accident is noticed even though the loop would still pass.
TEST(TerravaException, EveryReaderCodeHasItsMessage) {
  ASSERT_EQ(std::size(kTable), 95u);
  // Each code is tried without and with a detail, since the suffix " WITH " plus the detail may
  // appear only in the second case. The code is streamed after each check so that a failure names
  // its row.
  for (const auto& c : kTable) {
    EXPECT_STREQ(TerravaException(c.code).strerr(), c.text) << c.code;
    EXPECT_EQ(TerravaException(c.code, "x").strerr(), std::string(c.text) + " WITH x") << c.code;
  }
}

// Small codes take the C library's errno text, and a code with no text gives "Unknown exception:"
// followed by the number.
TEST(TerravaException, ErrnoAndUnknownCodes) {
  EXPECT_STREQ(TerravaException(2).strerr(), "No such file or directory");
  EXPECT_STREQ(TerravaException(13, "C:\\x").strerr(), "Permission denied");  // no detail for errno texts
  // 999 and 1095 lie just outside the table on either side, so they catch a range check that is
  // off by one.
  EXPECT_STREQ(TerravaException(999).strerr(), "Unknown exception:999");
  EXPECT_STREQ(TerravaException(43).strerr(), "Unknown exception:43");
  // The detail "d" is left out here too: the suffix belongs to known reader codes.
  EXPECT_STREQ(TerravaException(1095, "d").strerr(), "Unknown exception:1095");
  // Callers that catch the standard exception type see the same composed text through what().
  EXPECT_STREQ(TerravaException(1040, "retry out").what(), "Read I/O error WITH retry out");
}

TEST(TerravaException, LongDetailIsCutAt255Bytes) {
  const TerravaException e(1049, std::string(400, 'd'));
  const std::string text = e.strerr();
  EXPECT_EQ(text.size(), 255u);
  // The prefix is 31 bytes of message and 6 of " WITH ", 37 together, so 218 of the 400 detail
  // bytes fit before the cut at 255.
  EXPECT_EQ(text.substr(0, 37), "Inconsistent Terrava data found WITH ");
  EXPECT_EQ(e.detail->size(), 400u);  // the detail itself stays whole
}

TEST(TerravaException, TextTravelsWithTheExceptionAcrossThreads) {
  // Each exception carries its own text: many threads composing at once never see another's.
  std::vector<std::thread> threads;
  // Workers count mismatches here, and the test thread checks the total once after the joins. It
  // must be atomic because eight threads may add to it at the same time.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The loop variable t is captured by value because it changes while the threads run; wrong can
    // be taken by reference because the joins come before it goes out of scope.
    threads.emplace_back([t, &wrong] {
      // A different detail per thread makes a mixed-up text visible: thread 3 reading "thread 5"
      // counts as wrong.
      const std::string detail = "thread " + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        try {
          throw TerravaException(1040, detail);
        } catch (const TerravaException& e) {
          // The text is read after the throw, inside the handler, which leaves the other threads
          // time to compose theirs in between. In all 8 x 2000 = 16000 exceptions are compared.
          if (std::string(e.strerr()) != "Read I/O error WITH " + detail) ++wrong;
        }
      }
    });
  }
  // The joins must come before the check, or the count could still grow, and destroying a joinable
  // std::thread would end the process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
