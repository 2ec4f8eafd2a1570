// The progress and wait dialogs on their own: step texts, percentages over the run, the end of a
// run and the completion notice, cancel requests, and the wait dialog's texts and task.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "dialogs/export_progress_dialog.h"
#include "dialogs/export_wait_dialog.h"
#include "export_fixture.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/brake_limits.h"
#include "testing/support/window_system_input.h"

namespace convoyatest {
namespace {

using namespace convoya;

class ProgressDialogTest : public ExportTest {
 protected:
  ProgressDialogTest() {
    manager().CreateExportBar(main_->frame);
    dialog_ = manager().GetPanel()->GetProgressDialog();
  }
  // Starts a run of `count` steps on screen without the modal loop.
  void begin(int count) {
    dialog_->beginRun(&manager(), count);
    dialog_->show();
  }
  QString status() { return text(ExportProgressDialog::kStatusText); }
  QString percent() { return text(ExportProgressDialog::kPercentText); }
  QString text(int id) { return qobject_cast<QLabel*>(platform::ui::findControl(dialog_, id))->text(); }
  int bar() {
    return qobject_cast<QProgressBar*>(platform::ui::findControl(dialog_, ExportProgressDialog::kProgressBar))
        ->value();
  }
  QPushButton* cancelButton() {
    return qobject_cast<QPushButton*>(
        platform::ui::findControl(dialog_, ExportProgressDialog::kCancelButton));
  }

  ExportProgressDialog* dialog_;
};

QString u8(const char* text) { return QString::fromUtf8(text); }

// Counts the close events a window gets, and lets none of them close it.
class CloseCounter : public QObject {
 public:
  CloseCounter(QWidget& window, int& count) : window_(window), count_(count) { window_.installEventFilter(this); }
  ~CloseCounter() override { window_.removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++count_;
    event->ignore();
    return true;
  }

 private:
  QWidget& window_;
  int& count_;
};

// Counts the key presses that reach a window.
class KeyCounter : public QObject {
 public:
  KeyCounter(QWidget& window, int& count) : window_(window), count_(count) { window_.installEventFilter(this); }
  ~KeyCounter() override { window_.removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++count_;
    return false;
  }

 private:
  QWidget& window_;
  int& count_;
};

TEST_F(ProgressDialogTest, EachStepHasItsText) {
  const std::pair<int, const char*> cases[] = {
      {kStepMapSize, "地図データを計算しています..."},
      {kStepAddressSize, "住所検索データを計算しています..."},
      {kStepFacilitySize, "施設検索データを計算しています..."},
      {kStepMapWrite, "地図データを書き込んでいます..."},
      {kStepAddressWrite, "住所検索データを書き込んでいます..."},
      {kStepFacilityWrite, "施設検索データを書き込んでいます..."},
      {kStepAddressDelete, "住所検索データを削除しています..."},
      {kStepFacilityDelete, "施設検索データを削除しています..."},
  };
  begin(8);
  EXPECT_EQ(status(), u8("待機中..."));
  for (const auto& [step, expected] : cases) {
    dialog_->OnProgress(step, 10);
    EXPECT_EQ(status(), u8(expected)) << step;
    // The size steps play the size animation, the others the write animation.
    EXPECT_EQ(dialog_->animation(), step <= kStepFacilitySize ? 0 : 1) << step;
    EXPECT_TRUE(cancelButton()->isEnabled());
  }
  dialog_->OnProgress(kStepFacilityDelete, 100);
  EXPECT_EQ(status(), u8("完了しました。"));
  EXPECT_FALSE(cancelButton()->isEnabled());
}

TEST_F(ProgressDialogTest, PercentagesRunOverTheWholeRun) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> progress;  // step, value
    std::vector<int> shown;                     // percentage after each
  };
  const Case cases[] = {
      {3, {{0, 100}, {1, 50}, {1, 100}, {2, 100}}, {33, 50, 66, 100}},
      {1, {{0, 0}, {0, 1}, {0, 99}, {0, 100}}, {0, 1, 99, 100}},
      {4, {{3, 1}}, {1}},  // the first value of a long run shows 1, not 0
  };
  for (const Case& c : cases) {
    begin(c.count);
    for (std::size_t i = 0; i < c.progress.size(); ++i) {
      dialog_->OnProgress(c.progress[i].first, c.progress[i].second);
      EXPECT_EQ(percent(), u8("進行状況：　%1 %").arg(c.shown[i])) << c.count << " " << i;
      EXPECT_EQ(bar(), c.shown[i]);
    }
    dialog_->endRun();
  }
}

TEST_F(ProgressDialogTest, TheLastStepEndsTheRunAndAWriteIsReportedOnce) {
  begin(2);
  dialog_->OnProgress(kStepMapSize, 100);
  pump(700);
  EXPECT_TRUE(dialog_->isVisible());  // a step remains
  dialog_->OnProgress(kStepMapWrite, 40);
  QElapsedTimer clock;
  clock.start();
  dialog_->OnProgress(kStepMapWrite, 100);
  EXPECT_TRUE(pumpUntil([&] { return !dialog_->isVisible(); }));
  EXPECT_GE(clock.elapsed(), 470);  // timers may fire up to 5 % early
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 1);
  EXPECT_EQ(dialog_->GetState(), kStateIdle);

  // A size calculation alone reports nothing.
  begin(1);
  dialog_->OnProgress(kStepMapSize, 100);
  EXPECT_TRUE(pumpUntil([&] { return !dialog_->isVisible(); }));
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 1);
}

TEST_F(ProgressDialogTest, AnInterruptionOrFailureEndsTheRunWithoutCompletion) {
  const std::pair<int, const char*> cases[] = {{kResultInterrupted, "処理が中断されました。"},
                                               {kResultFailed, "処理に失敗しました。"}};
  for (const auto& [value, text] : cases) {
    manager().SetResult(value);
    begin(4);
    dialog_->OnProgress(kStepMapSize, 100);
    dialog_->OnProgress(kStepMapWrite, 30);
    QElapsedTimer clock;
    clock.start();
    dialog_->OnProgress(kStepMapWrite, value);
    EXPECT_EQ(status(), u8(text));
    EXPECT_EQ(percent(), u8("進行状況：　"));
    EXPECT_EQ(bar(), 100);
    EXPECT_TRUE(pumpUntil([&] { return !dialog_->isVisible(); }));
    EXPECT_GE(clock.elapsed(), 940);  // shown for one second (timers may fire up to 5 % early)
    // The result is reset for the next run.
    EXPECT_FALSE(manager().IsInterrupted());
    EXPECT_FALSE(manager().IsFailed());
  }
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

TEST_F(ProgressDialogTest, CancelRequestsOnlyWhileAStepRuns) {
  begin(1);
  // Escape and the close box while no step runs do nothing.
  QTest::keyClick(dialog_, Qt::Key_Escape);
  dialog_->close();
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(dialog_->cancelRequested());

  dialog_->OnProgress(kStepMapSize, 20);
  QTest::keyClick(dialog_, Qt::Key_Escape);
  EXPECT_TRUE(dialog_->cancelRequested());
  EXPECT_EQ(map_.sizeCancels, 1);
  EXPECT_EQ(status(), u8("処理を中断しています..."));
  EXPECT_FALSE(cancelButton()->isEnabled());
  // A second request does not cancel again.
  dialog_->CancelNow();
  EXPECT_EQ(map_.sizeCancels, 1);
  dialog_->endRun();
}

TEST_F(ProgressDialogTest, TheCancelButtonCancelsTheRunningStep) {
  begin(2);
  dialog_->OnProgress(kStepMapWrite, 20);
  QTest::mouseClick(cancelButton(), Qt::LeftButton);
  EXPECT_EQ(map_.writeCancels, 1);
  EXPECT_EQ(map_.sizeCancels, 0);
  dialog_->endRun();
}

// A run asked to stop that has not stopped a while later waits for a card that does not answer: the
// dialog says so, and that closing it ends the program; its close then closes the main window, where
// the program's bounded end begins.
TEST_F(ProgressDialogTest, AStopThatDoesNotComeLetsTheDialogsCloseEndTheProgram) {
  int mainCloses = 0;
  CloseCounter closes(*main_, mainCloses);
  begin(1);
  dialog_->OnProgress(kStepMapWrite, 20);
  QTest::keyClick(dialog_, Qt::Key_Escape);
  ASSERT_TRUE(dialog_->cancelRequested());
  // While the stop may still come, a close of the dialog does nothing.
  QTest::keyClick(dialog_, Qt::Key_Escape);
  testsupport::closeAsTheWindowSystemDoes(*dialog_);
  EXPECT_FALSE(dialog_->stopTakesLong());
  ASSERT_TRUE(pumpUntil([&] { return dialog_->stopTakesLong(); }));
  EXPECT_TRUE(pumpUntil([&] { return dialog_->isVisible(); }));
  EXPECT_EQ(mainCloses, 0);
  EXPECT_EQ(percent(), u8("Cardelが応答しません。閉じるとOrliqueを終了し、Cardelは次回の起動時に元に戻します。"));
  // Progress that still comes leaves the note.
  dialog_->OnProgress(kStepMapWrite, 30);
  EXPECT_TRUE(percent().startsWith(u8("Cardelが応答しません。")));
  QTest::keyClick(dialog_, Qt::Key_Escape);
  EXPECT_TRUE(pumpUntil([&] { return mainCloses == 1; }));
  testsupport::closeAsTheWindowSystemDoes(*dialog_);
  EXPECT_TRUE(pumpUntil([&] { return mainCloses == 2; }));
  // The next run's dialog shows its percentage again.
  dialog_->endRun();
  begin(1);
  dialog_->OnProgress(kStepMapWrite, 20);
  EXPECT_EQ(percent(), u8("進行状況：　20 %"));
  EXPECT_FALSE(dialog_->stopTakesLong());
  dialog_->endRun();
}

// Run modally, the dialog of a stop that does not come stops holding the main window: its modal loop
// returns with the dialog still up, and the main window takes no input but its close, which the
// window system's close now brings. Once the run ends on screen, the main window takes input again.
TEST_F(ProgressDialogTest, AStopThatDoesNotComeLetsTheMainWindowsCloseThrough) {
  int mainCloses = 0;
  CloseCounter closes(*main_, mainCloses);
  modal_ = [this](QDialog&) {
    dialog_->OnProgress(kStepMapWrite, 20);
    QTest::keyClick(dialog_, Qt::Key_Escape);
    // A loop that never lets go fails the test instead of hanging it.
    QTimer::singleShot(testsupport::underTheBrakes(20'000), dialog_, [this] {
      if (!dialog_->stopTakesLong() || dialog_->isModal()) dialog_->endRun();
    });
  };
  dialog_->RunModal(&manager(), 1);
  ASSERT_TRUE(dialog_->stopTakesLong());
  ASSERT_TRUE(pumpUntil([&] { return dialog_->isVisible(); }));
  EXPECT_EQ(dialog_->windowModality(), Qt::NonModal);
  int mainKeys = 0;
  KeyCounter keys(*main_, mainKeys);
  QTest::keyClick(main_.get(), Qt::Key_A);
  EXPECT_EQ(mainKeys, 0);
  testsupport::closeAsTheWindowSystemDoes(*main_);
  EXPECT_TRUE(pumpUntil([&] { return mainCloses == 1; }));
  dialog_->endRun();
  EXPECT_FALSE(dialog_->isVisible());
  QTest::keyClick(main_.get(), Qt::Key_A);
  EXPECT_EQ(mainKeys, 1);
}

TEST_F(ExportTest, TheWaitDialogShowsTheTextOfItsKind) {
  const std::pair<int, const char*> cases[] = {{0, "Cardelを読み込み中..."},
                                               {1, "データを削除しています..."},
                                               {2, "しばらくお待ちください..."},
                                               {7, "Cardelを読み込み中..."}};
  for (const auto& [kind, text] : cases) {
    manager().ShowWaitDialog(kind);
    ASSERT_NE(manager().waitDialog(), nullptr);
    EXPECT_TRUE(manager().waitDialog()->isVisible());
    EXPECT_EQ(manager().waitDialog()->text(), QString::fromUtf8(text)) << kind;
    manager().HideWaitDialog();
    EXPECT_EQ(manager().waitDialog(), nullptr);
  }
}

TEST_F(ExportTest, TheWaitDialogStaysHiddenOverAMinimizedMainWindow) {
  main_->showMinimized();
  manager().ShowWaitDialog(0);
  ASSERT_NE(manager().waitDialog(), nullptr);
  EXPECT_FALSE(manager().waitDialog()->isVisible());
  manager().HideWaitDialog();
  EXPECT_EQ(manager().waitDialog(), nullptr);
}

struct DeleteTask {
  std::atomic<int> runs{0};
};

unsigned deleteTask(void* context) {
  ++static_cast<DeleteTask*>(context)->runs;
  DataExportManager::GetSoleInstance().EndModalTask();
  return 0;
}

unsigned forgetfulTask(void* context) {
  ++static_cast<DeleteTask*>(context)->runs;
  return 0;  // never ends the dialog itself
}

// A task that ends its dialog only once the test has looked at the screen while the dialog is up:
// the modal hook runs after the dialog shows, and a task that ended first would have taken its
// dialog away before it.
struct LookedAtTask : DeleteTask {
  std::atomic<bool> lookedAt{false};
};

unsigned taskEndingOnceLookedAt(void* context) {
  auto* task = static_cast<LookedAtTask*>(context);
  (void)testsupport::pollUntil([&] { return task->lookedAt.load(); }, std::chrono::seconds(20));
  return deleteTask(static_cast<DeleteTask*>(task));
}

TEST_F(ExportTest, AModalTaskRunsBehindTheDeletingText) {
  mapCard('E');
  manager().SetCardDrive('E', true);
  manager().settleLooks();
  DeleteTask task;
  QString shown;
  modal_ = [&](QDialog& dialog) {
    if (auto* wait = dynamic_cast<ExportWaitDialog*>(&dialog)) shown = wait->text();
  };
  manager().RunModalTask(DataExportManager::kWaitDeletingData, deleteTask, &task);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(shown, QString::fromUtf8("データを削除しています..."));
  EXPECT_EQ(manager().waitDialog(), nullptr);

  // A task that returns without ending the dialog still ends it.
  manager().RunModalTask(DataExportManager::kWaitDeletingData, forgetfulTask, &task);
  EXPECT_EQ(task.runs, 2);

  // While the modeless wait dialog of a card read shows, the task does not wait for the read (the
  // window's thread waits for no card): its own dialog takes that one's place, and the read's end
  // then finds none to hide.
  manager().ShowWaitDialog(0);
  int dialogsUp = -1;
  LookedAtTask looked;
  modal_ = [&](QDialog&) {
    dialogsUp = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      dialogsUp += top->objectName() == "ExportWaitDialog" && top->isVisible();
    looked.lookedAt = true;
  };
  manager().RunModalTask(DataExportManager::kWaitDeletingData, taskEndingOnceLookedAt, &looked);
  EXPECT_EQ(looked.runs, 1);
  EXPECT_EQ(dialogsUp, 1);
  manager().HideWaitDialog();
  EXPECT_EQ(manager().waitDialog(), nullptr);
}

}  // namespace
}  // namespace convoyatest
