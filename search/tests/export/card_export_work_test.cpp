// The export manager with the card-file worker over the sample map disc and a card folder: what
// the sizes promise is what the writes take, the card lists follow the writes and deletes, a
// damaged card file is skipped and the user told, a converter failure is shown without waiting.

#include "export/card_export_work.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "../card/card_fixture.h"
#include "../disc/disc_index_fixture.h"
#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "export/search_data_export_impl.h"
#include "export_fixture.h"
#include "platform/drive_table.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/discbuilder/sample_map_disc.h"
#include "testing/support/brake_limits.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/pulled_card_file_system.h"
#include "tests/disc_gate.h"
#include "tilewright/tilewright.h"
#include "tests/export/card_reads.h"
#include "testing/support/off_the_window_thread.h"

namespace {

using disctest::sj;
using namespace searchexport;

// Gives category codes (the kind plus 100) or throws the exception it is given.
class FakeConverter final : public KDF2MapManager {
 public:
  void Destroy() override {}
  void SelectCardelDrive(char) override {}
  void SelectKDF2Directory(std::string) override {}
  int GetMaxKDF2Level() override { return 0; }
  void GetKDF2MeshesInRect(MapRectangle, std::int16_t, std::vector<KDF2Mesh>&) override {}
  void GetKDF2MeshesOnCard(std::int16_t, std::vector<KDF2Mesh>&) override {}
  bool CardContentsRead() override { return true; }
  void SpecifyTerravaMeshTilingExponent(std::uint8_t) override {}
  void SelectMeshByTerravaZuyou(std::int16_t, std::uint8_t, std::uint8_t) override {}
  void DeselectMeshByTerravaZuyou(std::int16_t, std::uint8_t, std::uint8_t) override {}
  void SelectMeshByKDF2Mesh(MapRectangle, std::int16_t) override {}
  void DeselectMeshByKDF2Mesh(MapRectangle, std::int16_t) override {}
  bool StartCalculateSize() override { return false; }
  void CancelCalculateSize() override {}
  int GetCalculatedSize() override { return 0; }
  bool StartCopyAndDeleteMap() override { return false; }
  void CancelCopyAndDeleteMap() override {}
  void SetProgressReportee(MapManageProgressReportee*) override {}
  int KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t kind) override {
    if (failure) throw KDF2MapManagerException(failure);
    return kind + 100;
  }
  bool GetFirstWrittenKDF2Mesh(MapRectangle*, std::int16_t*) override { return false; }
  void ReadCardAgain(char) override {}

  std::int32_t failure = 0;
};

class FakeMap final : public convoya::MapExport {
 public:
  bool CalculateSize(QWidget*) override { return false; }
  void CancelCalculateSize() override {}
  bool CopyAndDeleteMap(QWidget*) override { return false; }
  void CancelCopyAndDeleteMap() override {}
  bool HasPendingChanges() override { return false; }
  bool IsMapExportPending() override { return false; }
  // The pointer alone, as the user-interface thread takes it: nothing keeps the converter while
  // the caller uses it.
  KDF2MapManager* GetKDF2MapManager() override {
    KDF2MapManager* taken = nullptr;
    {
      std::shared_lock lending(lending_);
      taken = open_.get();
    }
    if (taken && converterTaken) converterTaken();
    return taken;
  }
  // Lent for the call, as the selection manager lends it.
  bool WithKDF2MapManager(const char*, const std::function<void(KDF2MapManager&)>& call) override {
    std::shared_lock lent(lending_);
    if (!open_) return false;
    if (converterTaken) converterTaken();
    call(*open_);
    return true;
  }
  void SetNotifyWnd(QWidget*) override {}
  void SetCardelDrive(char, bool) override {}
  void OnCardRemoved(char) override {}
  void OnCardInserted(char) override {}
  void ShowErrorMsg(const KDF2MapManagerException& error, const char* where) override {
    shown.emplace_back(error.code(), where);
  }

  // Closing the map: the converter goes once no call has it lent.
  void Close() {
    std::unique_lock closing(lending_);
    open_.reset();
  }

 private:
  // On the heap, as the program's converter is, so that a use after the close is seen.
  std::unique_ptr<FakeConverter> open_ = std::make_unique<FakeConverter>();
  std::shared_mutex lending_;

 public:
  FakeConverter& converter = *open_;
  std::vector<std::pair<std::int32_t, std::string>> shown;
  // Runs when a caller has the converter in hand, before its call on it.
  std::function<void()> converterTaken;
};

const std::string kTokyo = sj("東京都");
const std::string kChiyoda = sj("千代田区");
const std::string kService = "\xBB\xB0\xCB\xDE\xBD";  // ｻｰﾋﾞｽ
const std::string kBanks = sj("銀行");

class CardExportWorkTest : public disctest::DiscIndexTest {
 protected:
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }

  CardExportWorkTest()
      : boxes_([this](const platform::ui::MessageBoxRequest& request) {
          boxTexts.push_back(request.text);
          return platform::ui::IDOK;
        }) {
    previousMap_ = convoya::setMapExport(&map);
    const std::int16_t handle = open(disc());
    set.ReadIndexes(handle, handle);
    manager.setIndexes(&set);
    manager.setWorker(makeCardExportWork());
    manager.SetNotifyWnd(&panel);
    manager.SetCardDrive('E', true);
    searchtest::cardReadsDone();
    manager.OpenVolume(handle, handle);
  }
  ~CardExportWorkTest() override {
    pump();
    convoya::setMapExport(previousMap_);
  }

  // The sample map, whose banks (divided by prefecture) also come as a category of the handheld's
  // services: the card has folders only for the handheld's own facility names.
  static discbuilder::DiscBuilder disc() {
    discbuilder::DiscBuilder built = discbuilder::buildMapDisc(discbuilder::sampleMapRecipe()).disc;
    discbuilder::SearchIndexSpec indexes = discbuilder::sampleMapSearchIndexes();
    indexes.facilities.push_back({kService, {}, {{kBanks, indexes.facilities.at(0).tree}}});
    discbuilder::writeSearchIndexes(built, indexes);
    return built;
  }
  static void pump() {
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // The banks written to the card: one facility file.
  void writeBanksToTheCard() {
    ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
    testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
    ASSERT_EQ(manager.instCardFiles().size(), 1u);
  }
  // The facility write of the reservations on a thread of its own, as the export bar runs it; the
  // map closed or the disc taken out under it may fail it, which is a right answer there.
  std::thread startFacilityWrite() {
    return std::thread([this] {
      try {
        testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
      } catch (const SrchDataExportException&) {
      }
    });
  }
  // Where a card path lies, found as the program finds it: off the window's thread.
  static std::filesystem::path host(const std::string& drivePath) {
    return testsupport::offTheWindowThread([&] { return platform::resolveWindowsPath(drivePath); });
  }
  // Puts `text`, NUL-padded, into the fixed text field of `size` bytes at `offset` of a card file.
  static void patchText(const std::string& drivePath, std::size_t offset, std::size_t size,
                        const std::string& text) {
    std::vector<std::uint8_t> bytes = cardtest::readHostFile(host(drivePath));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{0});
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    cardtest::writeHostFile(host(drivePath), bytes);
  }
  // Gives every prefecture with data in a facility file on the card the data date `date`.
  static void dateCategory(const std::string& drivePath, const std::string& date) {
    const std::vector<std::uint8_t> bytes = cardtest::readHostFile(host(drivePath));
    for (std::size_t entry = kFacilityTable; entry < kFacilityTable + 47 * 56; entry += 56) {
      if (std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(entry),
                      bytes.begin() + static_cast<std::ptrdiff_t>(entry + 4),
                      [](std::uint8_t b) { return b != 0; }))
        patchText(drivePath, entry + 40, 16, date);
    }
  }
  // 千代田区 of an older edition of this disc on the card, as the lists show it; its drive path.
  std::string olderChiyodaOnTheCard() {
    EXPECT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
    EXPECT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
    const std::string path = manager.addrCardFiles().at(0).path;
    patchText(path, kAddressDate, 16, "99/01/01");
    manager.OnCardInserted('E');
    searchtest::cardReadsDone();
    return path;
  }
  std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr std::size_t kAddressDate = 44;
  static constexpr std::size_t kAddressCity = 68;
  static constexpr std::size_t kFacilityTable = 272;

  std::uint32_t rounded(const std::string& path) {
    const auto bytes = std::filesystem::file_size(host(path));
    return roundUpToCluster(static_cast<std::uint32_t>(bytes), manager.GetClusterSize());
  }

  // Installed before the disc opens (the constructor's body), so that a test can hold a disc read.
  std::shared_ptr<testsupport::SectorFaultPlan> plan = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults{plan};
  cardtest::CardDrive drive;
  FakeMap map;
  exporttest::Recorder panel;
  SearchDataExportImpl manager;
  std::vector<QString> boxTexts;

 private:
  platform::ui::ScopedMessageBoxHandler boxes_;
  convoya::MapExport* previousMap_ = nullptr;
};

TEST_F(CardExportWorkTest, ReservedCityAndCategoryAreSizedWrittenListedAndDeleted) {
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));

  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.CalcAddrSrchDataSize(&panel); }));
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.CalcInstSrchDataSize(&panel); }));
  pump();
  const std::vector<long long> addressSize = panel.sizeStates(1);
  const std::vector<long long> facilitySize = panel.sizeStates(2);
  ASSERT_FALSE(addressSize.empty());
  ASSERT_FALSE(facilitySize.empty());
  EXPECT_GT(panel.count(convoya::UM_EXPORT_PROGRESS), 0);

  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
  ASSERT_EQ(manager.addrCardFiles().size(), 1u);
  ASSERT_EQ(manager.instCardFiles().size(), 1u);
  const AddrSrchFileInfo city = manager.addrCardFiles()[0];
  const InstSrchFileInfo category = manager.instCardFiles()[0];
  EXPECT_EQ(city.prefecture, kTokyo);
  EXPECT_EQ(city.city, kChiyoda);
  EXPECT_EQ(category.facilityName, kService);
  EXPECT_EQ(category.category, kBanks);
  EXPECT_EQ(addressSize.back(), rounded(city.path));
  EXPECT_EQ(facilitySize.back(), rounded(category.path));
  EXPECT_TRUE(manager.addrReservations().empty());
  EXPECT_TRUE(manager.instReservations().empty());

  ASSERT_TRUE(manager.MarkAddrCardFile(kTokyo, kChiyoda, kCardToBeDeleted));
  ASSERT_TRUE(manager.MarkInstCardDelete(kService, kBanks));
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); }));
  testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); });
  EXPECT_TRUE(manager.addrCardFiles().empty());
  EXPECT_TRUE(manager.instCardFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(host(city.path)));
  EXPECT_FALSE(std::filesystem::exists(host(category.path)));
  EXPECT_TRUE(boxTexts.empty());
}

TEST_F(CardExportWorkTest, DamagedCardFileIsLeftOutOfTheListAndReported) {
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  testsupport::offTheWindowThread([&] { return manager.CalcAddrSrchDataSize(&panel); });
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  ASSERT_EQ(manager.addrCardFiles().size(), 1u);
  const std::filesystem::path damaged = drive.lmp2() / "ADDRSRCH" / "13" / "9";
  cardtest::writeHostFile(damaged, std::vector<std::uint8_t>(40, 0xFF));

  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  EXPECT_EQ(manager.addrCardFiles().size(), 1u);
  EXPECT_TRUE(boxTexts.empty()) << "the report is posted, not shown on the spot";
  pump();
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_TRUE(boxTexts[0].contains("9")) << boxTexts[0].toStdString();
}

TEST_F(CardExportWorkTest, ConverterFailureFailsTheFacilityExportAndIsShownLater) {
  map.converter.failure = KDF2MapManagerException::TerravaLayerNumberNotExisted;
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  // On a thread of its own, as the run's: the window's thread handles nothing meanwhile.
  std::thread([&] {
    EXPECT_THROW(manager.ExportInstSrchData('E', &panel), SrchDataExportException);
  }).join();
  EXPECT_TRUE(manager.instCardFiles().empty());
  EXPECT_TRUE(map.shown.empty()) << "never shown from the worker's thread";
  pump();
  ASSERT_EQ(map.shown.size(), 1u);
  EXPECT_EQ(map.shown[0].first, KDF2MapManagerException::TerravaLayerNumberNotExisted);
}

// The disc taken out while the facility write, on the export's worker thread, has the converter in
// hand for a category code: the close waits for that call, which never meets a freed converter.
TEST_F(CardExportWorkTest, ClosingTheMapWhileTheWriteAsksForACategoryLetsTheCallFinishFirst) {
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, closing = false;
  map.converterTaken = [&] {
    std::unique_lock lock(mutex);
    if (holding) return;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return closing; });
    lock.unlock();
    // Long enough for a close that does not wait for this call to have freed the converter.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  std::thread write = startFacilityWrite();
  bool held = false;
  {
    std::unique_lock lock(mutex);
    held = changed.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(30)), [&] { return holding; });
    closing = true;
    changed.notify_all();
  }
  map.Close();
  write.join();
  map.converterTaken = nullptr;
  EXPECT_TRUE(held) << "the write never asked for a category code";
}

// The disc taken out while the facility write, on the export's worker thread, reads the disc for a
// category's facilities: the close cancels the write and waits for it to let go of the disc, which
// is closed next; no read of it comes afterwards.
TEST_F(CardExportWorkTest, ClosingTheMapWhileAFacilityIsExtractedWaitsForTheExtraction) {
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  searchtest::DiscGate gate(*plan);
  std::thread write = startFacilityWrite();
  const bool held = gate.waitUntilHolding();
  gate.openSoon();
  const std::int16_t handle = manager.GetMapHandle();
  manager.CloseVolume(handle, handle);
  gate.markDiscGone();
  terrava_close(handle);
  std::erase(handles_, handle);
  write.join();
  EXPECT_TRUE(held) << "the write never read the disc";
  EXPECT_EQ(gate.readsAfterDiscGone(), 0) << "the write read the disc after it was closed";
}

// The same close reached while the facility write extracts: the write, cancelled, reads the card's
// list again before it ends, and marks it against the reservations. The close clears those
// lists, so it returns only once that reading is over.
TEST_F(CardExportWorkTest, ClosingTheMapWaitsUntilTheCancelledWriteHasReadTheCardAgain) {
  // The write's first look at the card's facility folder after the close began takes a while.
  class SlowFacilityFolder final : public testsupport::ForwardingFileSystem {
   public:
    platform::EntryStatus status(const std::filesystem::path& path) const override {
      if (armed_.load() && path.filename() == "INSTSRCH" && std::this_thread::get_id() != testThread_ &&
          armed_.exchange(false)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        lookedAgain_ = true;
      }
      return inner_->status(path);
    }
    void arm() { armed_ = true; }
    bool lookedAgain() const { return lookedAgain_.load(); }

   private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    mutable std::atomic<bool> armed_{false};
    mutable std::atomic<bool> lookedAgain_{false};
  };
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  const auto card = std::make_shared<SlowFacilityFolder>();
  platform::setCurrentFileSystem(card);
  searchtest::DiscGate gate(*plan);
  std::thread write = startFacilityWrite();
  const bool held = gate.waitUntilHolding();
  card->arm();
  gate.openSoon();
  const std::int16_t handle = manager.GetMapHandle();
  manager.CloseVolume(handle, handle);
  const bool readAgainBeforeTheClose = card->lookedAgain();
  write.join();
  platform::setCurrentFileSystem(nullptr);
  EXPECT_TRUE(held) << "the write never read the disc";
  EXPECT_TRUE(card->lookedAgain()) << "the cancelled write did not read the card again";
  EXPECT_TRUE(readAgainBeforeTheClose) << "the close returned while the write still read the card";
}

// Another card put in while 千代田区 is reserved to replace its file: that card holds 港区 under
// the same name. The city's file is replaced wherever this card has it, and 港区 is never touched.
TEST_F(CardExportWorkTest, ACardPutInLaterLosesNoOtherCityToAReplacement) {
  for (const bool chiyodaElsewhere : {false, true}) {
    SCOPED_TRACE(chiyodaElsewhere ? "the card has 千代田区 under another name" : "the card lacks 千代田区");
    std::filesystem::remove_all(drive.lmp2());
    manager.OnCardInserted('E');
    searchtest::cardReadsDone();
    const std::string path = olderChiyodaOnTheCard();
    ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
    ASSERT_EQ(manager.addrReservations()[0].state, kReservationReplaces);

    patchText(path, kAddressCity, 256, sj("港区"));
    const std::vector<std::uint8_t> minato = cardtest::readHostFile(host(path));
    const std::filesystem::path other = host(path).parent_path() / "7";
    if (chiyodaElsewhere) {
      cardtest::writeHostFile(other, minato);
      patchText(path.substr(0, path.rfind('\\')) + "\\7", kAddressCity, 256, kChiyoda);
    }
    manager.OnCardInserted('E');
    searchtest::cardReadsDone();
    testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); });
    ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));

    EXPECT_EQ(cardtest::readHostFile(host(path)), minato);
    std::vector<std::string> cities;
    for (const AddrSrchFileInfo& file : manager.addrCardFiles()) cities.push_back(file.city);
    std::sort(cities.begin(), cities.end());
    EXPECT_EQ(cities, (std::vector<std::string>{sj("港区"), kChiyoda}));  // in code page order
    if (chiyodaElsewhere) {
      EXPECT_NE(cardtest::readHostFile(other), minato) << "the new edition is written over the older";
    }
  }
}

// A card read again (the same card back, or one put in without a removal notice) is checked as
// the card was when the city was reserved: a newer edition of the city that came onto it meanwhile
// stays and ends the reservation, and a file of the city cut from another disc is asked about.
TEST_F(CardExportWorkTest, ACardReadAgainGetsTheChecksOfAReservation) {
  const auto writeAndDelete = [&] {
    testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); });
    testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); });
  };
  const std::string path = olderChiyodaOnTheCard();
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_EQ(manager.addrReservations()[0].state, kReservationReplaces);
  patchText(path, kAddressDate, 16, "89/12/31");  // a later edition than the disc's
  const std::vector<std::uint8_t> newer = cardtest::readHostFile(host(path));
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  EXPECT_TRUE(manager.addrReservations().empty());
  writeAndDelete();
  EXPECT_EQ(cardtest::readHostFile(host(path)), newer);

  patchText(path, kAddressDate, 16, "99/01/01");
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(boxTexts.empty());
  patchText(path, 12, 32, "OTHER MAP");
  const std::vector<std::uint8_t> otherDisc = cardtest::readHostFile(host(path));
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  ASSERT_EQ(boxTexts.size(), 1u);  // answered No
  EXPECT_TRUE(boxTexts[0].contains(QString::fromUtf8("異なる地図ディスク"))) << boxTexts[0].toStdString();
  EXPECT_TRUE(manager.addrReservations().empty());
  writeAndDelete();
  EXPECT_EQ(cardtest::readHostFile(host(path)), otherDisc);
}

// The same for a category: a file of it that came onto the card meanwhile in an edition as new as
// the disc's, or newer, ends the reservation that was to merge it, and stays as it is.
TEST_F(CardExportWorkTest, ACardReadAgainGetsTheChecksOfAFacilityReservation) {
  ASSERT_NO_FATAL_FAILURE(writeBanksToTheCard());
  const std::string path = manager.instCardFiles()[0].path;
  dateCategory(path, "99/01/01");  // an older edition than the disc's
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  ASSERT_EQ(manager.instReservations()[0].state, kReservationMerges);

  dateCategory(path, "89/12/31");  // a later one
  const std::vector<std::uint8_t> newer = cardtest::readHostFile(host(path));
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  EXPECT_TRUE(manager.instReservations().empty());
  ASSERT_EQ(manager.instCardFiles().size(), 1u);
  EXPECT_EQ(manager.instCardFiles()[0].state, kOnCard);
  EXPECT_FALSE(manager.HasInstSrchDataWork());
  testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); });
  testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
  EXPECT_EQ(cardtest::readHostFile(host(path)), newer);
}

// The file that a newer edition of a city replaces stays on the card through the delete step and
// a write that fails; it goes only when its successor takes its name.
TEST_F(CardExportWorkTest, AReplacedCityStaysUntilItsSuccessorIsWhole) {
  const std::string path = olderChiyodaOnTheCard();
  const std::vector<std::uint8_t> older = cardtest::readHostFile(host(path));
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(manager.HasAddrSrchDataToDelete());
  testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); });
  {
    testsupport::ScopedFileFault full(drive.card(), ENOSPC);
    EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }), SrchDataExportException);
  }
  EXPECT_EQ(cardtest::readHostFile(host(path)), older);

  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  ASSERT_EQ(manager.addrCardFiles().size(), 1u);
  EXPECT_EQ(manager.addrCardFiles()[0].path, path);
  EXPECT_NE(cardtest::readHostFile(host(path)), older);
}

// A folder sync that fails after the rename fails the step though the new file is in place; the
// retry writes over that file, so the card holds one file per city and category.
TEST_F(CardExportWorkTest, ARetryAfterAFailedFolderSyncLeavesOneFilePerCityAndCategory) {
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  {
    testsupport::ScopedFileFault unsynced(
        drive.card(), testsupport::FileFault{EIO, std::nullopt, testsupport::FileFault::Scope::kFolderSyncs});
    EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }), SrchDataExportException);
    EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); }), SrchDataExportException);
  }
  EXPECT_EQ(manager.addrReservations().size(), 1u);
  EXPECT_EQ(manager.instReservations().size(), 1u);

  // The retry, in the write's order.
  testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); });
  testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); });
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
  EXPECT_TRUE(manager.addrReservations().empty());
  EXPECT_TRUE(manager.instReservations().empty());
  EXPECT_EQ(namesIn(drive.lmp2() / "ADDRSRCH" / "13"), std::vector<std::string>{"1"});
  EXPECT_EQ(namesIn(drive.lmp2() / "INSTSRCH" / "5"), std::vector<std::string>{"1"});
}

// A card pulled during a write usually leaves its file system mounted for a moment: the write
// meets EIO, not a missing folder. Each step says the card went away, never that it is
// write-protected or that the write failed for want of room; the reservations stay for a retry.
TEST_F(CardExportWorkTest, ACardPulledDuringAStepIsToldAsRemoved) {
  exporttest::Recorder mainWindow;
  const exporttest::ProgramMainWindow program(mainWindow);
  exporttest::createPanelInAMapFrame(manager, mainWindow);
  ASSERT_NO_FATAL_FAILURE(writeBanksToTheCard());
  for (const int errorNumber : {EIO, ENODEV, ENXIO, ENOMEDIUM}) {
    SCOPED_TRACE(errorNumber);
    mainWindow.messages.clear();
    ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
    ASSERT_TRUE(manager.MarkInstCardDelete(kService, kBanks));
    {
      testsupport::ScopedFileFault pulled(drive.card(), errorNumber);
      EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); }), SrchDataExportException);
      EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }), SrchDataExportException);
    }
    EXPECT_EQ(mainWindow.count(convoya::UM_CARD_REMOVED), 2);
    EXPECT_EQ(mainWindow.count(convoya::UM_CARD_WRITE_PROTECTED), 0);
    EXPECT_EQ(mainWindow.count(convoya::UM_CARD_WRITE_FAILED), 0);
    EXPECT_EQ(manager.addrReservations().size(), 1u);
    manager.OnCardInserted('E');
    searchtest::cardReadsDone();
    ASSERT_EQ(manager.instCardFiles().size(), 1u);
    ASSERT_TRUE(manager.CancelAddrReservation(kTokyo, kChiyoda));
  }
  manager.DestroyExportPanel();
}

// A card whose file system fails while a category is merged (a FUSE card whose daemon died, a
// reader losing power, a card refusing reads) has failed, and the main window says so: removed when
// the card or its file system went away, a failed write otherwise. Its search data is never called
// damaged, neither by the merge nor by the card's reading again after it; a file whose bytes are
// wrong still is.
TEST_F(CardExportWorkTest, ACardThatFailsToReadIsNotDamagedSearchData) {
  exporttest::Recorder mainWindow;
  const exporttest::ProgramMainWindow program(mainWindow);
  exporttest::createPanelInAMapFrame(manager, mainWindow);
  ASSERT_NO_FATAL_FAILURE(writeBanksToTheCard());
  // An older edition of the category: a new reservation merges it.
  dateCategory(manager.instCardFiles()[0].path, "99/01/01");
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  const std::pair<int, platform::ui::UINT> cases[] = {{EIO, convoya::UM_CARD_REMOVED},
                                                      {ENOTCONN, convoya::UM_CARD_REMOVED},
                                                      {ENOMEDIUM, convoya::UM_CARD_REMOVED},
                                                      {EACCES, convoya::UM_CARD_WRITE_FAILED}};
  for (const auto& [errorNumber, message] : cases) {
    SCOPED_TRACE(errorNumber);
    mainWindow.messages.clear();
    boxTexts.clear();
    ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
    {
      testsupport::ScopedFileFault failing(
          drive.card(), {errorNumber, std::nullopt, testsupport::FileFault::Scope::kReads});
      EXPECT_THROW(testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); }), SrchDataExportException);
      manager.OnCardInserted('E');
      searchtest::cardReadsDone();
    }
    pump();
    std::vector<platform::ui::UINT> told;
    for (const auto& m : mainWindow.messages)
      if (m.message == convoya::UM_CARD_REMOVED || m.message == convoya::UM_CARD_WRITE_FAILED ||
          m.message == convoya::UM_CARD_WRITE_PROTECTED)
        told.push_back(m.message);
    EXPECT_EQ(told, std::vector<platform::ui::UINT>{message});
    EXPECT_TRUE(boxTexts.empty()) << boxTexts.front().toStdString();
    manager.OnCardInserted('E');
    searchtest::cardReadsDone();
    ASSERT_EQ(manager.instCardFiles().size(), 1u) << "the card's file was written over";
    manager.CancelInstReservation(kService, kBanks);
  }

  // A file whose bytes are wrong is damaged, and said to be.
  mainWindow.messages.clear();
  cardtest::writeHostFile(drive.lmp2() / "INSTSRCH" / "5" / "9", std::vector<std::uint8_t>(40, 0xFF));
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();
  pump();
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_TRUE(boxTexts[0].startsWith(QString::fromUtf8("Cardel内の次の検索データは壊れているため")));
  EXPECT_TRUE(boxTexts[0].contains("INSTSRCH\\5\\9")) << boxTexts[0].toStdString();
  EXPECT_TRUE(mainWindow.messages.empty());
}

// A card pulled out during a write: a desktop that unmounts it takes its folder away (every path
// of the card is missing from then on), or the drive goes with it, or the file system stays
// mounted for a moment and fails with EIO. The write (a city, and a category that merges the
// card's older file, with a city marked for deletion) is pulled out at each of its operations on
// the card in turn: a run that ends early says the card was removed, and nothing else; what it
// did not write stays reserved.
TEST_F(CardExportWorkTest, AWritePulledOutAtAnyOperationSaysTheCardWasRemovedAndKeepsWhatItDidNotWrite) {
  exporttest::Recorder mainWindow;
  const exporttest::ProgramMainWindow program(mainWindow);
  exporttest::createPanelInAMapFrame(manager, mainWindow);
  const std::string chuo = sj("中央区");
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, chuo));
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
  ASSERT_EQ(manager.instCardFiles().size(), 1u);
  // An older edition of the category: the new reservation merges it.
  const std::string category = manager.instCardFiles()[0].path;
  dateCategory(category, "99/01/01");
  const std::vector<std::uint8_t> older = cardtest::readHostFile(host(category));
  const std::filesystem::path before = drive.card().string() + ".before";
  std::filesystem::copy(drive.card(), before, std::filesystem::copy_options::recursive);

  const auto onCard = [&](const std::string& city) {
    return std::any_of(manager.addrCardFiles().begin(), manager.addrCardFiles().end(),
                       [&](const AddrSrchFileInfo& f) { return f.city == city; });
  };
  const auto reservedCity = [&] {
    return std::any_of(manager.addrReservations().begin(), manager.addrReservations().end(),
                       [&](const AddrSrchFileInfo& r) { return r.city == kChiyoda; });
  };
  using testsupport::CardPull;
  for (const bool deleteOnly : {false, true}) {
    for (const CardPull how : {CardPull::kFolderGone, CardPull::kDriveGone, CardPull::kStillMounted}) {
      bool finished = false;
      for (std::size_t at = 1; !finished && at < 400; ++at) {
        SCOPED_TRACE(std::string(deleteOnly ? "a write that only deletes, " : "") + "pulled (" +
                     testsupport::describe(how) + ") at operation " + std::to_string(at));
        std::filesystem::remove_all(drive.card());
        std::filesystem::copy(before, drive.card(), std::filesystem::copy_options::recursive);
        manager.OnCardInserted('E');
        searchtest::cardReadsDone();
        if (deleteOnly) {
          manager.CancelAddrReservation(kTokyo, kChiyoda);
          manager.CancelInstReservation(kService, kBanks);
        } else {
          manager.ReserveAddrExport(kTokyo, kChiyoda);
          searchtest::reserveFacility(manager, kService, kBanks);
        }
        ASSERT_TRUE(manager.MarkAddrCardFile(kTokyo, chuo, kCardToBeDeleted));
        ASSERT_EQ(manager.addrReservations().size(), deleteOnly ? 0u : 1u);
        ASSERT_EQ(manager.instReservations().size(), deleteOnly ? 0u : 1u);
        mainWindow.messages.clear();

        auto pull = std::make_shared<testsupport::PulledCardFileSystem>('E', drive.card(), at, how);
        platform::setCurrentFileSystem(pull);
        bool ended = false;
        try {
          // In the write's order; a step that fails ends the write.
          testsupport::offTheWindowThread([&] { return manager.DeleteAddrSrchData('E', &panel); });
          testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); });
          testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); });
          testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
        } catch (const SrchDataExportException&) {
          ended = true;
        }
        platform::setCurrentFileSystem(nullptr);
        finished = !pull->pulled();
        pull->putBack();
        std::vector<platform::ui::UINT> told;
        for (const auto& m : mainWindow.messages)
          if (m.message == convoya::UM_CARD_REMOVED || m.message == convoya::UM_CARD_WRITE_FAILED ||
              m.message == convoya::UM_CARD_WRITE_PROTECTED)
            told.push_back(m.message);
        if (finished) {
          EXPECT_FALSE(ended);
          EXPECT_TRUE(told.empty());
        } else if (ended) {
          EXPECT_EQ(told, std::vector<platform::ui::UINT>{convoya::UM_CARD_REMOVED});
        }

        // The card back: each reservation is still there, or its file is.
        manager.OnCardInserted('E');
        searchtest::cardReadsDone();
        if (!deleteOnly) {
          EXPECT_TRUE(reservedCity() || onCard(kChiyoda));
          const bool categoryReserved = !manager.instReservations().empty();
          EXPECT_TRUE(categoryReserved || cardtest::readHostFile(host(category)) != older);
        }
        if (!ended) {
          EXPECT_FALSE(onCard(chuo)) << "a write that went through deleted the city marked";
        }
      }
      EXPECT_TRUE(finished);
    }
  }
  manager.DestroyExportPanel();
}

// What writes cut off left in the search-data folders (temporary files, a number folder holding
// nothing else) is room the next write of its kind frees: the size counts it, and the kind's write
// or delete sweeps it. Other names stay, temporary names of files the program does not write
// among them (another program's, of the same pattern).
TEST_F(CardExportWorkTest, LeftoversOfCutOffWritesAreCountedAndSwept) {
  ASSERT_TRUE(searchtest::reserveFacility(manager, kService, kBanks));
  testsupport::offTheWindowThread([&] { return manager.ExportInstSrchData('E', &panel); });
  const std::filesystem::path addresses = drive.lmp2() / "ADDRSRCH";
  const std::filesystem::path facilities = drive.lmp2() / "INSTSRCH" / "5";
  const std::vector<std::uint8_t> leftover(1, 0x55);
  cardtest::writeHostFile(addresses / "13" / ".1.partial", leftover);
  cardtest::writeHostFile(addresses / "20" / ".3.partial", leftover);
  cardtest::writeHostFile(facilities / ".2.partial", leftover);
  cardtest::writeHostFile(facilities / "1.bak", leftover);
  cardtest::writeHostFile(addresses / "13" / ".notes.txt.partial", leftover);
  cardtest::writeHostFile(facilities / ".1.bak.partial", leftover);
  manager.OnCardInserted('E');
  searchtest::cardReadsDone();

  // Three cities: one cluster each at least, so the sum stays above the two clusters left over.
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, sj("中央区")));
  ASSERT_TRUE(manager.ReserveAddrExport(sj("神奈川県"), sj("横浜市西区")));
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.CalcAddrSrchDataSize(&panel); }));
  ASSERT_TRUE(testsupport::offTheWindowThread([&] { return manager.ExportAddrSrchData('E', &panel); }));
  pump();
  long long written = 0;
  for (const AddrSrchFileInfo& file : manager.addrCardFiles()) written += rounded(file.path);
  EXPECT_EQ(panel.sizeStates(1).back(), written - 2 * static_cast<long long>(manager.GetClusterSize()));
  EXPECT_EQ(namesIn(addresses), (std::vector<std::string>{"13", "14"}));
  EXPECT_EQ(namesIn(addresses / "13"), (std::vector<std::string>{".notes.txt.partial", "1", "2"}));
  EXPECT_EQ(namesIn(facilities), (std::vector<std::string>{".1.bak.partial", ".2.partial", "1", "1.bak"}));

  ASSERT_TRUE(manager.MarkInstCardDelete(kService, kBanks));
  testsupport::offTheWindowThread([&] { return manager.DeleteInstSrchData('E', &panel); });
  EXPECT_EQ(namesIn(facilities), (std::vector<std::string>{".1.bak.partial", "1.bak"}));
}

TEST(CardExportWorkProgram, TheProgramsManagerHasTheCardWorker) {
  EXPECT_NE(SearchDataExportImpl::instance().GetWorker(), nullptr);
}

}  // namespace
