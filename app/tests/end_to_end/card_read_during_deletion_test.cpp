// A slow card read of the map's drawing while a deletion of all map data or all search data runs:
// the drawing thread tells the main window that a card read began and, more than the window's
// 300 ms later, that it ended. The end hides the card-read wait; the dialog on the screen then is
// the deletion's own, whose loop runs under the notices. It stays until its task ends it.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <memory>
#include <vector>

#include "frame/frame_messages.h"
#include "frame/main_frame.h"
#include "platform/ui/message_box.h"
#include "testing/support/event_wait.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"
#include "user_path_fixture.h"
#include "testing/support/brake_limits.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

// A card that answers a worker thread's first look into it only once it is let go, as a slow card
// does: the deletion's dialog stays on the screen meanwhile. The program's looks at the card drive
// (its root and marker, before the question and before the deletion) pass.
class SlowToAnswerCard final : public testsupport::ForwardingFileSystem {
 public:
  explicit SlowToAnswerCard(std::filesystem::path card) : card_(std::move(card)) {}
  platform::EntryStatus status(const std::filesystem::path& path) const override {
    if (intoTheCard(path) && QThread::currentThread() != qApp->thread()) gate_.holdHere();
    return inner_->status(path);
  }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override {
    if (intoTheCard(folder) && QThread::currentThread() != qApp->thread()) gate_.holdHere();
    return inner_->list(folder);
  }
  bool held() const { return gate_.held(); }
  void letGo() { gate_.letGo(); }

 private:
  bool intoTheCard(const std::filesystem::path& path) const {
    const std::filesystem::path below = path.lexically_normal().lexically_relative(card_.lexically_normal());
    return !below.empty() && below != "." && *below.begin() != ".." && below != "CARDEL.IND";
  }

  const std::filesystem::path card_;
  mutable testsupport::HeldGate gate_;
};

struct Deletion {
  const char* name;
  int command;
};

class CardReadDuringADeletion : public UserPathTest, public ::testing::WithParamInterface<Deletion> {};

TEST_P(CardReadDuringADeletion, LeavesTheDeletionsDialogToItsTask) {
  startOnTheSampleMap();
  orlique::MainFrame* frame = app_->mainFrame();
  // The confirmation is answered yes; every other message as the fixture answers it.
  platform::ui::ScopedMessageBoxHandler answers([this](const platform::ui::MessageBoxRequest& request) {
    boxes_.push_back(request);
    return request.caption == u8("削除の確認") ? platform::ui::IDYES : platform::ui::IDOK;
  });

  const auto card = std::make_shared<SlowToAnswerCard>(card_);
  platform::setCurrentFileSystem(card);
  bool taskDialogShown = false, taskHeld = false, cardReadOutlasted = false, keptUnderItsLoop = false,
       endedByItsTask = false;
  int waitDialogsShown = 0;
  modal_ = [&](QDialog& dialog) {
    if (dialog.objectName() != "ExportWaitDialog") return;
    taskDialogShown = true;
    const QPointer<QDialog> task(&dialog);
    taskHeld = testsupport::waitFor([&] { return card->held(); }, 10s);
    platform::ui::postMessage(frame, orlique::UM_CARD_READ_BUSY, 1, 0);
    pump();
    // The card read outlasts the window's wait: the window has asked for its card-read dialog.
    cardReadOutlasted = testsupport::waitFor([&] { return !frame->cardBusyTimerRunning(); }, 10s);
    for (QWidget* top : QApplication::topLevelWidgets())
      waitDialogsShown += top->objectName() == "ExportWaitDialog" && top->isVisible();
    card->letGo();
    platform::ui::postMessage(frame, orlique::UM_CARD_READ_BUSY, 0, 0);
    pump(50);
    keptUnderItsLoop = !task.isNull();
    endedByItsTask = testsupport::waitFor([&] { return !task || !task->isVisible(); }, 10s);
  };
  frame->action(GetParam().command)->trigger();
  // The deletion's question comes once the card drive has been looked at, off the window's thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return taskDialogShown || card->held(); }, testsupport::underTheBrakes(10'000)));
  settleTheCard();
  modal_ = {};
  card->letGo();
  platform::setCurrentFileSystem(nullptr);
  pump(50);

  EXPECT_TRUE(taskDialogShown) << "the deletion showed no dialog";
  EXPECT_TRUE(taskHeld) << "the deletion never looked at the card";
  EXPECT_TRUE(cardReadOutlasted) << "the window never came to ask for its card-read dialog";
  EXPECT_TRUE(keptUnderItsLoop) << "the deletion's dialog was freed under its loop";
  EXPECT_TRUE(endedByItsTask);
  EXPECT_EQ(waitDialogsShown, 1) << "only the deletion's dialog shows while it runs";
  // The card holds nothing to delete: the deletion ends as it does without the notices.
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().caption, u8("データがありません"));
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->objectName() == "ExportWaitDialog" && top->isVisible()) << "a wait dialog stayed";
  EXPECT_TRUE(frame->isVisible());
}

INSTANTIATE_TEST_SUITE_P(, CardReadDuringADeletion,
                         ::testing::Values(Deletion{"AllMapData", orlique::ID_DELETE_ALL_MAP},
                                           Deletion{"AllSearchData", orlique::ID_DELETE_ALL_SEARCH}),
                         [](const ::testing::TestParamInfo<Deletion>& info) { return info.param.name; });

}  // namespace
}  // namespace apptest
