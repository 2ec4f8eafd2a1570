// The window's thread never reads the card: not when the program starts on a map with a card in
// the drive (the card drive chosen, the map opened, the capacity shown), not when the card is
// taken out and put back, and not when another card is put in its place. The exporters' readings
// of the card (the converter's look and put-right, the search files listed, the free space) are
// made on the card looker's thread while the window waits, and the window keeps painting.
#include <QAction>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../gated_converter.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/device_watcher.h"
#include "platform/ui/device_change.h"
#include "platform/ui/message_box.h"
#include "selection/map_select_manager_impl.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/noting_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Notes each call into the card's folder made on the window's thread, and counts those made
// elsewhere (so that a test that sees none on the window's thread knows the card was read).
class CardCalls final : public testsupport::NotingFileSystem {
 public:
  explicit CardCalls(fs::path card) : card_(std::move(card)) {}
  // The calls noted on the window's thread since the last time asked.
  std::vector<std::string> onWindowThread() const {
    std::lock_guard lock(mutex_);
    return std::exchange(onWindowThread_, {});
  }
  int offWindowThread() const { return offWindowThread_; }

 private:
  void noteCall(const char* call, const fs::path& path) const override {
    const std::string& text = path.native();
    if (text.rfind(card_.native(), 0) != 0) return;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      ++offWindowThread_;
      return;
    }
    std::lock_guard lock(mutex_);
    onWindowThread_.push_back(std::string(call) + " " + text.substr(card_.native().size()));
  }

  const fs::path card_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> onWindowThread_;
  mutable std::atomic<int> offWindowThread_{0};
};

class CardReadsOffTheWindowThread : public UserPathTest {};

TEST_F(CardReadsOffTheWindowThread, AtTheStartAndWhenACardComesIn) {
  const auto calls = std::make_shared<CardCalls>(card_);
  platform::setCurrentFileSystem(calls);
  startOnTheSampleMap();
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the start";
  EXPECT_GT(calls->offWindowThread(), 0);

  // The same card out and back: read again, its reservations kept.
  {
    testsupport::ScopedFileFault pulled(card_, ENOMEDIUM);
    seeTheCardNow();
    ASSERT_EQ(exportValue(u8("記録可能容量：")), u8("未挿入"));
  }
  seeTheCardNow();
  ASSERT_NE(exportValue(u8("記録可能容量：")), u8("未挿入"));
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the same card back";

  // Another card in its place (its marker written anew tells it from the card read): read as a
  // card put in, the reservations reset.
  std::ofstream(card_ / "CARDEL.IND") << "another card";
  seeTheCardNow();
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "another card";
  platform::setCurrentFileSystem(nullptr);
}

// Sheets reserved on the map while the converter has not read the card yet (its readings dropped,
// as when the grain of the reservations changes), and a size run pressed: what the reservations
// are made from and the run's check of the card are read off the window's thread; the reserve and
// the check themselves make no call to the card.
TEST_F(CardReadsOffTheWindowThread, WhenSheetsAreReservedAndARunIsChecked) {
  startOnTheSampleMap();
  orlique::LibraryServices::selection().SetTilingExponent(0);
  const auto calls = std::make_shared<CardCalls>(card_);
  platform::setCurrentFileSystem(calls);
  reserveAroundTheCentre();
  ASSERT_TRUE(pendingChanges());
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the sheets reserved";
  EXPECT_GT(calls->offWindowThread(), 0);
  runFromExportBar(u8("データサイズ計算"));
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the run's check of the card";
  platform::setCurrentFileSystem(nullptr);
}

// Sheets reserved while a look reads the card again (the card put back): the look holds the
// converter across its calls to the card, and the reservation is made where the card is looked at,
// once it is done. The window's thread takes the band at once and never waits for the converter,
// whose calls may wait for the card, nor calls it: whatever the moment of the press, no look can
// have the converter's lock, or a read the press did not see coming, on the window's thread.
TEST_F(CardReadsOffTheWindowThread, WhenSheetsAreReservedWhileTheCardIsReadAgain) {
  CallGate gate("ReadCardAgain");
  orlique::MapSelectManagerImpl& selection = orlique::LibraryServices::selection();
  selection.SetConverterFactory([&gate](TerravaObjectByteStream* stream) -> KDF2MapManager* {
    KDF2MapManager* real = KDF2MapManager::Create(stream);
    return real ? new GatedConverter(real, gate) : nullptr;
  });
  startOnTheSampleMap();
  // The card taken out and put back: read again, and held in that read.
  {
    testsupport::ScopedFileFault pulled(card_, ENOMEDIUM);
    seeTheCardNow();
  }
  platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  ASSERT_TRUE(testsupport::waitFor([&] { return gate.inTheCall(); }, 10s)) << "the card was not read again";
  QTest::mouseClick(&paletteButton(orlique::MapSelectHomeDlg::kReserve), Qt::LeftButton);
  drag(centre() - QPoint(120, 120), centre() + QPoint(120, 120));
  EXPECT_EQ(gate.lockingCallsOnTheWindowsThread(), std::vector<std::string>{});
  gate.open();
  EXPECT_TRUE(testsupport::waitFor([&] { return !selection.reservingSheets(); }, 30s));
  settleTheCard();
  EXPECT_TRUE(pendingChanges()) << "the reservation was lost";
  EXPECT_EQ(gate.lockingCallsOnTheWindowsThread(), std::vector<std::string>{});
  runFromExportBar(u8("書き込み実行"));
  EXPECT_FALSE(tileFiles().empty());
  stop();
  selection.SetConverterFactory(nullptr);
}

// With search files on the card: a category reserved again is checked against its file on the
// card, and the card taken out and put back is listed again, off the window's thread.
TEST_F(CardReadsOffTheWindowThread, WithSearchFilesOnTheCard) {
  startOnTheSampleMap();
  showSearchData();
  reserveFrom(page("AddressExportPage"), u8("東京都"));
  reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
  runFromExportBar(u8("書き込み実行"));
  ASSERT_TRUE(fs::exists(card_ / "PALM" / "PROGRAMS" / "LMP2" / "INSTSRCH"));

  const auto calls = std::make_shared<CardCalls>(card_);
  platform::setCurrentFileSystem(calls);
  reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the categories reserved again";
  const int offBefore = calls->offWindowThread();
  {
    testsupport::ScopedFileFault pulled(card_, ENOMEDIUM);
    seeTheCardNow();
  }
  seeTheCardNow();
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the card back";
  EXPECT_GT(calls->offWindowThread(), offBefore);

  // Every search file deleted: the card is listed again after the deletion.
  platform::ui::ScopedMessageBoxHandler answers([this](const platform::ui::MessageBoxRequest& request) {
    boxes_.push_back(request);
    return request.caption == u8("削除の確認") ? platform::ui::IDYES : platform::ui::IDOK;
  });
  app_->mainFrame()->action(orlique::ID_DELETE_ALL_SEARCH)->trigger();
  settleTheCard();
  EXPECT_FALSE(fs::exists(card_ / "PALM" / "PROGRAMS" / "LMP2" / "INSTSRCH" / "5" / "1"));
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{}) << "the search data deleted";
  platform::setCurrentFileSystem(nullptr);
}

}  // namespace
}  // namespace apptest
