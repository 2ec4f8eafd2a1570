// Where a card write ends, through the real main window: at its first failed step, with the user
// told once, and only once the step at work has ended. Until then the run holds its card: a look
// of the presence poll meanwhile tells the exporters nothing, and they hear what became of the
// card after the run.
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/device_watcher.h"
#include "platform/file_system.h"
#include "platform/ui/device_change.h"
#include "platform/ui/message_box.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/pulled_card_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

const char kRemoved[] = "Cardelが抜かれたため、書き込みを中断しました。";
const char kWriteFailed[] = "Cardelの書き込みに失敗しました。";

class WriteEnd : public UserPathTest {
 protected:
  int boxesStarting(const char* start) const {
    int count = 0;
    for (const auto& box : boxes_) count += box.text.startsWith(u8(start));
    return count;
  }
  std::string shownBoxes() const {
    std::string shown;
    for (const auto& box : boxes_) shown += " [" + box.text.toStdString() + "]";
    return shown;
  }
};

// Maps and address data reserved, the card pulled as the map write begins to change it: the map
// step fails with the card, and the address step after it does not run to fail with it again.
TEST_F(WriteEnd, AWriteEndsAtTheStepThatFailed) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  showSearchData();
  reserveFrom(page("AddressExportPage"), u8("東京都"));
  const auto pull = std::make_shared<testsupport::PulledCardFileSystem>(
      'E', card_, 1, testsupport::CardPull::kFolderGone, testsupport::CardOperations::kChanges);
  platform::setCurrentFileSystem(pull);
  boxes_.clear();
  runFromExportBar(u8("書き込み実行"));
  platform::setCurrentFileSystem(nullptr);
  pull->putBack();

  ASSERT_TRUE(pull->pulled()) << "the write never changed the card";
  EXPECT_EQ(boxesStarting(kRemoved), 1) << "shown:" << shownBoxes();
  EXPECT_EQ(boxes_.size(), 1u) << "shown:" << shownBoxes();
}

// The address write fails at its sync, and the step is still at work after its failure reached
// the progress dialog: it reads the card's list again and waits for its box. The dialog closes a
// second after the failure; the card pulled then, and seen gone by the presence poll, is told to
// the exporters only once the step has ended.
TEST_F(WriteEnd, AStepAtWorkAfterItsFailureHoldsTheCardUntilItHasEnded) {
  startOnTheSampleMap();
  showSearchData();
  reserveFrom(page("AddressExportPage"), u8("東京都"));
  fs::create_directories(cardPath("PALM"));
  std::optional<testsupport::ScopedFileFault> syncsFail;
  syncsFail.emplace(cardPath("PALM"),
                    testsupport::FileFault{ENOSPC, std::nullopt, testsupport::FileFault::Scope::kFileSyncs});
  std::optional<testsupport::ScopedFileFault> pulled;

  QPointer<QDialog> progress;
  QString sizeBefore, sizeWhileTheStepWorks;
  bool boxReached = false;
  platform::ui::ScopedMessageBoxHandler atTheBox([&](const platform::ui::MessageBoxRequest& request) {
    boxes_.push_back(request);
    if (!request.text.startsWith(u8(kWriteFailed)) || boxReached) return platform::ui::IDOK;
    boxReached = true;
    // The step waits for this answer; its failure is on the progress dialog already.
    EXPECT_TRUE(testsupport::waitFor([&] { return progress && !progress->isVisible(); }, 10s))
        << "the progress dialog did not close on the failure";
    sizeBefore = exportValue(u8("住所データ："));
    pulled.emplace(card_, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << ('E' - 'A')});
    EXPECT_TRUE(testsupport::waitFor([&] { return exportValue(u8("記録可能容量：")) == u8("未挿入"); }, 10s))
        << "the program never saw the card go";
    // Whatever the exporters were told by that look has been posted by now.
    QCoreApplication::sendPostedEvents();
    sizeWhileTheStepWorks = exportValue(u8("住所データ："));
    return platform::ui::IDOK;
  });
  boxes_.clear();
  runFromExportBar(u8("書き込み実行"), [&](QDialog& dialog) { progress = &dialog; });
  syncsFail.reset();

  ASSERT_TRUE(boxReached) << "shown:" << shownBoxes();
  EXPECT_NE(sizeBefore, u8("未計算"));
  EXPECT_EQ(sizeWhileTheStepWorks, sizeBefore) << "the exporters heard of the card while the step worked";
  // After the run they hear of it: the reservation stays, its size to be calculated again.
  EXPECT_EQ(exportValue(u8("住所データ：")), u8("未計算"));
  EXPECT_EQ(boxesStarting(kWriteFailed), 1) << "shown:" << shownBoxes();
}

}  // namespace
}  // namespace apptest
