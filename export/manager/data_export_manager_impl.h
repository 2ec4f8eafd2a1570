#pragma once
// The one export manager object: its state, the two export runs on their worker threads, the
// modal-task worker, cancel routing and the result flags, and the card drive's state.
//
// Threads: the user-interface thread owns every window and starts and cancels the runs; the size
// thread and the write thread talk to the windows only by posting to the panel. The fields they
// share are atomics or live under `mutex_`, and the write thread waits on `idleChanged_` for the
// size sum rather than polling. Every thread is joined by the manager once it has ended: a new run
// starts, and the bar of a closed map is freed, once the run before has ended, which is noticed, never
// waited for; only the program's end waits for it.

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "drive/card_identity.h"
#include "drive/card_look.h"
#include "manager/card_looker.h"
#include "panel/data_export_panel.h"
#include "platform/card_hold.h"

namespace convoya {

class CardDriveDialog;
class DataExportBar;
class ExportWaitDialog;
class ModalTaskEnd;
class ThreadEndNotifier;

// A question open about the card in the drive (card_question.h): the card asked about, as the look
// before the question found it, and the card changes counted then. The deletion its answer starts
// runs only when the card in the drive then is that card, no change counted between, and works
// through the hold that last look takes.
struct CardQuestion::Asked {
  CardQuestion::Answer answer = CardQuestion::Answer::kDeletes;
  bool mayAsk = false;
  std::optional<CardIdentity> card;
  unsigned changes = 0;
  bool present = false;  // a card was in the drive, as the program saw it
};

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
  // Known write-protected: the write test of the card read in has come back saying so.
  bool IsCardWriteProtected() override { return writeTest_.load() == WriteTest::kProtected; }
  void SetResult(int result) override;
  bool IsInterrupted() override { return result_.load() == 101; }
  bool IsFailed() override { return result_.load() == 102; }
  bool IsExporting() override;
  int NotifyDeviceChange() override;
  void ShowWaitDialog(int kind) override;
  void HideWaitDialog() override;
  void RunModalTask(int kind, ModalTaskFunction function, void* context) override;
  // The same with a task that owns what it uses (convoya::runModalTask).
  bool runModalTask(int kind, std::function<void()> task);
  void EndModalTask() override;
  void SetErrorShown(int shown) override { discKindConflict_.store(shown); }
  int GetErrorShown() override { return discKindConflict_.load(); }
  void ShowCardNotInserted() override;
  void RefreshCapacity() override;

  // The steps of the runs, on the worker threads. Each does nothing once a step before it in the
  // run failed or was interrupted.
  // 0 when the map size failed or was interrupted: the run ends there.
  int CalcMapSize();
  void CalcAddressSize();
  void CalcFacilitySize();
  void WriteMaps();
  void WriteAddressData();
  void WriteFacilityData();
  void DeleteAddressData();
  void DeleteFacilityData();
  // Waits until the size sum is final (or the manager ends), then compares it with the capacity of
  // the card the run holds, measured now; true when that cannot be measured (the card gone: the
  // steps meet it and tell it).
  bool HasCapacity();
  // Start the runs, once the card in the drive has been looked at (off this thread): `started` is
  // called with the number of counted items, 0 when nothing started. Nothing is called once the
  // looks have ended (the program ends).
  void StartSizeCalculation(std::function<void(int)> started);
  void StartWrite(std::function<void(int)> started);

  // The card drive.
  void SetCardDrive(char letter, bool present);
  // The user chose the card drive in the drive dialog: SetCardDrive, and the user is told when
  // what was reserved went with it.
  void chooseCardDrive(char letter, bool present);
  void SetWriteProtected(bool isProtected) {
    writeTest_.store(isProtected ? WriteTest::kProtected : WriteTest::kWritable);
  }
  // What the write test of the card read in found: unknown until it has come back, and again
  // each time a card is read in or goes, so that no card carries another's result.
  enum class WriteTest { kUnknown, kWritable, kProtected };
  // How a write pressed finds the card once its write test is known: writable; protected (known
  // before, or come back while the write waited, when the test has told the user already); no
  // card (it went meanwhile); or the looks ended (the program ends).
  enum class WriteTestWait { kWritable, kProtected, kProtectedTold, kNoCard, kEnded };
  // Calls `known` once the write test of the card read in has come back, asking for one when none
  // is on its way, with the card-reading wait dialog up once it takes long; at once when it is
  // known. Not called once the looks have ended (the program ends).
  void whenWriteTestKnown(std::function<void(WriteTestWait)> known);
  // The calculate or the write button was pressed: another card found from here to the run's start,
  // by the run's own look or by one handled while the press waits (the presence poll's), is this
  // press's. It is told once, by the look that found it, and the run does not start on it.
  void runPressed();
  // Counts the cards read in and their removals: what was measured or tested of the card in the
  // drive belongs to the count it was made at.
  unsigned cardsReadIn() const { return cardsReadIn_; }
  int OnCardRemoved(char letter);
  // A card came into the drive: it is looked at (off this thread) and then passed on.
  void OnCardInserted(char letter);
  // The same, with the look that found it.
  void OnCardInserted(char letter, const CardLook& look);
  // The card drive follows the folder it was chosen for to the letter that names it now. The card
  // there is the card it was, not a card put in: the exporters go on with it at its new letter.
  void followTheCardFolder();
  // The card still in drive `letter`, as `look` found it: when it is not the card the exporters
  // read (another card put in between two looks), it is a card change: the exporters hear of a
  // removal and then of the card put in. True when the card changed.
  bool CardChanged(char letter, const CardLook& look);
  // Whether drive `letter` holds no card of ours as `look` found it: no folder, a removable
  // drive's folder without the card marker, or the card drive's letter naming another folder than
  // the card's.
  bool CardAbsentAt(const CardLook& look) const;
  // The write test of the card `hold` holds (the card a look just identified; null: the card in
  // the card drive then), made off this thread; a write-protected card is told to the main window.
  void testTheCard(std::shared_ptr<const platform::CardHold> hold);

  // The looks at the card drive, one at a time off this thread.
  CardLooker& looks();
  // The presence poll's look (the panel's timer, device notices): made once the looks before it
  // have been handled; asked for again while one waits, it is made once.
  void lookAtTheCard();
  // A look at the card drive now, as the presence poll makes it, returning once its result (and
  // what follows from it) has been handled on this thread.
  void seeTheCardNow();
  // For tests: handles events until no look runs or waits.
  void settleLooks();
  // Nothing works on the card now: no run, nor the end of one, no deletion's task, and no look runs,
  // waits or is wanted.
  bool cardWorkSettled();
  // Runs `read` (a reading of the card by the exporters) on the looker's thread as card work, and
  // `then` on this thread once it has run, the card-reading wait dialog up meanwhile once it takes
  // long. Nothing more once the looks have ended first.
  void readOffTheWindowThread(std::function<void()> read, std::function<void()> then);
  // Handles the presence poll's look without a panel (no map open): the same steps.
  void onCardLookedWithoutPanel(const CardLook& look);

  // A question about the card in the drive is asked: for a deletion's confirmation the card in the
  // drive is looked at first (lookForQuestion), and the answer's task acts only on that card
  // (RunModalTask).
  void openQuestion(CardQuestion::Asked& asked);
  // The look before a deletion's question: `asked` is filled from it, the user told why when it
  // may not be asked, and `then` called.
  void lookForQuestion(std::shared_ptr<CardQuestion::Asked> asked, std::function<void()> then);
  void closeQuestion(CardQuestion::Asked& asked);
  // Whether the answer to `asked` may act now; the user is told why not.
  bool answerMayAct(const CardQuestion::Asked& asked);

  // The drive dialog with `suggested` chosen in its list (the current drive when 0).
  void ShowDriveDialogFor(char suggested);
  void SaveCardDrive() override;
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

  // After the progress dialog of a run (or a deletion's wait dialog) has closed, once the run's
  // last step has ended (a dialog may close on a failure before that): what a write left on its
  // card is the card read from now on, and the exporters hear of a card taken out, put back or
  // changed while the run worked.
  void runEnded();

  // Whether a run thread has not been joined yet.
  bool hasRunThreads() const { return sizeThread_.thread.joinable() || writeThread_.thread.joinable(); }
  // Whether a run thread is still at work (not yet at its end).
  bool isRunning() const { return !sizeThread_.finished || !writeThread_.finished; }

  // Test seam: ends every run thread (cancelling what runs) and forgets the card drive state.
  void resetForTests();

 private:
  struct RunThread {
    std::thread thread;
    std::atomic<bool> finished{true};
  };

  // The three size steps of both runs; false when one failed (reported, or thrown), which ends the
  // run: the steps after it would report to a progress dialog that has closed on the failure.
  bool calculateSizes();
  // Runs `body` on a new run thread (the previous one is joined first) on the card `card` holds;
  // false when the panel went meanwhile.
  bool startRunThread(RunThread& slot, void (DataExportManagerImpl::*body)(),
                      std::shared_ptr<const platform::CardHold> card);
  void sizeThread();
  void writeThread();
  // Joins a run thread, cancelling its step when it still runs; the user-interface thread keeps
  // handling events meanwhile, since the thread may be waiting for it. Only once it has ended, or as
  // the program ends: a run's start, and a closed map's bar, wait for a run still ending without a
  // wait (whenRunsEnded, DestroyExportBar).
  void joinRunThread(RunThread& slot);
  // Calls `then` once no run thread is at work any more (the run before a new one ended), its
  // thread joined.
  void whenRunsEnded(std::function<void()> then);
  // Joins a run thread as it is, letting it end by itself, with the same handling of events.
  // The run at work is told it is interrupted: its step is cancelled (asked, not waited for), and
  // any wait for the size sum stops.
  void interruptTheRun();
  void awaitRunThread(RunThread& slot);
  void joinRunThreads();
  void makeThreadEnds();
  void showNothingReserved();
  // Posts a step's progress to the panel (worker threads).
  void postProgress(int step, int value);
  void passCardRemoval(char letter);
  // A card is in the drive now: the flags and the panel say so. Whether the exporters are to hear
  // of it now (no run works on the card).
  bool cardCameIn(char letter);
  // Whether a run or a deletion works on the card now (from the check at its start to its end):
  // what it holds changes under it, so a look then asks only whether it is there, and the
  // exporters hear of any change after it.
  bool cardInUse() const;
  // Tells the exporters of the card now in drive `letter`, as `look` found it: the card they read
  // (again, at its letter now), reservations kept, or another card, reservations reset. The card
  // they read is then identified whole, off this thread. True when it is another card.
  bool passCardInsertion(char letter, const CardLook& look);
  // The card the exporters read, held by `hold` (null: the card in the drive), identified whole
  // off this thread. After a run (`afterRun`) the card keeps its serial, which a run never changes
  // and a card pulled under the run no longer shows, and a card that cannot be read stays as it
  // was known.
  void identifyTheCardRead(std::shared_ptr<const platform::CardHold> hold, bool afterRun);
  // After a run or deletion: the exporters learn what came or went while it worked.
  void catchUpWithTheCard();
  // Another card is read in, or the card went: what was known of the card before is not known.
  void cardReadIn();
  // Whether the exporters hold what the user reserved (data to write, or to delete from the card).
  bool reservationsHeld() const;
  // The exporters have just released what the user reserved, for `why` (a wParam of
  // UM_CARD_REMOVED): the user is told.
  void tellReservationsReleased(platform::ui::WPARAM why);
  // The presence poll's look, as it was found.
  void onPollLook(const CardLook& look, unsigned epoch);
  // The map side reads the same card again (its write cut off there waits until the card stands
  // still), and the card is identified anew as it left it.
  void readTheMapSideAgain(const CardLook& look);
  // The look the presence poll asked for while it could not be made, now that it can.
  void lookIfWanted();
  // A look at the card drive that the program goes on from (a run's start, a question's), with the
  // card-reading wait dialog up once the look takes long: `then` gets what it found, nothing when
  // the look was made before the card read changed. Not called once the looks have ended.
  void lookThenGoOn(CardLookDepth depth, std::function<void(std::optional<CardLook>)> then);
  // The check before a run or a question: a look at the whole card in the drive. The card read
  // (held in its hold, identified in its card); another card (a card change: its reservations
  // reset, and nothing starts on it); or no card. A letter that moved or a card put back is the
  // card read still.
  enum class RunCard { kRead, kAnother, kNone };
  struct CardForRun {
    RunCard found = RunCard::kNone;
    std::shared_ptr<const platform::CardHold> hold;
    std::optional<CardIdentity> card;
  };
  void cardForRun(std::function<void(CardForRun)> then, int looksLeft = 3);
  // A run's start: the run before it ended, the card looked at and found the card read, the
  // converter's check passed: `ready` gets the card's hold. Otherwise the user is told why and
  // `started` gets 0.
  void startOnTheCardRead(std::function<void(int)> started,
                          std::function<void(std::shared_ptr<const platform::CardHold>)> ready);
  // The converter check that opens both runs, off this thread: `then` gets false when the disc-kind
  // conflict blocks them.
  void converterCheck(std::function<void(bool)> then);
  // StartWrite's count of the items to write, its run started on `card` when there is one.
  int countWriteItems(std::shared_ptr<const platform::CardHold> card);
  // The card-reading wait dialog over what the program waits for from the card, once it has taken
  // long: each wait begins and ends one.
  void beginSlowRead();
  void endSlowRead();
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
  std::atomic<WriteTest> writeTest_{WriteTest::kUnknown};
  unsigned cardsReadIn_ = 0;
  // A write test of the card read in now is on its way (asked for while the looks had been ended
  // this many times).
  bool writeTestAsked_ = false;
  unsigned writeTestAskedAt_ = 0;
  std::atomic<int> result_{0};
  // A step of the running run failed or was interrupted: the run ends there, and no later step
  // works on the card. Unlike the result, which the progress dialog resets as it closes, it lasts
  // until the next run starts.
  std::atomic<bool> runStopped_{false};
  // The user cancelled the map write: the steps after it do not run, also when the write was done
  // on the card all the same.
  std::atomic<bool> mapWriteCancelled_{false};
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
  // Counts the times the exporters released what the user had reserved, the user told.
  unsigned reservationsReleased_ = 0;
  // Both counts as the last press of a run's button found them, until its run's start takes them.
  struct RunPress {
    unsigned cardChanges;
    unsigned reservationsReleased;
  };
  std::optional<RunPress> runPress_;
  // Counts the changes of what a look is compared with: the card the exporters read, a run's start
  // and end. A look made before such a change is stale when it is handled, and is made again.
  unsigned cardEpoch_ = 0;
  std::unique_ptr<CardLooker> looks_;
  // The presence poll asked for a look while others ran or waited, or while a card was read in.
  bool pollWanted_ = false;
  // The exporters are being told of the card read from now on (and read it): no presence look
  // starts meanwhile.
  int readingIn_ = 0;
  // The questions open, innermost last.
  std::vector<CardQuestion::Asked*> questions_;
  // A modal task (a deletion) runs: its card is in use, and its wait dialog, whose loop is on the
  // stack, is the task's alone to end, from its thread, through `modalTaskEnd_`.
  bool modalTask_ = false;
  std::mutex modalTaskEndLock_;
  std::shared_ptr<ModalTaskEnd> modalTaskEnd_;
  // The card a run or deletion works on, held from the check at its start to its end: its threads
  // adopt this one hold, so that nothing they do reaches a card put in after the check, and what
  // the run left there is what the exporters read afterwards.
  std::shared_ptr<const platform::CardHold> runCard_;
  // The run's dialog closed while its thread still worked: the run ends when the thread does.
  bool runEndWaiting_ = false;
  // What waits for the run threads to end (a new run's start).
  std::vector<std::function<void()>> afterRuns_;
  // The waits for the card, and the timer that shows the card-reading wait dialog once they take
  // long (with the looks' stop count they belong to).
  int slowReads_ = 0;
  unsigned slowReadsAt_ = 0;
  bool slowReadShown_ = false;
  std::unique_ptr<QTimer> slowRead_;
};

}  // namespace convoya
