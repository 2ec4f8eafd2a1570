#pragma once
// A small glass-like window with one line of text, shown while the card is read or data are
// deleted: modeless (the export manager's ShowWaitDialog), or while a task runs on a thread of its
// own (RunModalTask), holding the main window's input as a modal box would. It takes no input, but
// it takes a close: a task that a card which no longer answers holds could keep it up for ever, so
// the window manager's close of it, or of the main window, ends the program, the task left to the
// card.

#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/card_hold.h"
#include "platform/ui/messages.h"

class QLabel;

namespace convoya {

class ExportWaitDialog;

// What ends the run of a task's dialog from any thread, kept by whoever ends it: the task's thread,
// and the export manager's EndModalTask, also after the dialog has gone (nothing then).
class ModalTaskEnd {
 public:
  explicit ModalTaskEnd(ExportWaitDialog* dialog) : dialog_(dialog) {}
  void end();

 private:
  friend class ExportWaitDialog;
  std::mutex mutex_;
  ExportWaitDialog* dialog_;
  bool ended_ = false;
  bool threadEnded_ = false;
  bool leftBehind_ = false;
};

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
  // The task to run, and how its card is held. It owns what it uses: it may outlive the program's
  // end (runTask).
  void SetTask(std::function<void()> task, HoldTheCard holdTheCard = nullptr);
  // Shows the modeless dialog and paints it at once, before the caller goes on with its work.
  void showAndPaint();
  // Runs the dialog over `heldWindow`, whose input it holds back as a modal box would, but not its
  // close; its task starts on a new thread when there is one, and the run ends when the task calls
  // endTask() or returns: true, the thread joined. False when it ended otherwise (the program ends,
  // at the dialog's close or the held window's): the thread is left to its task and the card, and
  // nothing the task fills in is to be read any more.
  bool runTask(QWidget* heldWindow);
  // Any thread: ends the run.
  void endTask() { taskEnd_->end(); }
  const std::shared_ptr<ModalTaskEnd>& taskEnd() const { return taskEnd_; }
  QString text() const;

  static constexpr platform::ui::UINT kEndTaskMessage = platform::ui::WM_USER + 200;

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // The window manager closed the dialog of a task: the program ends, as at its main window's close.
  void endTheProgram();

  QLabel* text_;
  QImage glass_;
  int kind_ = 0;
  std::function<void()> task_;
  HoldTheCard holdTheCard_;
  const std::shared_ptr<ModalTaskEnd> taskEnd_ = std::make_shared<ModalTaskEnd>(this);
  QPointer<QWidget> heldWindow_;
  QPointer<QEventLoop> loop_;
  bool taskEnded_ = false;
};

}  // namespace convoya
