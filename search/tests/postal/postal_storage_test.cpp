/*
 * Follows the postal data through its life on disk: zip.lz is expanded to zip.dat, zip.dat is
 * scanned into tables, and the tables are written to zip.idx when the database is destroyed. The
 * next start takes the index if its recorded time, length and name match zip.dat, and scans again
 * otherwise. Tests compare the tables and the index bytes with what the builder recorded, then
 * damage, replace or remove files between starts. The closing test covers the length prefixes of
 * archived strings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "postal/postal_database.h"
#include "postal_fixture.h"
#include "search/postal/postal_archive.h"
#include "search/postal/postal_file_info.h"
#include "testing/support/parts_needed.h"

namespace {

using postaltest::PostalInstall;
using postaltest::sampleDatabase;
using postaltest::ZipDatBuilder;

void expectTables(const PostalDatabase& database, const ZipDatBuilder& data) {
  for (std::size_t i = 0; i < 47; ++i)
    EXPECT_EQ(database.Prefectures()[i], data.prefectures[i]) << "prefecture " << i + 1;
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(database.PostalRuns()[i], data.runs[i]) << "run list " << i;
}

// Sets a file's last-write time back to a remembered one.
void setModified(const std::filesystem::path& path, const timespec& when) {
  // Nanoseconds matter because the index keeps the time in 100-nanosecond ticks; a time restored
  // to whole seconds could make it stale.
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modified(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtim;
}

class PostalStorageTest : public ::testing::Test {
 protected:
  PostalInstall install_;
  ZipDatBuilder data_ = sampleDatabase();

  // One run of the program: loads the database and lets it go, writing the index back.
  void startAndStop(std::unique_ptr<PostalDatabase>* keep = nullptr) {
    // Without keep the database is destroyed on return, which writes the index. With keep that
    // waits until the caller resets the pointer, so the tables can be looked at first. Moving into
    // *keep also destroys the database it held before, after the new one has loaded.
    auto database = std::make_unique<PostalDatabase>();
    EnsurePostalData();
    LoadPostalDatabase(*database, PostalDataPath());
    if (keep) *keep = std::move(database);
  }
};

TEST_F(PostalStorageTest, FirstStartExpandsTheSzddFileScansAndWritesTheIndexByteExactly) {
  if (!install_.writeCompressed(data_.bytes()))
    ORLIQUE_CANNOT_SET_UP("mscompress is not installed (scripts/setup.sh)");
  // Shows that the tool really compressed, since a plain copy would exercise the other path.
  ASSERT_NE(install_.read("zip.lz"), data_.bytes());

  auto database = std::make_unique<PostalDatabase>();
  EnsurePostalData();
  EXPECT_EQ(PostalDataPath(), install_.dataPath());
  EXPECT_EQ(install_.read("zip.dat"), data_.bytes());
  LoadPostalDatabase(*database, PostalDataPath());
  EXPECT_EQ(database->IndexPath(), install_.file("zip.idx").string());
  expectTables(*database, data_);
  // The index appears when the database goes away, not when the scan ends.
  EXPECT_FALSE(std::filesystem::exists(install_.file("zip.idx")));

  database.reset();
  EXPECT_EQ(install_.read("zip.idx"), postaltest::expectedIndex(data_, install_.file("zip.dat")));
  // No temporary file is left beside them, and the install folder keeps zip.lz alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.dataFolder()), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.installFolder()), {}), 1);
}

TEST_F(PostalStorageTest, APlainZipLzIsCopiedAsItIs) {
  install_.write("zip.lz", data_.bytes());
  EXPECT_EQ(ExpandPostalData(install_.dataPath()), 0);
  EXPECT_EQ(install_.read("zip.dat"), data_.bytes());
}

TEST_F(PostalStorageTest, TheScanGivesTheSectionsAndRunsOfTheFile) {
  install_.write("zip.lz", data_.bytes());
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  const PrefectureEntry& tokyo = database->Prefectures()[12];
  ASSERT_EQ(tokyo.cities.size(), 12u);
  ASSERT_EQ(tokyo.headerOffsets.size(), 12u);
  EXPECT_EQ(tokyo.firstHeaderOffset, tokyo.headerOffsets.front());
  EXPECT_EQ(tokyo.name, postaltest::sj("東京都"));
  EXPECT_EQ(tokyo.cities[3].cityName, postaltest::sj("第4区"));
  EXPECT_EQ(tokyo.cities[3].prefectureName, tokyo.name);
  // "06" comes in two stretches: Sapporo's first line and Otaru's last.
  const auto& sixes = database->PostalRuns()[6];
  ASSERT_EQ(sixes.size(), 2u);
  // The first CRLF ends Sapporo's header, which opens the file, so two bytes on is the 060 line.
  // The 064 lines after it share the prefix and add no offset of their own.
  EXPECT_EQ(sixes[0], database->Prefectures()[0].headerOffsets[0] + data_.bytes().find("\r\n") + 2);
  EXPECT_EQ(data_.bytes().substr(sixes[1], 4), "060,");
  EXPECT_GT(sixes[1], sixes[0]);
}

TEST_F(PostalStorageTest, TheNextStartLoadsTheIndexWithoutScanning) {
  install_.write("zip.lz", data_.bytes());
  startAndStop();
  const std::string index = install_.read("zip.idx");
  // Same length and last-write time, other names: only a scan would see them.
  std::string changed = data_.bytes();
  const std::size_t at = changed.find("SAPPORO");
  changed.replace(at, 7, "XXXXXXX");
  // Read before the write, which moves the time. With length and time as indexed, the tables must
  // still say SAPPORO although the file says XXXXXXX.
  const timespec when = modified(install_.file("zip.dat"));
  install_.write("zip.dat", changed);
  setModified(install_.file("zip.dat"), when);

  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  expectTables(*database, data_);
  database.reset();
  EXPECT_EQ(install_.read("zip.idx"), index);
}

TEST_F(PostalStorageTest, AnIndexThatNoLongerMatchesIsRebuilt) {
  install_.write("zip.lz", data_.bytes());
  startAndStop();
  const std::string index = install_.read("zip.idx");

  struct Case {
    const char* what;
    std::string index;
  };
  std::vector<Case> cases;
  // The cuts leave an empty file, end inside the first word, stop before the name at 12 and right
  // after it at 20, or fall in the body.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{20}, index.size() / 2,
                          index.size() - 1}) {
    cases.push_back({"truncated", index.substr(0, cut)});
  }
  std::string otherName = index;
  otherName[14] = 'Z';  // "zip.dat" -> "Zip.dat": names compare case-sensitively
  cases.push_back({"other name", otherName});
  // Byte 8 belongs to the file length and byte 4 to the high word of the time, so the identity is
  // one bit off while the body stays whole.
  std::string otherLength = index;
  otherLength[8] ^= 1;
  cases.push_back({"other length", otherLength});
  std::string otherTime = index;
  otherTime[4] ^= 1;
  cases.push_back({"other time", otherTime});
  std::string hugeCount = index;
  // Four FF bytes claim 4294967295 offsets, far more than the file can hold.
  hugeCount[20] = hugeCount[21] = hugeCount[22] = hugeCount[23] = '\xFF';  // count of run list 0
  cases.push_back({"count beyond the file", hugeCount});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install_.write("zip.idx", c.index);
    std::unique_ptr<PostalDatabase> database = std::make_unique<PostalDatabase>();
    EXPECT_FALSE(database->LoadIndex(install_.file("zip.idx").string(), install_.dataPath()));
    // A refusal halfway through the body must not leave part of the tables filled.
    for (const auto& prefecture : database->Prefectures()) EXPECT_TRUE(prefecture.cities.empty());
    startAndStop(&database);
    expectTables(*database, data_);
    database.reset();
    EXPECT_EQ(install_.read("zip.idx"), index);
  }
}

TEST_F(PostalStorageTest, ADamagedIndexBodyNeverLeadsOutsideTheFiles) {
  install_.write("zip.lz", data_.bytes());
  startAndStop();
  const std::string index = install_.read("zip.idx");
  // Three words, a length byte and seven characters of name make 20 bytes. The damage stays behind
  // them, so the identity still matches and the body itself has to be judged.
  const std::size_t header = 4 * 3 + 1 + 7;
  std::mt19937 random(20261214);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = index;
    // Rounds change one to four bytes in turn: round 0 one, round 3 four, round 4 one again.
    for (int flips = 1 + round % 4; flips > 0; --flips) {
      damaged[header + random() % (damaged.size() - header)] = static_cast<char>(random());
    }
    install_.write("zip.idx", damaged);
    PostalDatabase database;
    database.Configure(install_.file("zip.idx").string(), install_.dataPath());
    ASSERT_EQ(database.Build(), 0);
    // Whatever the index said, the lookups stay within the tables and zip.dat.
    std::vector<TownRecord> towns;
    for (int prefecture = 0; prefecture < 47; ++prefecture) {
      for (int city = 0; city < database.GetCityCount(prefecture); ++city) {
        // The results are not compared, because an index accepted with damage may change them; the
        // lookups just have to come back.
        database.ReadTownList(prefecture, city, towns);
      }
    }
    std::vector<std::string> texts;
    int flag = 0;
    for (const char* code : {"0640941", "060", "0410000", "1234567", "100"}) {
      database.FindByPostalCode(code, flag, texts);
    }
  }
}

TEST_F(PostalStorageTest, AnIndexWithUnpairedCitiesIsRefused) {
  install_.write("zip.lz", data_.bytes());
  startAndStop();
  ZipDatBuilder damaged = data_;
  // expectedIndex gives this index the right time, length and name, so the unequal counts are what
  // remains to refuse it for.
  damaged.prefectures[0].headerOffsets.pop_back();  // three cities, two offsets
  install_.write("zip.idx", postaltest::expectedIndex(damaged, install_.file("zip.dat")));
  PostalDatabase database;
  EXPECT_FALSE(database.LoadIndex(install_.file("zip.idx").string(), install_.dataPath()));
}

TEST_F(PostalStorageTest, TouchingZipDatMakesTheIndexStale) {
  install_.write("zip.lz", data_.bytes());
  startAndStop();
  ZipDatBuilder changed = data_;
  const std::size_t at = changed.bytes().find("OTARU");
  std::string bytes = changed.bytes();
  // The length stays the same, so just the time tells the two files apart. It is moved by ten
  // seconds below so that the difference does not hang on how fast the test runs.
  bytes.replace(at, 5, "OTARA");
  changed.prefectures[0].cities[2].citySecondText = "OTARA";
  install_.write("zip.dat", bytes);
  timespec later = modified(install_.file("zip.dat"));
  later.tv_sec += 10;
  setModified(install_.file("zip.dat"), later);

  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  expectTables(*database, changed);
  database.reset();
  EXPECT_EQ(install_.read("zip.idx"), postaltest::expectedIndex(changed, install_.file("zip.dat")));
}

TEST_F(PostalStorageTest, TablesOfAnEarlierZipDatAreNotIndexedForANewerOne) {
  install_.write("zip.dat", data_.bytes());
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  // zip.dat is replaced while the tables are in memory (another start expanded a new zip.lz).
  ZipDatBuilder newer = sampleDatabase();
  newer.city(47, "沖縄県", "那覇市", "KEN").town("900", "9000001", "泉崎");
  install_.write("zip.dat", newer.bytes());
  // The tables in memory describe the earlier file. Writing them now would pair them with the
  // identity of the newer one, and the next start would accept them.
  database.reset();
  EXPECT_FALSE(std::filesystem::exists(install_.file("zip.idx")));
  startAndStop(&database);
  expectTables(*database, newer);
}

std::map<std::string, std::int64_t> fakeCreation;
// Answers by file name, but with nothing for a file that does not exist, so the first start finds
// no zip.dat despite its entry of 2000 and expands zip.lz.
std::optional<std::int64_t> fakeCreationSeconds(const std::string& path) {
  const auto found = fakeCreation.find(std::filesystem::path(path).filename().string());
  if (found == fakeCreation.end() || !std::filesystem::exists(path)) return std::nullopt;
  return found->second;
}

TEST_F(PostalStorageTest, ANewerZipLzIsExpandedAgainAndTheIndexRebuilt) {
  install_.write("zip.lz", data_.bytes());
  const auto previous = postal::setCreationTimeReader(fakeCreationSeconds);
  fakeCreation = {{"zip.lz", 1000}, {"zip.dat", 2000}};
  startAndStop();
  const std::string firstIndex = install_.read("zip.idx");

  // An older or equally old zip.lz leaves zip.dat alone.
  install_.write("zip.lz", "replaced");
  // If equal times led to a new expansion, zip.dat would now hold "replaced".
  fakeCreation["zip.lz"] = 2000;
  EnsurePostalData();
  EXPECT_EQ(install_.read("zip.dat"), data_.bytes());

  ZipDatBuilder newer = sampleDatabase();
  newer.city(47, "沖縄県", "那覇市", "KEN").town("900", "9000001", "泉崎");
  install_.write("zip.lz", newer.bytes());
  fakeCreation["zip.lz"] = 3000;
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  EXPECT_EQ(install_.read("zip.dat"), newer.bytes());
  expectTables(*database, newer);
  database.reset();
  EXPECT_NE(install_.read("zip.idx"), firstIndex);
  EXPECT_EQ(install_.read("zip.idx"), postaltest::expectedIndex(newer, install_.file("zip.dat")));
  // The reader outlives this test, so the previous one is put back. The checks above are of the
  // EXPECT kind and do not leave the test early.
  postal::setCreationTimeReader(previous);
}

TEST_F(PostalStorageTest, WithoutZipLzTheExistingZipDatIsUsed) {
  install_.write("zip.dat", data_.bytes());
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  expectTables(*database, data_);
}

TEST_F(PostalStorageTest, WithoutAnyFileTheTablesStayEmptyAndNothingIsWritten) {
  auto database = std::make_unique<PostalDatabase>();
  EnsurePostalData();
  EXPECT_FALSE(std::filesystem::exists(install_.file("zip.dat")));
  database->Configure(install_.file("zip.idx").string(), PostalDataPath());
  // 1 reports that there is no zip.dat. Index 46 is still within the 47 entries, so asking for its
  // name succeeds and gives an empty text.
  EXPECT_EQ(database->Build(), 1);
  std::string name = "x";
  EXPECT_TRUE(database->GetPrefectureName(46, name));
  EXPECT_EQ(name, "");
  database.reset();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.installFolder()), {}), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.dataFolder()), {}), 0);
}

TEST_F(PostalStorageTest, ADamagedZipLzLeavesNoZipDat) {
  if (!install_.writeCompressed(data_.bytes()))
    ORLIQUE_CANNOT_SET_UP("mscompress is not installed (scripts/setup.sh)");
  const std::string whole = install_.read("zip.lz");
  // Ten bytes end inside the 14-byte SZDD header, and the other cut loses half the file. Both give
  // 2, while a missing zip.lz further down gives 3.
  for (std::size_t cut : {std::size_t{10}, whole.size() / 2}) {
    SCOPED_TRACE(cut);
    install_.write("zip.lz", whole.substr(0, cut));
    EXPECT_EQ(ExpandPostalData(install_.dataPath()), 2);
    EXPECT_FALSE(std::filesystem::exists(install_.file("zip.dat")));
  }
  std::filesystem::remove(install_.file("zip.lz"));
  EXPECT_EQ(ExpandPostalData(install_.dataPath()), 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.installFolder()), {}), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_.dataFolder()), {}), 0);
}

TEST_F(PostalStorageTest, AnEmptyZipDatGivesEmptyTablesAndNoIndex) {
  install_.write("zip.dat", "");
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  // A scan that finds nothing leaves the tables unfilled, and no index is written for them.
  EXPECT_FALSE(database->IsFilled());
  database.reset();
  EXPECT_FALSE(std::filesystem::exists(install_.file("zip.idx")));
}

TEST_F(PostalStorageTest, AnUnconfiguredDatabaseBuildsNothing) {
  install_.write("zip.dat", data_.bytes());
  PostalDatabase database;
  // Without Configure, Build returns 0 as after a good scan, so the empty table is what shows that
  // zip.dat was not read.
  EXPECT_EQ(database.Build(), 0);
  EXPECT_FALSE(database.IsConfigured());
  EXPECT_TRUE(database.Prefectures()[0].cities.empty());
}

TEST_F(PostalStorageTest, LinesOutsideTheTablesAndOverlongLinesKeepTheOffsetsRight) {
  ZipDatBuilder data;
  data.city(1, "北海道", "札幌市").town("060", "0600000", "A");
  // The builder keeps these damaged lines out of its tables, yet each moves the later offsets, the
  // long one by 5002 bytes with its CRLF. The header lines leave the 06 run open, the ab line
  // closes it, and 061 therefore starts a second run.
  data.raw("*T,99100,X,X,X,X");      // prefecture 99
  data.raw("*T,ab100,X,X,X,X");      // no prefecture number
  data.raw("*T,01100,X,X");          // too few fields
  data.raw("ab0,1234567,,,B,");      // no two-digit prefix: ends the "06" run
  data.raw(std::string(5000, 'x'));  // longer than a line may be
  data.raw("");                      // an empty line in between
  data.town("061", "0610000", "C");  // a new "06" run after the damage
  data.city(2, "青森県", "青森市").town("030", "0300000", "D");
  install_.write("zip.dat", data.bytes());
  std::unique_ptr<PostalDatabase> database;
  startAndStop(&database);
  expectTables(*database, data);
  EXPECT_EQ(database->PostalRuns()[6].size(), 2u);
}

TEST(PostalArchiveTest, StringLengthsTakeTheirThreeForms) {
  for (std::size_t length : {std::size_t{0}, std::size_t{254}, std::size_t{255}, std::size_t{0xFFFD},
                             std::size_t{0xFFFE}, std::size_t{70000}}) {
    SCOPED_TRACE(length);
    postal::ArchiveWriter writer;
    writer.writeString(std::string(length, 'a'));
    const std::string& bytes = writer.bytes();
    // Below 255 one byte holds the length. From 255 on, FF comes before two length bytes, low one
    // first, so 255 becomes FF FF 00. From 0xFFFE on, FF FF FF comes before a four-byte length,
    // seven bytes in all.
    const std::size_t prefix = length < 255 ? 1 : length < 0xFFFE ? 3 : 7;
    ASSERT_EQ(bytes.size(), prefix + length);
    if (prefix == 3) {
      EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF") + char(length & 0xFF) + char(length >> 8));
    } else if (prefix == 7) {
      EXPECT_EQ(bytes.substr(0, 3), "\xFF\xFF\xFF");
    }
    postal::ArchiveReader reader(bytes);
    EXPECT_EQ(reader.readString(), std::string(length, 'a'));
    EXPECT_EQ(reader.remaining(), 0u);
  }
  // The length byte promises five characters and three follow. The literal is split because a, b
  // and c are hex digits and would join the escape.
  postal::ArchiveReader past(
      std::string_view("\x05"
                       "abc",
                       4));
  EXPECT_THROW(past.readString(), postal::ArchiveError);
  // FF followed by the word 0xFFFE marks a wide string, which the reader refuses, so a length of
  // 0xFFFE cannot use the three-byte form.
  postal::ArchiveReader wide(std::string_view("\xFF\xFE\xFF", 3));
  EXPECT_THROW(wide.readString(), postal::ArchiveError);
}

}  // namespace
