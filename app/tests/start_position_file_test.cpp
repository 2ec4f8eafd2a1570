// The start-position file's bytes, the position values of tile centres over the whole coordinate
// range, the scale of each level, and files that are too short for what they announce.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <limits>

#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "selection/lmp_map_dat.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/temp_dir.h"

namespace apptest {
namespace {

using orlique::LMPMapDat;
using orlique::startPositionValue;

TEST(StartPositionFile, ATileAtTokyoStationGivesItsPositionAndScale) {
  LMPMapDat file;
  // The first two numbers are taken as the position itself. Adding half of 1000 to the longitude
  // would give 503,173,500 instead.
  orlique::placeStart(file, MapRectangle{0x63646B96, 0x195EF76F, 1000, 1000}, 0);
  EXPECT_EQ(file.longitude, 503'173'300);
  EXPECT_EQ(file.latitude, 128'440'500);
  EXPECT_EQ(file.scale, 100000u);
  // 0x1DFDD0B4 = 503,173,300; 0x07A7D8B4 = 128,440,500; 100000 = 0x000186A0; then A, B, C, n.
  EXPECT_EQ(file.encode(), (std::vector<std::uint8_t>{0x1D, 0xFD, 0xD0, 0xB4, 0x07, 0xA7, 0xD8, 0xB4, 0x00,
                                                      0x01, 0x86, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
}

// The expected values follow from magnitude * 648,000,000 / 2^31, cut down to a multiple of 100;
// 648,000,000 is 180 degrees in thousandths of an arc second. 0x63646B96 is 1,667,525,526, which
// gives 503,173,349 and so 503,173,300. A latitude whose magnitude is over 2^30 is first replaced
// by 2^31 minus it. The cut comes after that, which is why the folded case below ends in
// 128,440,600 and not 128,440,500.
TEST(StartPositionFile, PositionValuesCoverTheWholeCoordinateRange) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t coordinate;
    bool latitude;
    std::int32_t value;
  } cases[] = {
      {0, false, 0},
      {0, true, 0},
      {1, false, 0},
      {-0x63646B96, false, 503'173'300},                          // west: the magnitude
      {-0x195EF76F, true, 128'440'500},                           // south: the magnitude
      {1 << 30, false, 324'000'000},                              // 90 degrees east
      {1 << 30, true, 324'000'000},                               // the pole: 2^31 - 2^30
      {(1 << 30) + 0x195EF76F, true, 324'000'000 - 128'440'600},  // beyond the pole folds back
      {kMax, false, 647'999'900},                                 // just short of 180 degrees
      {kMax, true, 0},                                            // 2^31 - (2^31 - 1) = 1 unit
      {kMin, false, 648'000'000},                                 // 180 degrees: the magnitude of -2^31 fits
      {kMin, true, 0},                                            // 2^31 - 2^31
      {kMin + 1, false, 647'999'900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coordinate << (c.latitude ? " latitude" : " longitude"));
    EXPECT_EQ(startPositionValue(c.coordinate, c.latitude), c.value);
  }
}

TEST(StartPositionFile, EachLevelHasItsScaleAndOthersKeepTheScale) {
  const std::pair<int, std::uint32_t> levels[] = {{0, 100000}, {1, 22000}, {2, 3000},
                                                  {3, 250},    {4, 777},   {-1, 777}};
  for (const auto& [level, scale] : levels) {
    LMPMapDat file;
    // 777 is none of the four scales, so a scale left alone can be told from one that was set.
    file.scale = 777;
    orlique::placeStart(file, MapRectangle{}, level);
    EXPECT_EQ(file.scale, scale) << "level " << level;
  }
}

TEST(StartPositionFile, CarriedFieldsRoundTripAndShortFilesCountAsAbsent) {
  testsupport::TempDir dir;
  LMPMapDat written;
  written.longitude = -5;
  written.latitude = 6;
  written.scale = 3000;
  written.valueA = -2;
  written.valueB = 0x1234;
  written.valueC = 0xEE;
  // The records try the edges of their fields: a negative number too large for one byte, bytes
  // with the high bit set, and a record of zeros, which must count like the others.
  written.records = {{-300, 1, 2}, {7, 0xFF, 0x80}, {0, 0, 0}};
  ASSERT_TRUE(written.Write(dir / "LMPMAP.dat"));
  EXPECT_FALSE(std::filesystem::exists(platform::ReplacingFile::temporaryPathFor(dir / "LMPMAP.dat")));
  // A head of 19 bytes and three records of 4 bytes each.
  EXPECT_EQ(std::filesystem::file_size(dir / "LMPMAP.dat"), 19u + 12u);

  LMPMapDat read;
  ASSERT_TRUE(read.Read(dir / "LMPMAP.dat"));
  EXPECT_EQ(read.encode(), written.encode());

  const std::vector<std::uint8_t> whole = written.encode();
  // The sizes are an empty file, one that ends within the first numbers, one a byte short of the
  // 19-byte head, and one a byte short of the last record that the head announces.
  for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(18), whole.size() - 1}) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before Read opens it. Opening it also empties the file of the round before.
    std::ofstream(dir / "short.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(size));
    LMPMapDat fresh;
    EXPECT_FALSE(fresh.Read(dir / "short.dat")) << size << " bytes";
    EXPECT_EQ(fresh.encode(), LMPMapDat().encode()) << "a file that is too short changes nothing";
  }
  // Byte 17 is the high byte of the record count, so setting it makes the count negative, which
  // decode must refuse.
  std::vector<std::uint8_t> negative = LMPMapDat().encode();
  negative[17] = 0xFF;  // count -1
  LMPMapDat fresh;
  EXPECT_FALSE(fresh.decode(negative));
  EXPECT_FALSE(fresh.Read(dir / "missing.dat"));
}

TEST(StartPositionFile, AFailedWriteKeepsTheOldFile) {
  testsupport::TempDir dir;
  LMPMapDat file;
  // A folder that does not exist is answered with false, unlike the full disk below, which throws.
  EXPECT_FALSE(file.Write(dir / "no such folder" / "LMPMAP.dat"));

  file.records = {{1, 2, 3}};
  ASSERT_TRUE(file.Write(dir / "LMPMAP.dat"));
  const std::vector<std::uint8_t> old = file.encode();
  {
    // The fault lasts only for this block, so the reading afterwards meets the real file system.
    testsupport::ScopedFileFault full(dir.path(), ENOSPC);
    LMPMapDat next;
    next.longitude = 42;
    EXPECT_THROW(next.Write(dir / "LMPMAP.dat"), platform::SystemError);
  }
  LMPMapDat read;
  ASSERT_TRUE(read.Read(dir / "LMPMAP.dat"));
  EXPECT_EQ(read.encode(), old);
  // The failed write must take its temporary file away too, not just spare the old one.
  EXPECT_FALSE(std::filesystem::exists(platform::ReplacingFile::temporaryPathFor(dir / "LMPMAP.dat")));
}

}  // namespace
}  // namespace apptest
