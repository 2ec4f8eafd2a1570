#pragma once
// The modal dialog of a size calculation or card write: it counts the run's steps, shows the
// running step's text, an animation, a progress bar over the whole run with its percentage, lets
// the user cancel the running step, and after a write tells the main window that the write is
// complete. One object lives with the export panel and serves every run.
//
// Progress reaches it only through the panel, on the user-interface thread (message WM_USER+1,
// wParam the step, lParam the value).
//
// A run asked to stop that has not stopped a while later waits for a card that does not answer: the
// dialog then says that closing it ends the program, and a close of it (Escape, the close box)
// does, the card left as a cut leaves it for the next start to put right.

#include <QBasicTimer>
#include <memory>
#include <mutex>

#include "platform/ui/template_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class DataExportManager;

namespace convoya {

class ExportAnimation;
class WindowInputHold;

class ExportProgressDialog : public platform::ui::TemplateDialog {
 public:
  static constexpr int kDialogId = 4097;
  static constexpr int kProgressBar = 4099;
  static constexpr int kCancelButton = 4100;
  static constexpr int kStatusText = 4101;
  static constexpr int kAnimation = 4270;
  static constexpr int kPercentText = 4271;
  static constexpr platform::ui::UINT kProgressMessage = platform::ui::WM_USER + 1;

  explicit ExportProgressDialog(QWidget* parent = nullptr);
  ~ExportProgressDialog() override;

  void SetPos(int percent);
  // Runs the dialog modally for a run of `count` steps; returns when the run has ended.
  int RunModal(::DataExportManager* manager, int count);
  // Prepares a run of `count` steps without running the dialog (RunModal does this first).
  void beginRun(::DataExportManager* manager, int count);
  int GetState() const { return state_; }
  void Reset();
  void UpdateTexts();
  // Requests a cancel while a step runs, whether the cancel button is enabled or not.
  void CancelNow();
  void PlayAnimation();
  void StopAnimation();
  void OnProgress(int step, int value);
  // Ends the run on screen at once (the export manager's CloseProgressDialog).
  void endRun();

  int remaining() const { return remaining_; }
  int lastPercentage() const { return lastPercentage_; }
  int animation() const { return animation_; }
  bool writeFlag() const { return writeFlag_; }
  bool cancelRequested() const { return cancelRequested_; }
  // The run asked to stop has not stopped for a while: closing the dialog ends the program.
  bool stopTakesLong() const { return stopTakesLong_; }
  static constexpr int kStopTakesLongMs = 2000;

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  void onOK() override {}
  // Escape: a cancel request only while a step runs and the button is enabled.
  void onCancel() override;
  void onCommand(int id) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void requestCancel();
  void finish();
  // The user closed the dialog of a run whose stop does not come: the program ends.
  void endTheProgram();
  // The run's stop does not come: the dialog stops holding the main window, whose close then ends
  // the program as the dialog's does.
  void letTheMainWindowClose();

  ::DataExportManager* manager_ = nullptr;
  int state_ = 11;
  int value_ = 0;
  int remaining_ = 0;
  int total_ = 0;
  bool writeFlag_ = false;
  bool cancelRequested_ = false;
  std::recursive_mutex lock_;
  int animation_ = -1;
  int lastPercentage_ = 0;
  QBasicTimer endTimer_;  // timer 1
  QBasicTimer stopTimer_;
  bool stopTakesLong_ = false;
  // Hidden only to end its modal loop, and shown again at once without it.
  bool showingAgain_ = false;
  // The main window's input, held while the dialog no longer holds it.
  std::unique_ptr<WindowInputHold> mainWindowHeld_;

  QProgressBar* bar_;
  QPushButton* cancelButton_;
  QLabel* status_;
  ExportAnimation* animationControl_;
  QLabel* percent_;
};

}  // namespace convoya
