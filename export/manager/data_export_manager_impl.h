#pragma once
// The one export manager object: its state, the two export runs on their worker threads, the
// modal-task worker, cancel routing and the result flags, and the card drive's state.
//
// Threads: the user-interface thread owns every window and starts and cancels the runs; the size
// thread and the write thread talk to the windows only by posting to the panel. The fields they
// share are atomics or live under `mutex_`, and the write thread waits on `idleChanged_` for the
// size sum rather than polling. Every thread is joined by the manager: before a new run starts,
// when the export bar goes and when the manager ends.

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "convoya/data_export_manager.h"
#include "drive/card_identity.h"
#include "panel/data_export_panel.h"
#include "platform/card_hold.h"

namespace convoya {

class CardDriveDialog;
class DataExportBar;
class ExportWaitDialog;
class ThreadEndNotifier;

class DataExportManagerImpl final : public DataExportManager {
 public:
  DataExportManagerImpl();
  ~DataExportManagerImpl() override;

  static DataExportManagerImpl& instance();

  void Initialize() override;
  void Terminate() override;
  int CreateExportBar(QWidget* frame) override;
  void DestroyExportBar() override;
  void CancelStep(int step) override;
  void CancelExport() override;
  void CloseProgressDialog() override;
  void ShowDriveDialog(int unused) override;
  char GetDriveLetter() override { return drive_.load(); }
  bool IsCardPresent() override { return cardPresent_.load(); }
  bool IsCardWriteProtected() override { return writeProtected_.load(); }
  void SetResult(int result) override;
  bool IsInterrupted() override { return result_.load() == 101; }
  bool IsFailed() override { return result_.load() == 102; }
  bool IsExporting() override;
  int NotifyDeviceChange() override;
  void ShowWaitDialog(int kind) override;
  void HideWaitDialog() override;
  void RunModalTask(int kind, ModalTaskFunction function, void* context) override;
  void EndModalTask() override;
  void SetErrorShown(int shown) override { discKindConflict_.store(shown); }
  int GetErrorShown() override { return discKindConflict_.load(); }
  void ShowCardNotInserted() override;
  void RefreshCapacity() override;

  // The steps of the runs, on the worker threads.
  // 0 when the map size failed: the run ends there.
  int CalcMapSize();
  void CalcAddressSize();
  void CalcFacilitySize();
  void WriteMaps();
  void WriteAddressData();
  void WriteFacilityData();
  void DeleteAddressData();
  void DeleteFacilityData();
  // Waits until the size sum is final (or the manager ends), then compares it with the capacity.
  bool HasCapacity();
  // Start the runs; the number of counted items, 0 when nothing started.
  int StartSizeCalculation();
  int StartWrite();

  // The card drive.
  void SetCardDrive(char letter, bool present);
  void SetWriteProtected(bool isProtected) { writeProtected_.store(isProtected); }
  int OnCardRemoved(char letter);
  void OnCardInserted(char letter);
  // The card still in drive `letter` looked at again: when it is not the card the exporters read
  // (another card put in between two looks), it is a card change: the exporters hear of a removal
  // and then of the card put in, identified again. True when the card changed.
  bool CardChanged(char letter);
  // Whether the card whose root folder `root` is (open) is the card the reservations and the
  // exporters' view were read from: the one check a run, a give-back or a deletion passes before
  // it starts. User-interface thread.
  bool IsCardRead(int root) const;
  // Whether drive `letter` holds no card of ours now: no folder, a removable drive's folder without
  // the card marker, or the card drive's letter naming another folder than the card's.
  bool CardAbsentAt(char letter) const;
  // The drive dialog with `suggested` chosen in its list (the current drive when 0).
  void ShowDriveDialogFor(char suggested);
  void SaveCardDrive();
  void LoadCardDrive();
  // Whether the drive letter still names the folder it named when it was chosen. Letters move
  // when a disk comes or goes, and the card's letter may then name another disk or a share. A
  // letter stored without its folder, or one that names nothing now, is taken as it is.
  bool DriveNamesItsFolder() const;
  // No drive is chosen any more, as at a first start.
  void ForgetCardDrive();
  // The letter that names the folder the card drive was chosen for now; 0 when none does, or
  // the folder is not known.
  char LetterOfCardFolder() const;
  // The card's folder has another letter now: it is the card drive's.
  void MoveCardDrive(char letter);

  void SetPanel(DataExportPanel* panel);
  DataExportPanel* GetPanel() const { return panel_; }
  void SetCapacity(std::int64_t bytes);
  void SetNeededSize(double bytes);
  std::int64_t capacity() const;
  double neededSize() const;
  // busy := not done; wakes a write thread waiting for the size sum.
  void SetIdle(bool done);
  bool isBusy() const;
  void ReportCapacityShortage() override;

  // The program's main window: the window of the map frame that holds the export bar, else the
  // top-level window of the program's window class.
  QWidget* mainWindow() const;
  ExportWaitDialog* waitDialog() const { return waitDialog_.get(); }
  CardDriveDialog* driveDialog() const { return driveDialog_.get(); }
  DataExportBar* exportBar() const { return bar_; }

  // After the progress dialog of a run (or a deletion's wait dialog) has closed: what a write left
  // on its card is the card read from now on, and the exporters hear of a card taken out, put
  // back or changed while the run worked.
  void runEnded();

  // Whether a run thread has not been joined yet.
  bool hasRunThreads() const { return sizeThread_.thread.joinable() || writeThread_.thread.joinable(); }
  // Whether a run thread is still at work (not yet at its end).
  bool isRunning() const { return !sizeThread_.finished || !writeThread_.finished; }

  // Test seam: ends every run thread (cancelling what runs) and forgets the card drive state.
  void resetForTests();
  // Test seam: a look at the card drive now, as the presence poll makes it; returns once what it
  // saw has been handled on the user-interface thread. A test that changes the card under the
  // running program calls it before its next step, so that the poll's timing never decides what
  // that step meets. Exported for the program's tests, which reach the library from outside.
  CONVOYA_EXPORT void seeTheCardNow();

 private:
  struct RunThread {
    std::thread thread;
    std::atomic<bool> finished{true};
  };

  // The three size steps of both runs; false when one failed (reported, or thrown), which ends the
  // run: the steps after it would report to a progress dialog that has closed on the failure.
  bool calculateSizes();
  // Runs `body` on a new run thread (the previous one is joined first); false when the panel went
  // meanwhile.
  bool startRunThread(RunThread& slot, void (DataExportManagerImpl::*body)());
  void sizeThread();
  void writeThread();
  // Joins a run thread, cancelling its step when it still runs; the user-interface thread keeps
  // handling events meanwhile, since the thread may be waiting for it.
  void joinRunThread(RunThread& slot);
  void joinRunThreads();
  // The converter check that opens both runs: false when the disc-kind conflict blocks them.
  bool converterCheck();
  void showNothingReserved();
  // Posts a step's progress to the panel (worker threads).
  void postProgress(int step, int value);
  void passCardRemoval(char letter);
  // Whether a run or a deletion works on the card now: what it holds changes under it, so a look
  // then asks only whether it is there, and the exporters hear of any change after it.
  bool cardInUse() const;
  // Tells the exporters of the card now in drive `letter` (`card`, identified): the card they read
  // (again, at its letter now), reservations kept, or another card, reservations reset.
  // True when it is another card.
  bool passCardInsertion(char letter, const std::optional<CardIdentity>& card);
  // After a run or deletion: the exporters learn what came or went while it worked.
  void catchUpWithTheCard();
  // A look at the card drive now, as the presence poll makes it.
  void lookAtTheCardNow();
  // The run-start check on the card in the drive, held here (its root folder opened) and
  // identified through the hold; with `hold`, the hold is kept there for the run, whose threads
  // work through it alone. False when the card is not the card read.
  bool startsOnTheCardRead(std::shared_ptr<const platform::CardHold>* hold);
  // The run-start check, with a look at the card drive when it fails: a letter that moved or a
  // card put back is the card read still, and the run may start on it; another card is a card
  // change (its reservations reset), and no run starts on it, nor without a card.
  enum class RunCard { kRead, kAnother, kNone };
  RunCard cardForRun(std::shared_ptr<const platform::CardHold>* hold);
  // The first step of both runs: false, with the user told why, unless the run starts on the card
  // read; with `hold`, the card checked is held for the run.
  bool cardReadyForRun(std::shared_ptr<const platform::CardHold>* hold);
  // StartWrite's count of the items to write, its run started when there is one.
  int countWriteItems();
  // At a run's or deletion's end: what it left on its card is what the exporters read of it.
  void letGoOfRunCard();

  QPointer<DataExportPanel> panel_;
  DataExportBar* bar_ = nullptr;
  QPointer<QWidget> frame_;
  std::unique_ptr<ExportWaitDialog> waitDialog_;
  std::unique_ptr<CardDriveDialog> driveDialog_;

  std::atomic<char> drive_{0};
  // The mount folder the drive letter named when it was chosen; empty when not known.
  std::string driveFolder_;
  std::atomic<bool> cardPresent_{false};
  std::atomic<bool> writeProtected_{true};
  std::atomic<int> result_{0};
  // A failure reported during the running run; unlike the result, which the progress dialog resets
  // as it closes, it lasts until the next run starts.
  std::atomic<bool> runFailed_{false};
  std::atomic<int> discKindConflict_{0};

  // The size sum and the capacity, and the busy flag the write thread waits on.
  mutable std::mutex mutex_;
  std::condition_variable idleChanged_;
  std::int64_t capacity_ = 0;
  double neededSize_ = 0;
  bool busy_ = false;
  bool ending_ = false;  // the runs are being ended: waits give up

  // The panel the running run reports to (fixed for the run; the panel outlives the run, since
  // it joins the run before it goes).
  QWidget* runNotify_ = nullptr;
  std::atomic<int> runningStep_{-1};
  RunThread sizeThread_;
  RunThread writeThread_;
  std::unique_ptr<ThreadEndNotifier> threadEnds_;

  // What the exporters were last told: the card in at this letter, or out. They hold their
  // reservations and their view of the card from that telling.
  struct ExportersView {
    char letter = 0;
    bool cardIn = false;
  };
  ExportersView told_;
  // The card the exporters' view was read from (kept while it is out), to tell it from another.
  std::optional<CardIdentity> knownCard_;
  // Another card taken for the card read, counted: a look that changed the card is told apart.
  unsigned cardChanges_ = 0;
  // A modal task (a deletion) runs: its card is in use, and its wait dialog, whose loop is on the
  // stack, is the task's alone to end.
  bool modalTask_ = false;
  // The card a run or deletion works on, held from the check at its start to its end: its threads
  // adopt this one hold, so that nothing they do reaches a card put in after the check, and what
  // the run left there is what the exporters read afterwards.
  std::shared_ptr<const platform::CardHold> runCard_;
};

}  // namespace convoya
