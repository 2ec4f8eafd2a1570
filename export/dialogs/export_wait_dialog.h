#pragma once
// A small glass-like window with one line of text, shown while the card is read or data are
// deleted: modeless (the export manager's ShowWaitDialog), or modal while a task runs on a
// thread of its own (RunModalTask). It takes no input.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "convoya/data_export_manager.h"
#include "platform/card_hold.h"
#include "platform/ui/messages.h"

class QLabel;

namespace convoya {

class ExportWaitDialog : public platform::ui::MessageTarget<QDialog> {
 public:
  static constexpr int kDialogId = 4098;
  static constexpr int kText = 4257;
  // The modal run's result when its task ended it.
  static constexpr int kTaskEnded = 2;

  explicit ExportWaitDialog(QWidget* owner);
  ~ExportWaitDialog() override;

  void UpdateText();
  // Creates the window, modeless and not yet visible; shown, it never takes the keyboard.
  void createModeless();
  int SetKind(int kind);
  int kind() const { return kind_; }
  // What holds the card the task works on, on the task's thread before the task: its thread adopts
  // that hold, so that the task reaches only the card checked as it began. No hold (the card is not
  // the one the task was meant for): the task does not run. None given: the task holds what it
  // needs itself.
  using HoldTheCard = std::function<std::shared_ptr<const platform::CardHold>()>;
  // The task to run, and how its card is held.
  void SetTask(DataExportManager::ModalTaskFunction function, void* context, HoldTheCard holdTheCard = nullptr);
  // Shows the modeless dialog and paints it at once, before the caller goes on with its work.
  void showAndPaint();
  // Runs the dialog modally; its task starts on a new thread when function and context are set,
  // and the run ends when the task calls endTask() or returns. The thread is joined here.
  int runTask();
  // Any thread: ends the modal run.
  void endTask();
  QString text() const;

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  static constexpr platform::ui::UINT kEndTask = platform::ui::WM_USER + 200;

  QLabel* text_;
  QImage glass_;
  int kind_ = 0;
  DataExportManager::ModalTaskFunction function_ = nullptr;
  void* context_ = nullptr;
  HoldTheCard holdTheCard_;
  std::thread task_;
  std::atomic<bool> taskEnded_{false};
};

}  // namespace convoya
