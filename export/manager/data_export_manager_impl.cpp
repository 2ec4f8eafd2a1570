#include "data_export_manager_impl.h"

#include <QApplication>
#include <QBoxLayout>
#include <QThread>
#include <QWidget>
#include <exception>
#include <utility>

#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "convoya/search_export.h"
#include "dialogs/card_drive_dialog.h"
#include "dialogs/export_progress_dialog.h"
#include "dialogs/export_wait_dialog.h"
#include "manager/card_looker.h"
#include "manager/thread_end_notifier.h"
#include "panel/data_export_bar.h"
#include "panel/data_export_panel.h"
#include "platform/card_hold.h"
#include "platform/test_slowing.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_loops.h"
#include "resources/convoya_strings.h"
#include "tilewright/tilewright.h"

namespace convoya {

namespace {

// The program's window class: the main window when no map frame holds the export bar.
constexpr char kMainWindowClass[] = "Orlique2";

bool onUserInterfaceThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

DataExportManagerImpl::DataExportManagerImpl() = default;

DataExportManagerImpl::~DataExportManagerImpl() {
  // The program ends its runs in Terminate; a run still going here (a test, an abnormal end) is
  // cancelled and joined without the event loop.
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  idleChanged_.notify_all();
  for (RunThread* slot : {&sizeThread_, &writeThread_}) {
    if (slot->thread.joinable()) slot->thread.join();
  }
  if (looks_ && qApp) looks_->stop();
  if (!qApp) {
    // Windows cannot be destroyed once the application object is gone.
    (void)waitDialog_.release();
    (void)driveDialog_.release();
    (void)threadEnds_.release();
    (void)looks_.release();
    (void)slowRead_.release();
  }
}

DataExportManagerImpl& DataExportManagerImpl::instance() {
  static DataExportManagerImpl manager;
  return manager;
}

void DataExportManagerImpl::Initialize() {
  // Every start begins without a card drive, as the first one of the process does: only the
  // stored drive is taken, never one chosen by an earlier start in the same process.
  drive_ = 0;
  driveFolder_.clear();
  // Looks ended by an earlier start's end (a termination signal) start afresh too.
  if (looks_ && looks_->ending()) looks_.reset();
  LoadCardDrive();
}

void DataExportManagerImpl::Terminate() {
  SaveCardDrive();
  joinRunThreads();
  // A look still at the card gives up; none is handled any more. The looker is an object of the
  // application's, which goes before this static manager does.
  runCard_.reset();
  runEndWaiting_ = false;
  afterRuns_.clear();
  looks_.reset();
  pollWanted_ = false;
  readingIn_ = 0;
  slowReads_ = 0;
  slowReadShown_ = false;
  slowRead_.reset();
  if (waitDialog_) {
    waitDialog_->hide();
    waitDialog_.reset();
  }
  driveDialog_.reset();
  // No run thread is left to wait for. The notifier is an object of the application's, which
  // goes before this static manager does; a start after this one makes a new one.
  threadEnds_.reset();
}

int DataExportManagerImpl::CreateExportBar(QWidget* frame) {
  if (!frame) return 0;
  // There is one bar: a frame asking while it stands in another frame gets none.
  if (bar_ && frame_ != frame) return 0;
  if (!bar_) {
    frame_ = frame;
    bar_ = new DataExportBar(*this, frame);
    if (auto* box = qobject_cast<QBoxLayout*>(frame->layout())) box->addWidget(bar_);
    bar_->show();
  }
  if (SearchExport* search = currentSearchExport()) search->SetNotifyWnd(panel_);
  if (MapExport* map = currentMapExport()) map->SetNotifyWnd(panel_);
  return 1;
}

void DataExportManagerImpl::DestroyExportBar() {
  // A run still at work is asked to stop and never waited for: a card that no longer answers may
  // hold it for as long as it likes, and this is the window's thread. Its end is noticed (makeThreadEnds):
  // its card is let go then, and the bar it reports to is freed.
  const bool running = isRunning();
  if (running) {
    interruptTheRun();
    makeThreadEnds();
    runEndWaiting_ = true;
  } else {
    joinRunThreads();
    letGoOfRunCard();
  }
  if (SearchExport* search = currentSearchExport()) search->SetNotifyWnd(nullptr);
  if (MapExport* map = currentMapExport()) map->SetNotifyWnd(nullptr);
  DataExportBar* bar = std::exchange(bar_, nullptr);
  panel_ = nullptr;
  frame_ = nullptr;
  if (!bar) return;
  // The frame may go from inside a loop that the panel runs: the map disc taken out while a run's
  // progress dialog is on the screen. The panel's handler goes on with it once that loop returns,
  // so the bar leaves the frame now and is freed only after every loop has ended, and after the
  // run, whose messages it takes (and drops, retired) until its end.
  bar->retire();
  bar->hide();
  bar->setParent(nullptr);
  if (!running) return platform::ui::deleteWhenLoopsEnd(bar);
  afterRuns_.push_back([this, bar = QPointer<DataExportBar>(bar)] {
    // The interruption was that run's: the next run must not start interrupted.
    SetResult(0);
    joinRunThreads();
    platform::ui::deleteWhenLoopsEnd(bar);
  });
}

void DataExportManagerImpl::CancelStep(int step) {
  switch (step) {
    case kStepMapSize:
      if (MapExport* map = currentMapExport()) map->CancelCalculateSize();
      break;
    case kStepMapWrite:
      mapWriteCancelled_ = true;
      if (MapExport* map = currentMapExport()) map->CancelCopyAndDeleteMap();
      break;
    case kStepAddressSize:
    case kStepFacilitySize:
    case kStepAddressWrite:
    case kStepFacilityWrite:
      if (SearchExport* search = currentSearchExport()) search->CancelExport();
      break;
    default:
      break;
  }
  // A write thread waiting for the size sum goes on with what it has.
  SetIdle(true);
}

void DataExportManagerImpl::CancelExport() {
  if (panel_ && panel_->GetProgressDialog()->isVisible()) panel_->GetProgressDialog()->CancelNow();
}

void DataExportManagerImpl::CloseProgressDialog() {
  if (panel_ && panel_->GetProgressDialog()->isVisible()) panel_->GetProgressDialog()->endRun();
}

void DataExportManagerImpl::ShowDriveDialog(int) { ShowDriveDialogFor(0); }

void DataExportManagerImpl::ShowDriveDialogFor(char suggested) {
  if (!driveDialog_) driveDialog_ = std::make_unique<CardDriveDialog>(*this);
  driveDialog_->runModal(suggested);
}

bool DataExportManagerImpl::IsExporting() { return panel_ && panel_->GetProgressDialog()->isVisible(); }

int DataExportManagerImpl::NotifyDeviceChange() {
  if (panel_) {
    // A device notice changes nothing that is reserved: with sheets reserved the map's size stays
    // as it shows (not calculated, or the size calculated), and only with none does it read 0 KB.
    // That is said as nothing pending, not as a size of 0 bytes, which a size calculation on the
    // screen would count as the map's result.
    MapExport* map = currentMapExport();
    if (!map || !map->HasPendingChanges())
      platform::ui::postMessage(panel_, UM_EXPORT_SIZE_STATE, kMapData, kSizeNothingPending);
    // The card's presence follows the device notices at once, not only the panel's next look.
    panel_->checkCardPresence();
  }
  return 1;
}

void DataExportManagerImpl::ShowWaitDialog(int kind) {
  // A modal task's dialog is its task's to show and end.
  if (modalTask_) return;
  QWidget* owner = mainWindow();
  if (!waitDialog_) {
    waitDialog_ = std::make_unique<ExportWaitDialog>(owner);
    waitDialog_->createModeless();
  }
  if (owner && (owner->isMinimized() || QApplication::activeModalWidget())) return;
  if (!owner && QApplication::activeModalWidget()) return;
  waitDialog_->SetKind(kind);
  waitDialog_->showAndPaint();
}

void DataExportManagerImpl::HideWaitDialog() {
  // The end of a slow card read may come while a modal task's dialog is up (the map drawn during
  // a deletion): that dialog's loop is on the stack under this call, and its task ends it.
  if (!waitDialog_ || modalTask_) return;
  waitDialog_->hide();
  waitDialog_.reset();
  // A wait for the read's end (a test's) looks again.
  if (looks_) looks_->wakeWaiters();
}

void DataExportManagerImpl::RunModalTask(int kind, ModalTaskFunction function, void* context) {
  // The context is the caller's, which a task left to the card at the program's end would outlive:
  // the program's own tasks come through runModalTask with what they use their own.
  std::function<void()> task;
  if (function && context) task = [function, context] { function(context); };
  runModalTask(kind, std::move(task));
}

bool DataExportManagerImpl::runModalTask(int kind, std::function<void()> task) {
  // A card read's wait dialog (the map drawn from a slow card) gives way to the task's, which says
  // what the program waits for now; the read's end finds it gone.
  if (waitDialog_ && !modalTask_) {
    waitDialog_->hide();
    waitDialog_.reset();
  }
  // A deletion starts only on the card whose contents the user saw, and was asked about: the card
  // in the drive as the task begins must be the card read, and the card of the open question. It
  // is looked at on the task's thread, never on this one. Another card in the drive is a card
  // change (read now in its place), and nothing is deleted: the user looks at that card before
  // asking again. Without a card nothing is looked for.
  CardQuestion::Asked* asked = questions_.empty() ? nullptr : questions_.back();
  if (asked && (!asked->mayAsk || asked->changes != cardChanges_)) {
    platform::ui::sendMessage(mainWindow(), UM_CARD_REMOVED, kCardChangedBeforeDeletion, 0);
    return true;
  }
  if (!cardPresent_ || !told_.cardIn || !DriveNamesItsFolder()) {
    ShowCardNotInserted();
    return true;
  }
  struct Check {
    std::optional<CardIdentity> read, asked;
    bool askedAbout = false;
    std::optional<CardLook> look;  // what the task found instead of the card asked about
    std::shared_ptr<const platform::CardHold> hold;
  };
  auto check = std::make_shared<Check>();
  check->read = knownCard_;
  check->askedAbout = asked != nullptr;
  if (asked) check->asked = asked->card;
  const char letter = told_.letter;
  modalTask_ = true;
  ++cardEpoch_;
  // Over the main window, whose close ends the program while the task works, as the dialog's own
  // does: the dialog is the main window's, never a window that keeps the program alive without it.
  waitDialog_ = std::make_unique<ExportWaitDialog>(mainWindow());
  waitDialog_->SetKind(kind);
  waitDialog_->SetTask(std::move(task), [check, letter]() -> std::shared_ptr<const platform::CardHold> {
    CardLook look = LookAtCard(letter, CardLookDepth::kWholeCard);
    if (look.holdsCard && IsSameWholeCard(look.card, check->read) &&
        (!check->askedAbout || IsSameWholeCard(look.card, check->asked))) {
      check->hold = look.hold;
      return check->hold;
    }
    check->look = std::move(look);
    return nullptr;
  });
  {
    std::lock_guard lock(modalTaskEndLock_);
    modalTaskEnd_ = waitDialog_->taskEnd();
  }
  const bool ended = waitDialog_->runTask(mainWindow());
  {
    std::lock_guard lock(modalTaskEndLock_);
    modalTaskEnd_.reset();
  }
  waitDialog_.reset();
  modalTask_ = false;
  // The program ends, the task left to the card: what it does there is put right, or done again,
  // at the next start.
  if (!ended) return false;
  if (!check->hold) {
    // The task did not run: nothing of the card was the task's. What it found instead is handled as
    // the presence poll's look: taken out, put back, moved, or another card.
    const unsigned changes = cardChanges_;
    if (check->look) {
      if (panel_)
        panel_->onCardLooked(*check->look);
      else
        onCardLookedWithoutPanel(*check->look);
    }
    // Told after what the change itself tells, once the card in its place has been read.
    if (cardChanges_ != changes || cardPresent_)
      looks().after([this] { platform::ui::sendMessage(mainWindow(), UM_CARD_REMOVED, kCardChangedBeforeDeletion, 0); });
    else
      ShowCardNotInserted();
    return true;
  }
  runCard_ = std::move(check->hold);
  runEnded();
  return true;
}

void DataExportManagerImpl::EndModalTask() {
  // From the task's thread: the run of the task's dialog, also once the program's end has left the
  // task to the card (nothing then).
  std::shared_ptr<ModalTaskEnd> end;
  {
    std::lock_guard lock(modalTaskEndLock_);
    end = modalTaskEnd_;
  }
  if (end) return end->end();
  if (waitDialog_ && onUserInterfaceThread()) waitDialog_->endTask();
}

bool runModalTask(int kind, std::function<void()> task) {
  return DataExportManagerImpl::instance().runModalTask(kind, std::move(task));
}

void DataExportManagerImpl::ShowCardNotInserted() {
  platform::ui::messageBox(mainWindow(), convoyaString(IDS_CARD_NOT_INSERTED),
                           convoyaString(IDS_CARD_NOT_INSERTED_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
}

void DataExportManagerImpl::RefreshCapacity() {
  if (panel_) panel_->RefreshCapacity();
}

// --- The steps -----------------------------------------------------------------------------

void DataExportManagerImpl::SetResult(int result) {
  result_.store(result);
  if (result == kResultFailed || result == kResultInterrupted) runStopped_ = true;
}

int DataExportManagerImpl::CalcMapSize() {
  runningStep_ = kStepMapSize;
  if (MapExport* map = currentMapExport()) map->CalculateSize(runNotify_);
  return runStopped_ ? 0 : 1;
}

void DataExportManagerImpl::CalcAddressSize() {
  runningStep_ = kStepAddressSize;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->CalcAddrSrchDataSize(runNotify_);
}

void DataExportManagerImpl::CalcFacilitySize() {
  runningStep_ = kStepFacilitySize;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->CalcInstSrchDataSize(runNotify_);
}

void DataExportManagerImpl::WriteMaps() {
  runningStep_ = kStepMapWrite;
  if (runStopped_) return;
  if (MapExport* map = currentMapExport()) map->CopyAndDeleteMap(runNotify_);
}

void DataExportManagerImpl::WriteAddressData() {
  runningStep_ = kStepAddressWrite;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->ExportAddrSrchData(GetDriveLetter(), runNotify_);
}

void DataExportManagerImpl::WriteFacilityData() {
  runningStep_ = kStepFacilityWrite;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->ExportInstSrchData(GetDriveLetter(), runNotify_);
}

void DataExportManagerImpl::DeleteAddressData() {
  runningStep_ = kStepAddressDelete;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->DeleteAddrSrchData(GetDriveLetter(), runNotify_);
}

void DataExportManagerImpl::DeleteFacilityData() {
  runningStep_ = kStepFacilityDelete;
  if (runStopped_) return;
  if (SearchExport* search = currentSearchExport()) search->DeleteInstSrchData(GetDriveLetter(), runNotify_);
}

bool DataExportManagerImpl::HasCapacity() {
  {
    std::unique_lock lock(mutex_);
    idleChanged_.wait(lock, [this] { return !busy_ || ending_; });
  }
  // The room is that of the card the run holds, measured now through its hold: a card pulled out
  // meanwhile is no card without room, and its removal is told by the step that meets it. A room
  // that cannot be measured is not taken for none either. Measured on the run's thread, not by the
  // card looker: a test run slows it as it slows the looker's measures.
  platform::slowForTests(platform::SlowedStep::kCardLook);
  const std::optional<std::uint32_t> free = HeldFreeSpaceKB(platform::currentCardHold());
  if (!free) return true;
  const std::int64_t room = RecordableBytes(RecordableKB(*free));
  SetCapacity(room);
  std::lock_guard lock(mutex_);
  return static_cast<double>(room) >= neededSize_;
}

// --- The runs --------------------------------------------------------------------------------

void DataExportManagerImpl::converterCheck(std::function<void(bool)> then) {
  MapExport* map = currentMapExport();
  if (!map || !map->GetKDF2MapManager()) return then(GetErrorShown() == 0);
  // For its checks of the card environment only, which read the card's files and measure it:
  // made where the card is looked at, never on this thread, and the error shown here.
  auto failure = std::make_shared<std::optional<KDF2MapManagerException>>();
  readOffTheWindowThread(
      [failure] {
        MapExport* map = currentMapExport();
        if (!map) return;
        map->WithKDF2MapManager("GetMaxKDF2Level", [&](KDF2MapManager& converter) {
          try {
            converter.GetMaxKDF2Level();
          } catch (const KDF2MapManagerException& error) {
            *failure = error;
          } catch (...) {
            // Not the converter's to report: the run meets it.
          }
        });
      },
      [this, failure, then = std::move(then)] {
        if (*failure)
          if (MapExport* map = currentMapExport()) map->ShowErrorMsg(**failure, "KDF2MapManager::Create");
        then(GetErrorShown() == 0);
      });
}

void DataExportManagerImpl::showNothingReserved() {
  platform::ui::messageBox(mainWindow(), convoyaString(IDS_NOTHING_RESERVED),
                           convoyaString(IDS_NOTHING_RESERVED_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
}

void DataExportManagerImpl::runPressed() { runPress_ = RunPress{cardChanges_, reservationsReleased_}; }

void DataExportManagerImpl::startOnTheCardRead(
    std::function<void(int)> started, std::function<void(std::shared_ptr<const platform::CardHold>)> ready) {
  const auto refused = [started] { started(0); };
  const RunPress press =
      std::exchange(runPress_, std::nullopt).value_or(RunPress{cardChanges_, reservationsReleased_});
  // A run still at work after its dialog closed ends first: its card is read as it left it.
  whenRunsEnded([this, refused, press, ready = std::move(ready)] {
    cardForRun([this, refused, press, ready](CardForRun found) {
      // Another card, found by a look handled since the press (the presence poll's, which was under
      // way as the button was pressed): the card the run's own look found is the one put in, read
      // now.
      if (found.found == RunCard::kRead && cardChanges_ != press.cardChanges) {
        found.hold.reset();
        found.found = RunCard::kAnother;
      }
      switch (found.found) {
        case RunCard::kRead:
          break;
        case RunCard::kAnother:
          // Its reservations went with the change, and the user was told so, once, by the look that
          // found it; without any, nothing is reserved for this card.
          if (reservationsReleased_ == press.reservationsReleased) showNothingReserved();
          return refused();
        case RunCard::kNone:
          if (panel_) panel_->ShowNoCard();
          return refused();
      }
      // The card's root is held from here to the run's end (runEnded), or let go when no run starts.
      converterCheck([this, refused, ready, hold = std::move(found.hold)](bool passed) {
        if (!passed) return refused();
        ready(hold);
      });
    });
  });
}

void DataExportManagerImpl::StartSizeCalculation(std::function<void(int)> started) {
  startOnTheCardRead(started, [this, started](std::shared_ptr<const platform::CardHold> card) {
    MapExport* map = currentMapExport();
    SearchExport* search = currentSearchExport();
    const int n = (map && map->HasPendingChanges()) + (search && search->HasAddrSrchDataWork()) +
                  (search && search->HasInstSrchDataWork());
    if (n == 0) {
      showNothingReserved();
      return started(0);
    }
    SetIdle(false);
    started(startRunThread(sizeThread_, &DataExportManagerImpl::sizeThread, std::move(card)) ? n : 0);
  });
}

void DataExportManagerImpl::StartWrite(std::function<void(int)> started) {
  startOnTheCardRead(started, [this, started](std::shared_ptr<const platform::CardHold> card) {
    started(countWriteItems(std::move(card)));
  });
}

int DataExportManagerImpl::countWriteItems(std::shared_ptr<const platform::CardHold> card) {
  MapExport* map = currentMapExport();
  SearchExport* search = currentSearchExport();
  const int n = (map && map->HasPendingChanges()) + (search && search->HasAddrSrchDataWork()) +
                (search && search->HasInstSrchDataWork()) + (map && map->IsMapExportPending()) +
                (search && search->HasAddrSrchDataToExport()) +
                (search && search->HasAddrSrchDataToDelete()) +
                (search && search->HasInstSrchDataToExport()) + (search && search->HasInstSrchDataToDelete());
  if (n == 0) {
    showNothingReserved();
    return 0;
  }
  SetIdle(false);
  return startRunThread(writeThread_, &DataExportManagerImpl::writeThread, std::move(card)) ? n : 0;
}

bool DataExportManagerImpl::startRunThread(RunThread& slot, void (DataExportManagerImpl::*body)(),
                                           std::shared_ptr<const platform::CardHold> card) {
  // Ended before the start looked at the card (whenRunsEnded): joined at once.
  joinRunThread(sizeThread_);
  joinRunThread(writeThread_);
  // The bar may have gone while the card was looked at, and with it the run's panel.
  if (!panel_) {
    SetIdle(true);
    return false;
  }
  // From here the card is the run's: a look then sees it changing under the run, and what the
  // run leaves on it is read when it ends (runEnded).
  runCard_ = std::move(card);
  ++cardEpoch_;
  makeThreadEnds();
  {
    std::lock_guard lock(mutex_);
    ending_ = false;
  }
  runNotify_ = panel_;
  runStopped_ = false;
  mapWriteCancelled_ = false;
  slot.finished = false;
  slot.thread = std::thread([this, &slot, body] {
    try {
      (this->*body)();
    } catch (...) {
      // A step that throws ends the run here; see the run bodies.
    }
    runningStep_ = -1;
    slot.finished = true;
    threadEnds_->threadEnded();
  });
  return true;
}

bool DataExportManagerImpl::calculateSizes() {
  try {
    if (CalcMapSize()) {
      CalcAddressSize();
      CalcFacilitySize();
      return true;
    }
  } catch (...) {
    // A search-data exception or any other ends the run at that step. A step that throws before
    // it reported its end would leave the progress dialog waiting: report it as failed.
    if (!runStopped_) postProgress(runningStep_, kResultFailed);
  }
  // No sum is coming: nothing may wait for one.
  SetIdle(true);
  return false;
}

void DataExportManagerImpl::sizeThread() {
  // The sizes are those of the card checked as the run began, which every step reads.
  const platform::CardRun onCard(runCard_);
  calculateSizes();
}

void DataExportManagerImpl::writeThread() {
  // One hold of the card for the whole run, taken with the check at its start: every step reads,
  // writes to and deletes from that card only, through the held folder, and so do the threads
  // the steps start. Another card put in its place is never touched; a card whose letter moved
  // is written on all the same, and only the card itself gone stops the run as removed.
  const platform::CardRun onCard(runCard_);
  if (!calculateSizes()) return;

  if (!HasCapacity()) {
    ReportCapacityShortage();
    MapExport* map = currentMapExport();
    SearchExport* search = currentSearchExport();
    if (map && map->IsMapExportPending()) postProgress(kStepMapWrite, kResultInterrupted);
    if (search && search->HasAddrSrchDataToExport()) postProgress(kStepAddressWrite, kResultInterrupted);
    if (search && search->HasInstSrchDataToExport()) postProgress(kStepFacilityWrite, kResultInterrupted);
    return;
  }
  if (runStopped_) return;  // the size recalculation was cancelled
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;
  }
  // The first step that fails or is interrupted ends the run: the steps after it do nothing, as
  // they would work on a card that failed (or is gone) and report to a dialog that has closed.
  try {
    DeleteAddressData();
    DeleteFacilityData();
    WriteMaps();
    if (mapWriteCancelled_ && !runStopped_) {
      // The map write the user cancelled was done on the card all the same, and is told so; what
      // would follow it is not written, and the run ends there as interrupted.
      SearchExport* search = currentSearchExport();
      const int next = search && search->HasAddrSrchDataToExport()   ? kStepAddressWrite
                       : search && search->HasInstSrchDataToExport() ? kStepFacilityWrite
                                                                     : -1;
      if (next >= 0) {
        SetResult(kResultInterrupted);
        postProgress(next, kResultInterrupted);
      }
      return;
    }
    WriteAddressData();
    WriteFacilityData();
  } catch (...) {
    if (!runStopped_) postProgress(runningStep_, kResultFailed);
  }
}

void DataExportManagerImpl::postProgress(int step, int value) {
  if (runNotify_ && step >= 0) platform::ui::postMessage(runNotify_, UM_EXPORT_PROGRESS, step, value);
}

void DataExportManagerImpl::joinRunThread(RunThread& slot) {
  if (!slot.thread.joinable()) return;
  const bool interrupting = !slot.finished;
  // Still running: cancel its step, and stop any wait for the size sum.
  if (interrupting) interruptTheRun();
  awaitRunThread(slot);
  // The interruption was that run's; no progress dialog is left to reset it, and the next run
  // must not start interrupted.
  if (interrupting) SetResult(0);
}

void DataExportManagerImpl::interruptTheRun() {
  SetResult(kResultInterrupted);
  const int step = runningStep_;
  if (step >= 0) CancelStep(step);
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  idleChanged_.notify_all();
}

void DataExportManagerImpl::awaitRunThread(RunThread& slot) {
  if (!slot.thread.joinable()) return;
  if (threadEnds_ && onUserInterfaceThread()) {
    threadEnds_->join(slot.thread, [&slot] { return slot.finished.load(); });
  } else {
    slot.thread.join();
  }
}

void DataExportManagerImpl::makeThreadEnds() {
  if (threadEnds_) return;
  threadEnds_ = std::make_unique<ThreadEndNotifier>();
  threadEnds_->whenThreadEnds([this] {
    if (isRunning()) return;
    // A run whose dialog closed before its last step ended lets go of its card once it has.
    if (runEndWaiting_) runEnded();
    // A new run's start waited for it.
    for (std::function<void()>& then : std::exchange(afterRuns_, {})) then();
  });
}

void DataExportManagerImpl::whenRunsEnded(std::function<void()> then) {
  if (isRunning()) {
    // Still running: its step is cancelled (asked, not waited for), and any wait for the size sum
    // stops; the start goes on once the thread has ended.
    interruptTheRun();
    makeThreadEnds();
    afterRuns_.push_back([this, then = std::move(then)] {
      // The interruption was that run's: the next run must not start interrupted.
      SetResult(0);
      joinRunThreads();
      then();
    });
    return;
  }
  joinRunThreads();
  then();
}

void DataExportManagerImpl::joinRunThreads() {
  joinRunThread(sizeThread_);
  joinRunThread(writeThread_);
  // A run whose dialog had closed before its thread ended has ended now.
  if (runEndWaiting_) runEnded();
}

// --- Shared state ----------------------------------------------------------------------------

void DataExportManagerImpl::SetPanel(DataExportPanel* panel) { panel_ = panel; }

void DataExportManagerImpl::SetCapacity(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
}

void DataExportManagerImpl::SetNeededSize(double bytes) {
  std::lock_guard lock(mutex_);
  neededSize_ = bytes;
}

std::int64_t DataExportManagerImpl::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

double DataExportManagerImpl::neededSize() const {
  std::lock_guard lock(mutex_);
  return neededSize_;
}

void DataExportManagerImpl::SetIdle(bool done) {
  {
    std::lock_guard lock(mutex_);
    busy_ = !done;
  }
  idleChanged_.notify_all();
}

bool DataExportManagerImpl::isBusy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void DataExportManagerImpl::ReportCapacityShortage() {
  // The panel reads the flag on the user-interface thread after the progress dialog closed.
  if (DataExportPanel* panel = runNotify_ ? static_cast<DataExportPanel*>(runNotify_) : nullptr)
    panel->SetCapacityShortage(1);
}

QWidget* DataExportManagerImpl::mainWindow() const {
  if (frame_) return frame_->window();
  if (!qApp) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == kMainWindowClass) return top;
  }
  return nullptr;
}

void DataExportManagerImpl::resetForTests() {
  joinRunThreads();
  drive_ = 0;
  driveFolder_.clear();
  cardPresent_ = false;
  writeTest_ = WriteTest::kUnknown;
  writeTestAsked_ = false;
  result_ = 0;
  discKindConflict_ = 0;
  told_ = {};
  modalTask_ = false;
  runEndWaiting_ = false;
  afterRuns_.clear();
  slowReads_ = 0;
  slowReadShown_ = false;
  if (slowRead_) slowRead_->stop();
  readingIn_ = 0;
  runCard_.reset();
  knownCard_.reset();
  runPress_.reset();
  if (looks_) looks_->stop();
  pollWanted_ = false;
  questions_.clear();
  std::lock_guard lock(mutex_);
  capacity_ = 0;
  neededSize_ = 0;
  busy_ = false;
  ending_ = false;
}

}  // namespace convoya

DataExportManager& DataExportManager::GetSoleInstance() { return convoya::DataExportManagerImpl::instance(); }
