#pragma once
// The export panel inside the export bar: where the card is and how much it can take, the sizes
// of the pending map, address and facility data with their total, and the buttons that start a
// size calculation and a card write. It is the notify window of both exporters: they post their
// size states (UM_EXPORT_SIZE_STATE) and progress (UM_EXPORT_PROGRESS) to it from any thread,
// and it forwards the progress to its progress dialog.
//
// It also chooses the card drive at start (timer 1) and watches the card's presence (timer 2 and
// the device notices that reach the export manager). Keys it does not use, the function keys
// among them, go on to the main window as every unhandled key goes to a widget's parents, so that
// help and the main window's shortcuts work while the panel has the focus.

#include <QBasicTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/image_list.h"
#include "platform/ui/template_dialog.h"

namespace platform {
class CardHold;
}

namespace convoya {

struct CardLook;
class DataExportManagerImpl;
class ExportProgressDialog;

// The recordable part of a card's free space, in KB: the room its management takes is kept back.
inline double RecordableKB(std::uint32_t freeKB) { return freeKB * 0.95; }
// The same in whole kilobytes, as bytes: the capacity the needed size is compared with.
inline std::int64_t RecordableBytes(double recordableKB) {
  return static_cast<std::int64_t>(recordableKB) * 1024;
}

class DataExportPanel : public platform::ui::TemplateDialog {
 public:
  static constexpr int kDialogId = 4121;
  static constexpr int kCalculateButton = 4118;
  static constexpr int kWriteButton = 4119;
  static constexpr int kMapSize = 4122;
  static constexpr int kAddressSize = 4123;
  static constexpr int kFacilitySize = 4124;
  static constexpr int kTotalSize = 4125;
  static constexpr int kCapacity = 4126;
  static constexpr int kSizesGroup = 4251;
  static constexpr int kSeparator = 4252;
  static constexpr int kDriveLabel = 4253;
  static constexpr int kDriveDisplay = 4255;
  static constexpr int kNote = 4272;
  static constexpr int kStartChoiceMs = 500;
  static constexpr int kPresencePollMs = 3000;

  DataExportPanel(DataExportManagerImpl& manager, QWidget* parent);
  ~DataExportPanel() override;

  // Shows the capacity as last measured, and has the card's free space measured again off this
  // thread: the capacity shows the new measure once it is known. Until a measure of the card
  // read in has come, it shows that none has been made ("未計算").
  void RefreshCapacity();
  // The free space of the card read in when the manager's count of cards read in was `readIn`,
  // as measured off this thread.
  void freeSpaceMeasured(unsigned readIn, std::uint32_t kilobytes);
  void ShowDriveIcon(char letter);
  char FindCardDrive() const;
  ExportProgressDialog* GetProgressDialog() const { return progress_.get(); }
  void SetCapacityShortage(int shortage) { capacityShortage_ = shortage != 0; }

  // Timer 1: the card drive at start. Timer 2 and device notices: the card's presence. Both look
  // at the card off this thread and go on once the look has been handled.
  void chooseDriveAtStart();
  void checkCardPresence();
  // The presence poll's look, as it found the card drive.
  void onCardLooked(const CardLook& look);

  // The map frame goes: the run on the screen ends and the panel hears and shows nothing more.
  void retire();
  bool retired() const { return retired_; }

  // The button handlers.
  void onCalculate();
  // "No recordable card in the drive", the buttons' answer without a card.
  void ShowNoCard();
  void onWrite();
  // A run's start is under way: its card looked at, or the run before it still ending.
  bool starting() const { return starting_; }

  double sizeOf(int kind) const { return sizes_[kind]; }
  int pendingCount() const { return pending_; }
  int iconIndex() const { return iconIndex_; }
  bool cardAbsentFlag() const { return cardAbsent_; }
  bool capacityShortage() const { return capacityShortage_; }
  // What the drive display shows: "未設定" or the drive ("E:").
  QString driveDisplayText() const;

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  // Enter and Escape do nothing.
  void onOK() override {}
  void onCancel() override {}
  void onCommand(int id) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Runs the progress dialog over a run of `count` steps.
  void runOnScreen(int count);
  // The write's start, once the card's write test is known to pass.
  void startWrite();
  void onSizeState(int kind, long long state);
  void onProgress(int step, int value);
  // The start choice, once its look has been handled.
  void finishDriveChoice(char letter, bool present, const std::shared_ptr<const platform::CardHold>& card,
                         char elsewhere);
  QWidget* mainWindow() const;

  DataExportManagerImpl& manager_;
  double sizes_[3] = {0, 0, 0};
  int pending_ = 0;
  std::unique_ptr<ExportProgressDialog> progress_;
  int iconIndex_ = -1;
  bool cardAbsent_ = false;
  bool retired_ = false;
  // A run's start is under way (the card looked at first): a button pressed again does nothing.
  bool starting_ = false;
  // The card's free space as last measured, with the count of cards read in it belongs to, and
  // the count when the panel was made (the card is not known before it changes); a measure asked
  // for and not yet made (while the looks it waits among were not ended).
  std::optional<std::uint32_t> freeKB_;
  unsigned freeKBFor_ = 0;
  unsigned readInAtCreation_ = 0;
  bool measureAsked_ = false;
  unsigned measureAskedAt_ = 0;
  void showCapacity();
  void measureFreeSpace();
  // Set by the write thread, read here after the progress dialog has closed.
  std::atomic<bool> capacityShortage_{false};
  platform::ui::ImageList icons_;
  QBasicTimer startTimer_;     // timer 1
  QBasicTimer presenceTimer_;  // timer 2
};

}  // namespace convoya
