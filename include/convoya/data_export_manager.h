#pragma once
// The card export manager: the one service object through which the program and the search
// library reach the memory card. It chooses and watches the card drive, gives each map frame its
// export bar (pending sizes, card capacity, the calculate and write buttons), runs size
// calculations and card writes on worker threads with a progress dialog, and shows the wait
// dialog around card reads and deletions.
//
// Call it as DataExportManager::GetSoleInstance().GetDriveLetter() and so on. Everything is
// called on the user-interface thread except where a comment says otherwise.

#include "convoya/convoya_export.h"

class QWidget;

class CONVOYA_EXPORT DataExportManager {
 public:
  // A task run behind the modal wait dialog on a thread of its own; it ends the dialog with
  // EndModalTask() when its work is done (the dialog also ends when the function returns).
  using ModalTaskFunction = unsigned (*)(void* context);

  // Wait dialog kinds.
  enum WaitKind : int { kWaitReadingCard = 0, kWaitDeletingData = 1, kWaitPleaseWait = 2 };

  DataExportManager() = default;
  DataExportManager(const DataExportManager&) {}
  DataExportManager& operator=(const DataExportManager&) { return *this; }

  static DataExportManager& GetSoleInstance();

  // Loads the remembered card drive.
  virtual void Initialize() = 0;
  // Saves the card drive, ends any run still going (its threads are joined) and destroys the
  // wait and drive dialogs.
  virtual void Terminate() = 0;
  // Saves the card drive now, as Terminate does: the program's end saves it before anything that
  // end may wait for.
  virtual void SaveCardDrive() = 0;
  // Creates the export bar in `frame` (added to the frame's box layout when it has one); nonzero
  // on success. Hands the bar's panel to the exporters as their notify window.
  virtual int CreateExportBar(QWidget* frame) = 0;
  virtual void DestroyExportBar() = 0;
  // Cancels a running step (an ExportStep); called by the progress dialog.
  virtual void CancelStep(int step) = 0;
  // Asks the progress dialog to cancel the running step, when a run is on screen.
  virtual void CancelExport() = 0;
  virtual void CloseProgressDialog() = 0;
  // Runs the card drive dialog modally.
  virtual void ShowDriveDialog(int unused) = 0;
  virtual ~DataExportManager() = default;
  // The card drive letter ('A'..'Z'), 0 when none is chosen. Any thread.
  virtual char GetDriveLetter() = 0;
  // Any thread.
  virtual bool IsCardPresent() = 0;
  virtual bool IsCardWriteProtected() = 0;
  // The result of the last run: 0, 101 interrupted or 102 failed (ExportResult). Any thread.
  virtual void SetResult(int result) = 0;
  virtual bool IsInterrupted() = 0;
  virtual bool IsFailed() = 0;
  // A size calculation or card write is on screen.
  virtual bool IsExporting() = 0;
  // After a device change: the map size shows 0 and the card's presence is looked at again.
  virtual int NotifyDeviceChange() = 0;
  // The modeless wait dialog (WaitKind) over the main window, and its removal.
  virtual void ShowWaitDialog(int kind) = 0;
  virtual void HideWaitDialog() = 0;
  // Runs `function(context)` on its own thread behind the modal wait dialog and returns when the
  // task has ended it. Does nothing while the modeless wait dialog shows.
  virtual void RunModalTask(int kind, ModalTaskFunction function, void* context) = 0;
  // Ends the modal wait dialog; called by the task, from its own thread.
  virtual void EndModalTask() = 0;
  // The flag that the card holds maps cut from another kind of disc; it blocks both runs. Any
  // thread.
  virtual void SetErrorShown(int shown) = 0;
  virtual int GetErrorShown() = 0;
  // "No card in the drive" over the main window.
  virtual void ShowCardNotInserted() = 0;
  // The export panel measures the card again and shows its recordable capacity.
  virtual void RefreshCapacity() = 0;
  // A write step met a full card: once the run's progress dialog has closed, the panel says the
  // card has too little room, as it does when the size found so before the write. Any thread.
  virtual void ReportCapacityShortage() = 0;
};
