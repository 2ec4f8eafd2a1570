// The progress dialog's 中止 during a step of the search data, through the real main window: the
// run ends there as interrupted, the dialog says so and never that it failed, no later step runs,
// and the next run goes its whole way.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "convoya/export_messages.h"
#include "frame/main_frame.h"
#include "platform/card_hold.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/messages.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_sector_device.h"
#include "testing/support/held_gate.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// The progress dialog's status line.
constexpr int kStatusText = 4101;

// Every progress value the export panel receives, as (step, value), in order of arrival.
class PanelProgress : public QObject {
 public:
  explicit PanelProgress(QObject& panel) { panel.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == platform::ui::MessageEvent::kType) {
      const auto* message = static_cast<platform::ui::MessageEvent*>(event);
      if (message->message() == convoya::UM_EXPORT_PROGRESS)
        received.emplace_back(static_cast<int>(message->wParam()), static_cast<int>(message->lParam()));
    }
    return false;
  }
  bool anyOf(int step) const {
    for (const auto& [s, value] : received)
      if (s == step) return true;
    return false;
  }
  bool anyValue(int wanted) const {
    for (const auto& [step, value] : received)
      if (value == wanted) return true;
    return false;
  }
  std::string shown() const {
    std::string text;
    for (const auto& [step, value] : received)
      text += " (" + std::to_string(step) + "," + std::to_string(value) + ")";
    return text;
  }
  std::vector<std::pair<int, int>> received;
};

class CancelledSearchStep : public UserPathTest {
 protected:
  // Addresses and facilities reserved: a cancelled address step has a facility step after it.
  void reserveSearchData() {
    startOnTheSampleMap();
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
    panel_ = std::make_unique<PanelProgress>(*app_->mainFrame()->findChild<QWidget*>("DataExportPanel"));
  }

  // Runs from the export bar with the run's first disc read (its first address file's, which
  // begins with the disc's label) held, presses 中止 there and lets the read go on once the cancel
  // has been asked for; the step meets it at its next checkpoint. The status texts the dialog
  // showed from the cancel on, each once.
  std::vector<QString> cancelAtTheFirstDiscRead(const char* button) {
    testsupport::HeldGate discRead;
    // Only a run's threads hold the card: the view's drawing reads pass.
    plan_->setReadHook([&](std::uint64_t, std::size_t) {
      if (platform::currentCardHold()) discRead.holdHere();
    });
    std::vector<QString> texts;
    runFromExportBar(u8(button), [&](QDialog& dialog) {
      ASSERT_TRUE(testsupport::waitFor([&] { return discRead.held(); }, 10s))
          << "the run never read the disc";
      QPushButton* cancel = nullptr;
      for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == u8("中止")) cancel = b;
      ASSERT_NE(cancel, nullptr);
      ASSERT_TRUE(testsupport::waitFor([&] { return cancel->isEnabled(); }, 10s)) << "no step to cancel";
      // Comes once the click's cancel waits for the step, which serves events meanwhile.
      QTimer::singleShot(0, [&] { discRead.letGo(); });
      QTest::mouseClick(cancel, Qt::LeftButton);
      auto* status = qobject_cast<QLabel*>(platform::ui::findControl(&dialog, kStatusText));
      // The fixture fails the test when the dialog stays.
      (void)testsupport::waitFor(
          [&] {
            // The dialog resets itself to idle as it closes.
            if (!dialog.isVisible()) return true;
            if (texts.empty() || texts.back() != status->text()) texts.push_back(status->text());
            return false;
          },
          10s);
    });
    plan_->setReadHook(nullptr);
    discRead.letGo();
    return texts;
  }

  void expectToldInterruptedOnly(const std::vector<QString>& texts) {
    ASSERT_FALSE(texts.empty());
    std::string shown;
    for (const QString& text : texts) shown += " [" + text.toStdString() + "]";
    EXPECT_EQ(texts.back(), u8("処理が中断されました。")) << shown;
    for (const QString& text : texts) EXPECT_NE(text, u8("処理に失敗しました。"));
    EXPECT_TRUE(panel_->anyValue(convoya::kResultInterrupted)) << panel_->shown();
    EXPECT_FALSE(panel_->anyValue(convoya::kResultFailed)) << panel_->shown();
  }

  std::shared_ptr<testsupport::SectorFaultPlan> plan_ = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults_{plan_};
  std::unique_ptr<PanelProgress> panel_;
};

TEST_F(CancelledSearchStep, DuringTheAddressSizeEndsTheRunAsInterrupted) {
  reserveSearchData();
  boxes_.clear();
  const std::vector<QString> texts = cancelAtTheFirstDiscRead("データサイズ計算");

  expectToldInterruptedOnly(texts);
  EXPECT_FALSE(panel_->anyOf(convoya::kStepFacilitySize)) << "the facility size ran after the cancel";
  EXPECT_EQ(exportValue(u8("住所データ：")), u8("未計算"));
  EXPECT_TRUE(boxes_.empty());

  // The next calculation sizes both.
  panel_->received.clear();
  runFromExportBar(u8("データサイズ計算"));
  EXPECT_TRUE(panel_->anyOf(convoya::kStepFacilitySize)) << panel_->shown();
  EXPECT_NE(exportValue(u8("住所データ：")), u8("未計算"));
  EXPECT_NE(exportValue(u8("施設データ：")), u8("未計算"));
}

TEST_F(CancelledSearchStep, DuringTheAddressWriteEndsTheRunAsInterrupted) {
  reserveSearchData();
  // Sized before: the write's own size steps read nothing of the disc, and its first read is the
  // address write's.
  runFromExportBar(u8("データサイズ計算"));
  panel_->received.clear();
  boxes_.clear();
  const std::vector<QString> texts = cancelAtTheFirstDiscRead("書き込み実行");

  expectToldInterruptedOnly(texts);
  EXPECT_TRUE(panel_->anyOf(convoya::kStepAddressWrite)) << panel_->shown();
  EXPECT_FALSE(panel_->anyOf(convoya::kStepFacilityWrite)) << "the facility write ran after the cancel";
  for (const std::string& file : cardFiles())
    EXPECT_NE(file.rfind("PALM/PROGRAMS/LMP2/", 0), 0u) << file << " written after the cancel";
  EXPECT_TRUE(boxes_.empty()) << "a cancelled write is no failed one";

  // What the cancel left reserved, the next write does whole.
  runFromExportBar(u8("書き込み実行"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u8("書き込み処理が完了しました"));
  EXPECT_TRUE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/ADDRSRCH")));
  EXPECT_TRUE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/INSTSRCH")));
}

}  // namespace
}  // namespace apptest
