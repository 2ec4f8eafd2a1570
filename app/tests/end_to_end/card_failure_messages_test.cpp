// What the user is told when the card fails a run, through the real main window: every run of
// both export sides (the maps' size, write and give-back and 地図データをすべて削除; the search
// data's size, write and give-back and 検索データをすべて削除) on a card pulled out as it starts
// (its folder gone, its drive gone, or still mounted and failing), a full card and a
// write-protected one. Each row names the box the user sees; a notice that reaches no window,
// or the wrong one, fails its row.
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include "convoya/card_question.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/file_system.h"
#include "platform/ui/message_box.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/pulled_card_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

using Palette = orlique::MapSelectHomeDlg;
using testsupport::CardPull;

enum class Side { kMaps, kSearchData };
enum class Run { kSize, kWrite, kGiveBack, kDeleteAll };
enum class Failure { kFolderGone, kDriveGone, kStillMounted, kFull, kWriteProtected };

// The boxes, by the opening of their text.
enum class Box { kNone, kCompleted, kRemoved, kWriteProtected, kWriteFailed, kCardFull };

const char* opening(Box box) {
  switch (box) {
    case Box::kNone:
      return "";
    case Box::kCompleted:
      return "書き込み処理が完了しました";
    case Box::kRemoved:
      return "Cardelが抜かれた";
    case Box::kWriteProtected:
      return "Cardelに書き込み出来ません。";
    case Box::kWriteFailed:
      return "Cardelの書き込みに失敗しました。";
    case Box::kCardFull:
      return "Cardelの空き容量が足りません。";
  }
  return "";
}

struct Row {
  Side side;
  Run run;
  Failure failure;
  Box box;
};

std::string name(const Row& row);
void PrintTo(const Row& row, std::ostream* out) { *out << name(row); }

std::string name(const Row& row) {
  static const char* sides[] = {"Maps", "SearchData"};
  static const char* runs[] = {"Size", "Write", "GiveBack", "DeleteAll"};
  static const char* failures[] = {"FolderGone", "DriveGone", "StillMounted", "Full", "WriteProtected"};
  return std::string(sides[int(row.side)]) + runs[int(row.run)] + "On" + failures[int(row.failure)];
}

class CardFailureMessages : public UserPathTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Reserves something of the row's side, and for a give-back or a deletion writes it first.
  void prepare(const Row& row) {
    startOnTheSampleMap();
    if (row.side == Side::kMaps) {
      reserveAroundTheCentre();
    } else {
      showSearchData();
      reserveFrom(page("AddressExportPage"), u8("東京都"));
    }
    if (row.run == Run::kSize || row.run == Run::kWrite) return;
    runFromExportBar(u8("書き込み実行"));
    ASSERT_EQ(shown(), std::vector<std::string>{opening(Box::kCompleted)});
    if (row.run != Run::kGiveBack) return;
    if (row.side == Side::kMaps) {
      bandAroundTheCentre(Palette::kErase, 160);
      ASSERT_TRUE(pendingChanges());
    } else {
      auto* cardList = page("AddressExportPage").findChild<QTreeWidget*>("CardList");
      ASSERT_GT(cardList->topLevelItemCount(), 0);
      cardList->selectAll();
      QTest::mouseClick(page("AddressExportPage").findChild<QPushButton*>("ReserveDeleteButton"),
                        Qt::LeftButton);
      pump(50);
    }
  }

  // The card fails from the row's run on: pulled out once the run has begun to change it (a size
  // run, which only reads it, at its first look), or full or write-protected throughout.
  void failTheCard(const Row& row) {
    switch (row.failure) {
      case Failure::kFolderGone:
      case Failure::kDriveGone:
      case Failure::kStillMounted: {
        const CardPull how = row.failure == Failure::kFolderGone  ? CardPull::kFolderGone
                             : row.failure == Failure::kDriveGone ? CardPull::kDriveGone
                                                                  : CardPull::kStillMounted;
        // A run's start looks at the card first, whether it is there and still the card read: a
        // size run, which only reads, meets the pull at its own first read, after that look.
        std::size_t at = 1;
        if (row.run == Run::kSize) {
          const auto counter = std::make_shared<testsupport::PulledCardFileSystem>(
              'E', card_, std::numeric_limits<std::size_t>::max(), how);
          platform::setCurrentFileSystem(counter);
          convoya::seeTheCardNow();
          at = counter->operations() + 1;
        }
        pull_ = std::make_shared<testsupport::PulledCardFileSystem>(
            'E', card_, at, how,
            row.run == Run::kSize ? testsupport::CardOperations::kAll
                                  : testsupport::CardOperations::kChanges);
        platform::setCurrentFileSystem(pull_);
        break;
      }
      case Failure::kFull:
        fault_.emplace(card_, testsupport::FileFault{ENOSPC, 0});
        break;
      case Failure::kWriteProtected:
        fault_.emplace(card_, EROFS);
        break;
    }
  }

  void mendTheCard() {
    fault_.reset();
    if (pull_) {
      platform::setCurrentFileSystem(nullptr);
      pull_->putBack();
    }
  }

  void runTheRow(const Row& row) {
    boxes_.clear();
    failTheCard(row);
    if (row.run == Run::kSize) {
      runFromExportBar(u8("データサイズ計算"));
    } else if (row.run != Run::kDeleteAll) {
      runFromExportBar(u8("書き込み実行"));
    } else {
      // The deletion asks first, then runs under its wait dialog, which ends itself.
      platform::ui::ScopedMessageBoxHandler yes([this](const platform::ui::MessageBoxRequest& request) {
        boxes_.push_back(request);
        return (request.type & platform::ui::MB_TYPEMASK) == platform::ui::MB_YESNO ? platform::ui::IDYES
                                                                                    : platform::ui::IDOK;
      });
      modal_ = [](QDialog& dialog) {
        const QPointer<QDialog> wait(&dialog);
        EXPECT_TRUE(testsupport::waitFor([&] { return !wait || !wait->isVisible(); }, 30s));
      };
      app_->mainFrame()
          ->action(row.side == Side::kMaps ? orlique::ID_DELETE_ALL_MAP : orlique::ID_DELETE_ALL_SEARCH)
          ->trigger();
      // Asked once the card drive has been looked at, off the window's thread.
      settleTheCard();
      modal_ = {};
    }
    pump(100);
    mendTheCard();
  }

  // The openings of the boxes shown since the run began, questions left out; a box that is none
  // of the known ones is named by its whole text.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& box : boxes_) {
      if ((box.type & platform::ui::MB_TYPEMASK) == platform::ui::MB_YESNO) continue;
      const std::string text = box.text.toStdString();
      std::string named = text;
      for (Box known :
           {Box::kCompleted, Box::kRemoved, Box::kWriteProtected, Box::kWriteFailed, Box::kCardFull})
        if (text.rfind(opening(known), 0) == 0) named = opening(known);
      out.push_back(named);
    }
    return out;
  }

  std::shared_ptr<testsupport::PulledCardFileSystem> pull_;
  std::optional<testsupport::ScopedFileFault> fault_;
};

TEST_P(CardFailureMessages, TheUserSeesTheBoxOfTheFailure) {
  const Row& row = GetParam();
  prepare(row);
  if (HasFatalFailure()) return;
  runTheRow(row);
  const std::vector<std::string> expected =
      row.box == Box::kNone ? std::vector<std::string>{} : std::vector<std::string>{opening(row.box)};
  EXPECT_EQ(shown(), expected);
}

constexpr Side M = Side::kMaps;
constexpr Side S = Side::kSearchData;
using enum Run;
using enum Failure;

// A pulled card is told as removed, wherever the run was; a full card stops a write before it
// begins, a map write that only gives sheets back too (its record needs room on the card before the
// first sheet goes), while what only deletes data goes through; a size, which changes nothing, tells
// nothing.
constexpr Row kRows[] = {
    {M, kSize, kFolderGone, Box::kNone},
    {M, kSize, kDriveGone, Box::kNone},
    {M, kSize, kStillMounted, Box::kNone},
    {M, kSize, kFull, Box::kNone},
    {M, kSize, kWriteProtected, Box::kNone},
    {M, kWrite, kFolderGone, Box::kRemoved},
    {M, kWrite, kDriveGone, Box::kRemoved},
    {M, kWrite, kStillMounted, Box::kRemoved},
    {M, kWrite, kFull, Box::kCardFull},
    {M, kWrite, kWriteProtected, Box::kWriteProtected},
    {M, kGiveBack, kFolderGone, Box::kRemoved},
    {M, kGiveBack, kDriveGone, Box::kRemoved},
    {M, kGiveBack, kStillMounted, Box::kRemoved},
    {M, kGiveBack, kFull, Box::kCardFull},
    {M, kGiveBack, kWriteProtected, Box::kWriteProtected},
    {M, kDeleteAll, kFolderGone, Box::kRemoved},
    {M, kDeleteAll, kDriveGone, Box::kRemoved},
    {M, kDeleteAll, kStillMounted, Box::kRemoved},
    {M, kDeleteAll, kFull, Box::kNone},
    {M, kDeleteAll, kWriteProtected, Box::kWriteProtected},
    {S, kSize, kFolderGone, Box::kNone},
    {S, kSize, kDriveGone, Box::kNone},
    {S, kSize, kStillMounted, Box::kNone},
    {S, kSize, kFull, Box::kNone},
    {S, kSize, kWriteProtected, Box::kNone},
    {S, kWrite, kFolderGone, Box::kRemoved},
    {S, kWrite, kDriveGone, Box::kRemoved},
    {S, kWrite, kStillMounted, Box::kRemoved},
    {S, kWrite, kFull, Box::kCardFull},
    {S, kWrite, kWriteProtected, Box::kWriteProtected},
    {S, kGiveBack, kFolderGone, Box::kRemoved},
    {S, kGiveBack, kDriveGone, Box::kRemoved},
    {S, kGiveBack, kStillMounted, Box::kRemoved},
    {S, kGiveBack, kFull, Box::kCompleted},
    {S, kGiveBack, kWriteProtected, Box::kWriteProtected},
    {S, kDeleteAll, kFolderGone, Box::kRemoved},
    {S, kDeleteAll, kDriveGone, Box::kRemoved},
    {S, kDeleteAll, kStillMounted, Box::kRemoved},
    {S, kDeleteAll, kFull, Box::kNone},
    {S, kDeleteAll, kWriteProtected, Box::kWriteProtected},
};

INSTANTIATE_TEST_SUITE_P(, CardFailureMessages, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return name(info.param); });

}  // namespace
}  // namespace apptest
