/*
 * Tests the postal search through a combo box and string vectors, against a zip.dat or zip.lz that
 * a test writes into install_ from one shared data set. The fixture initialises the engine before
 * such a file exists, so the tests lean on loading being put off until the first list or lookup.
 * After that load the lists come from memory. The last test stops a lookup in the middle of
 * loading on a second thread, using a mutex, a condition variable and two flags, to see what
 * Finalize does meanwhile.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui/application.h"
#include "postal/postal_file_info.h"
#include "postal/vexa_srch_impl.h"
#include "postal_fixture.h"

namespace {

using postaltest::PostalInstall;
using postaltest::sj;
using postaltest::ZipDatBuilder;

QStringList entries(const QComboBox& combo) {
  QStringList out;
  for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i);
  return out;
}

// The sample database with one more city whose towns test what the town list leaves out.
ZipDatBuilder databaseWithTownCases() {
  ZipDatBuilder data = postaltest::sampleDatabase();
  data.city(47, "県47", "港市")
      .town("904", "9040001", "以下に掲載がない場合")
      .town("904", "9040002", "中央ビル")
      .town("904", "9040003", "海タワー")
      .town("904", "9040004", "駅前（地下）")
      .town("904", "9040005", "北防波堤")
      .town("904", "9040006", "空港構内")
      .town("904", "9040007", "港町", "３階")
      .town("904", "9040008", "甲町、乙町、丙町")
      .town("904", "9040009", "第二地割", "", "", "1-2")
      .town("904", "9040010", "本郷");
  return data;
}

class VexaSrchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<VexaSrchImpl>(*database_);
    engine_->Initialize();
  }
  void TearDown() override {
    engine_->Finalize();
    engine_.reset();
    database_.reset();
  }

  // The comma expression stores true and is here for its call. Members are initialised in
  // declaration order, so it runs before combo_, a widget that Qt allows only once an application
  // object exists.
  bool application_ = (platform::ui::ensureApplication(), true);
  PostalInstall install_;
  ZipDatBuilder data_ = databaseWithTownCases();
  std::unique_ptr<PostalDatabase> database_ = std::make_unique<PostalDatabase>();
  std::unique_ptr<VexaSrchImpl> engine_;
  QComboBox combo_;
};

TEST_F(VexaSrchTest, TheFirstListExpandsZipLzIntoTheUserDataFolderAndLaterListsReadNothing) {
  install_.write("zip.lz", data_.bytes());
  EXPECT_FALSE(engine_->IsLoaded());
  engine_->FillPrefectureCombo(&combo_);
  EXPECT_TRUE(engine_->IsLoaded());
  ASSERT_EQ(combo_.count(), 47);
  EXPECT_EQ(combo_.itemText(0), "北海道");
  EXPECT_EQ(combo_.itemText(12), "東京都");
  EXPECT_TRUE(std::filesystem::exists(install_.dataFolder() / "zip.dat"));
  EXPECT_FALSE(std::filesystem::exists(install_.installFolder() / "zip.dat"));

  // Loaded once: the lists come from memory even when the files go away.
  std::filesystem::remove(install_.file("zip.dat"));
  std::filesystem::remove(install_.file("zip.lz"));
  engine_->FillPrefectureCombo(&combo_);
  EXPECT_EQ(combo_.count(), 47);
  EXPECT_EQ(combo_.itemText(46), "県47");
}

TEST_F(VexaSrchTest, CityListsFollowTheFileAndRememberThePrefecture) {
  install_.write("zip.dat", data_.bytes());
  combo_.addItem("stale");
  engine_->FillCityCombo(&combo_, 0);
  EXPECT_EQ(entries(combo_), QStringList({"札幌市", "函館市", "小樽市"}));
  EXPECT_EQ(engine_->CurrentPrefecture(), 0);
  engine_->FillCityCombo(&combo_, 12);
  EXPECT_EQ(combo_.count(), 12);
  // The combo still holds 12 cities when -1 is tried, so a count of 0 shows that an index outside
  // 0 to 46 clears the old entries.
  for (int outside : {-1, 47}) {
    engine_->FillCityCombo(&combo_, outside);
    EXPECT_EQ(combo_.count(), 0) << outside;
  }
}

TEST_F(VexaSrchTest, TheTownListLeavesOutWhatIsNoPlaceAndSplitsTheRest) {
  install_.write("zip.dat", data_.bytes());
  engine_->FillCityCombo(&combo_, 46);
  ASSERT_EQ(combo_.count(), 2);
  engine_->FillTownCombo(&combo_, 1);
  EXPECT_EQ(engine_->CurrentCity(), 1);
  // Seven of the ten rows give no entry. The row with three names gives three, and 第二地割 with the
  // range 1-2 gives 第1地割 and 第2地割; with 本郷 that makes six.
  EXPECT_EQ(entries(combo_), QStringList({"甲町", "乙町", "丙町", "第1地割", "第2地割", "本郷"}));
  // TownList keeps the ten rows unsplit, so a combo index is no index into it.
  EXPECT_EQ(engine_->TownList().size(), 10u);

  engine_->FillCityCombo(&combo_, 0);
  engine_->FillTownCombo(&combo_, 0);
  EXPECT_EQ(entries(combo_),
            QStringList({"旭ケ丘", "北一条", "南一条", "朝日町一円", "一円寺", "大町", "第1地割", "第2地割",
                         "第3地割", "4地割", "6地割", "本町", "錦町", "栄町", "緑町"}));

  engine_->FillTownCombo(&combo_, 3);
  EXPECT_EQ(combo_.count(), 0);
}

TEST_F(VexaSrchTest, FindAddressAppendsTheTextsOfAPostalCode) {
  install_.write("zip.dat", data_.bytes());
  std::vector<std::string> texts{"kept"};
  EXPECT_TRUE(engine_->FindAddress(sj("１２３－４５６７"), texts));
  EXPECT_EQ(texts, std::vector<std::string>({"kept", sj("東京都第12区銀座")}));
  // Too short, seven digits without an entry, and too long. 12345678 starts with the known
  // 1234567, so comparing just a prefix would find it.
  for (const char* unknown : {"12", "9999999", "12345678"}) {
    EXPECT_FALSE(engine_->FindAddress(unknown, texts)) << unknown;
    EXPECT_EQ(texts.size(), 2u);
  }
  std::string text;
  EXPECT_TRUE(engine_->FindAddress2("0640942", text));
  EXPECT_EQ(text, sj("北海道札幌市北一条"));
  EXPECT_FALSE(engine_->FindAddress2("0000000", text));
}

TEST_F(VexaSrchTest, WithoutPostalFilesTheListsStayEmptyAndNothingIsFound) {
  engine_->FillPrefectureCombo(&combo_);
  EXPECT_EQ(combo_.count(), 47);
  // The 47 rows are there without files too, but their names are blank.
  EXPECT_EQ(combo_.itemText(0), "");
  std::vector<std::string> texts;
  EXPECT_FALSE(engine_->FindAddress("1234567", texts));
  engine_->FillCityCombo(&combo_, 0);
  EXPECT_EQ(combo_.count(), 0);
}

// Holds the first operation inside its loading step until the test lets it go.
std::mutex gateLock;
// Used in both directions: the lookup announces operationEntered, the test announces
// operationReleased. Both flags are guarded by gateLock.
std::condition_variable gateChanged;
bool operationEntered = false;
bool operationReleased = false;

std::optional<std::int64_t> heldCreationSeconds(const std::string&) {
  std::unique_lock lock(gateLock);
  operationEntered = true;
  gateChanged.notify_all();
  // wait() gives up gateLock while it blocks; otherwise the test could not take the lock to set
  // operationReleased.
  gateChanged.wait(lock, [] { return operationReleased; });
  return std::nullopt;
}

TEST_F(VexaSrchTest, FinalizeWaitsForAnOperationRunningOnAnotherThread) {
  install_.write("zip.dat", data_.bytes());
  // Cleared before the reader is installed; a flag left true from an earlier run would let the
  // lookup pass the gate.
  operationEntered = operationReleased = false;
  const auto previous = postal::setCreationTimeReader(heldCreationSeconds);
  std::atomic<bool> found = false;
  std::thread lookup([&] {
    std::vector<std::string> texts;
    found = engine_->FindAddress("1234567", texts);
  });
  {
    std::unique_lock lock(gateLock);
    gateChanged.wait(lock, [] { return operationEntered; });
  }
  EXPECT_FALSE(engine_->IsIdle());
  auto finalized = std::async(std::launch::async, [&] { engine_->Finalize(); });
  EXPECT_EQ(finalized.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  {
    std::lock_guard lock(gateLock);
    operationReleased = true;
  }
  gateChanged.notify_all();
  // TearDown calls Finalize again, so a second call must do no harm.
  finalized.get();
  lookup.join();
  EXPECT_TRUE(found);
  postal::setCreationTimeReader(previous);
}

}  // namespace
