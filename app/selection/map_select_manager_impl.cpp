#include "map_select_manager_impl.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "../frame/frame_messages.h"
#include "../palette/map_select_home_dlg.h"
#include "../resources/app_strings.h"
#include "card_map_deletion.h"
#include "convoya/card_look_soon.h"
#include "cut_write_telling.h"
#include "export_messages.h"
#include "kdf2_exception_ex.h"
#include "lmp_map_dat.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_loops.h"
#include "platform/ui/string_table.h"
#include "selection_view.h"
#include "start_position_on_card.h"
#include "start_position_room.h"
#include "terrava/disc_streams.h"
#include "terrava/units.h"
#include "tilewright/card_tile_source.h"

namespace orlique {
namespace {

constexpr int kDeleteWaitKind = 1;

bool onUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace

MapSelectManager& MapSelectManager::GetSoleInstance() {
  static MapSelectManagerImpl manager;
  return manager;
}

MapSelectManagerImpl::MapSelectManagerImpl() = default;

MapSelectManagerImpl::~MapSelectManagerImpl() {
  DestroyHomeDialog();
  CloseVolume();
  // Before the reportee and the notices its converters may still reach go.
  loans_.endRetired(platform::kStuckAfter);
}

void MapSelectManagerImpl::SetExportSide(CardExportSide* exportSide) {
  exportSide_ = exportSide ? exportSide : &noExport_;
}

bool MapSelectManagerImpl::OpenVolume(std::int16_t mapHandle) {
  if (mapHandle == -1) return false;
  mapHandle_ = mapHandle;
  if (!stream_) stream_.reset(terrava_newBOBS(mapHandle));
  const char drive = exportSide_->driveLetter();
  if (!reportee_) {
    reportee_ = std::make_unique<MapManageProgressReporteeImpl>();
    reportee_->SetOwner(this);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!converter_) {
      try {
        converter_ = makeConverter_ ? makeConverter_(stream_.get()) : KDF2MapManager::Create(stream_.get());
      } catch (const KDF2MapManagerException& e) {
        showError(e, "KDF2MapManager::Create");
      } catch (...) {
        // A map the converter cannot read is one it does not accept.
      }
    }
    if (!converter_) return false;
    try {
      converter_->SetProgressReportee(reportee_.get());
      converter_->SetRunNotes(&runNotes_);
      converter_->SetStartPositionFile(kStartPositionCardPath);
      converter_->SetCardStillTime(static_cast<std::int32_t>(cardStillTime_.count()));
      converter_->SpecifyTerravaMeshTilingExponent(tilingExponent_);
      converter_->SelectKDF2Directory(cardDirectory_);
    } catch (const KDF2MapManagerException& e) {
      showError(e, "OpenVolume");
      return true;
    } catch (...) {
      return true;
    }
  }
  // The converter's first look at the card is made off this thread, without the lock: the
  // drawing threads wait for the converter meanwhile, not for this thread, and the map shows the
  // card's marks once it has been handled.
  if (exportSide_->cardPresent())
    readTheCard(drive, CardReading::kFirstLook, "OpenVolume", [this](bool read) {
      if (read) EnableReadKDF2Mesh(true);
    });
  return true;
}

void MapSelectManagerImpl::readTheCard(char driveLetter, CardReading reading, const char* where,
                                       std::function<void(bool)> then) {
  struct Read {
    bool made = false;
    std::optional<KDF2MapManagerException> failure;
    std::string unexpected;
  };
  auto read = std::make_shared<Read>();
  exportSide_->readTheCard(
      [this, read, driveLetter, reading] {
        ConverterLoan converter = borrowConverter();
        if (!converter) return;
        read->made = true;
        try {
          if (reading == CardReading::kAgain)
            converter->ReadCardAgain(driveLetter);
          else
            converter->SelectCardelDrive(driveLetter);
        } catch (const KDF2MapManagerException& e) {
          read->failure = e;
        } catch (const std::exception& e) {
          read->unexpected = e.what();
        } catch (...) {
          read->unexpected = "unknown failure";
        }
        // The marks of the sheets the card holds come from this look, with what the reservations
        // are made from. A card whose tiles cannot be read shows none; what failed is told when the
        // user reserves or writes, as before this look.
        try {
          readCardMarks(*converter);
        } catch (...) {
        }
        // Asked here, on the converter lent for the read: the poll that asks needs no lock the
        // drawing may hold.
        cardWaits_ = converter->WaitsForTheCardToStandStill();
        followTheCutWrites(*converter);
      },
      [this, read, where, then = std::move(then)] {
        // Boxes are shown on this thread, once the card was read; that a card's record of an
        // unfinished write cannot be read is told once for the card (the map opened again after
        // its reading finds it again).
        const bool recordUnreadable =
            read->failure && read->failure->code() == KDF2MapManagerException::WriteRecordUnreadable;
        if (read->failure && !(recordUnreadable && exportSide_->errorShown())) showError(*read->failure, where);
        if (!read->unexpected.empty())
          std::fprintf(stderr, "Orlique: the card was not read (%s): %s\n", where, read->unexpected.c_str());
        // A card whose record of an unfinished write cannot be read was read all the same; only its
        // runs are refused.
        if (then) then(read->made && read->unexpected.empty() && (!read->failure || recordUnreadable));
      });
}

bool MapSelectManagerImpl::WaitsForTheCardToStandStill() {
  // A put-right the user said yes to is made at the next look, as one that waits for the card.
  std::lock_guard lock(cutWriteLock_);
  return cardWaits_ || approved_.has_value();
}

void MapSelectManagerImpl::followTheCutWrites(KDF2MapManager& converter) {
  std::optional<KDF2CutWrite> approved;
  {
    std::lock_guard lock(cutWriteLock_);
    approved = std::exchange(approved_, std::nullopt);
  }
  try {
    KDF2CutWrite offer;
    bool offered = converter.GetCutWriteOffered(&offer);
    // The user's word is for what was offered: the same write, put right the same way, taking off
    // the same files. Anything else is offered again, as the card now holds it.
    if (approved && offered && offer.run == approved->run && offer.finished == approved->finished &&
        offer.files == approved->files && offer.vendorRecord == approved->vendorRecord) {
      KDF2CutWrite done;
      if (converter.PutRightCutWrite(approved->run, &done)) {
        later([this, done] { tellPutRight(done); });
        try {
          readCardMarks(converter);
        } catch (...) {
        }
        offered = converter.GetCutWriteOffered(&offer);
      }
    }
    KDF2CutWrite done;
    if (converter.TakePutRightDone(&done)) later([this, done] { tellPutRight(done); });
    cardWaits_ = converter.WaitsForTheCardToStandStill();
    std::lock_guard lock(cutWriteLock_);
    // A card that changed since the offer is offered again once it stands still once more.
    if (cardWaits_ || approved) offeredRun_ = 0;
    if (offered && offeredRun_ != offer.run) {
      offeredRun_ = offer.run;
      later([this, offer] { offerPutRight(offer, false); });
    }
  } catch (const KDF2MapManagerException& e) {
    // Not still when the user's word came: it is offered again once the card stands still.
    if (e.code() == KDF2MapManagerException::CardStillChanging) {
      std::lock_guard lock(cutWriteLock_);
      offeredRun_ = 0;
    }
    later([this, e] { showError(e, "PutRightCutWrite"); });
  }
}

void MapSelectManagerImpl::later(std::function<void()> work) {
  QMetaObject::invokeMethod(&laterOn_, std::move(work), Qt::QueuedConnection);
}

void MapSelectManagerImpl::tellPutRight(const KDF2CutWrite& done) {
  platform::ui::messageBox(mainWindow_, cutWriteDoneText(done), appString(IDS_CUT_WRITE_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
}

void MapSelectManagerImpl::offerPutRight(const KDF2CutWrite& offer, bool refused) {
  // One offer for the card at a time: one that comes while another waits for its answer (a later look
  // found the card changed and standing still again, a copy onto it having gone on) replaces it, and
  // is shown once that one is answered; the answer to the one it replaces is not acted on.
  if (offerUp_) {
    nextOffer_ = PendingOffer{offer, refused};
    return;
  }
  for (std::optional<PendingOffer> showing = PendingOffer{offer, refused}; showing;) {
    // A put-right that would leave the card in part is not offered, only told.
    const unsigned type = showing->offer.canPutRight
                              ? platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION | platform::ui::MB_DEFBUTTON2
                              : platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION;
    offerUp_ = true;
    const int answer = platform::ui::messageBox(mainWindow_, cutWriteOfferText(showing->offer, showing->refused),
                                                appString(IDS_CUT_WRITE_CAPTION), type);
    offerUp_ = false;
    std::optional<PendingOffer> next = std::exchange(nextOffer_, std::nullopt);
    if (!next && answer == platform::ui::IDYES) {
      {
        std::lock_guard lock(cutWriteLock_);
        approved_ = showing->offer;
      }
      // Made at the next look at the card, off this thread, once the card still holds what was offered.
      convoya::lookAtTheCardSoon();
    }
    showing = std::move(next);
  }
}

QString MapSelectManagerImpl::stillChangingText() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cardStillTime_).count();
  return appString(IDS_CARD_STILL_CHANGING).arg(std::max<long long>(seconds, 1));
}

void MapSelectManagerImpl::CloseVolume() {
  // Once out of the shared pointer, no drawing thread or caller reaches the converter any more. It
  // goes, the stream it reads after it, once every caller still in a call on it has returned (a run's
  // start, the question for its size, the start position after a write, a look at the card), and
  // on a thread of its own: such a call, on a card that no longer answers, takes as long as the card
  // likes, and the converter's end joins its worker, which such a card may hold too; this is the
  // window's thread, which never waits for the card. It ends as a cancel does, so that a worker
  // waiting for this thread with a notice is set free.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  KDF2MapManager* converter = std::exchange(converter_, nullptr);
  std::shared_ptr<TerravaObjectByteStream> stream(std::move(stream_));
  if (converter || stream) {
    loans_.retire(
        [converter, stream = std::move(stream), handOver = noticeHandOver_]() mutable {
          if (converter) {
            handOver->cancelStarted();
            try {
              converter->Destroy();
            } catch (const KDF2MapManagerException& e) {
              std::fprintf(stderr, "Orlique: the closed map's converter ended with code %d\n", e.code());
            }
            handOver->cancelEnded();
          }
          stream.reset();
        },
        loansAwaitedHook_);
  }
  // A press of the reserve or erase tool still on its way was for the map that has gone.
  ++closes_;
  presses_.reset();
  mapHandle_ = -1;
  cutPending_ = deletePending_ = false;
  cardMarks_.clear();
}

bool MapSelectManagerImpl::Reopen() {
  const std::int16_t handle = mapHandle_;
  CloseVolume();
  return OpenVolume(handle);
}

bool MapSelectManagerImpl::ResetReservations() {
  const bool reopened = Reopen();
  withView([](SelectionView& view) {
    view.ClearAllMesh();
    view.RefreshMap();
  });
  postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeNothing);
  return reopened;
}

KDF2MapManager* MapSelectManagerImpl::GetKDF2MapManager() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return converter_;
}

bool MapSelectManagerImpl::WithKDF2MapManager(const char*, const std::function<void(KDF2MapManager&)>& call) {
  ConverterLoan converter = borrowConverter();
  if (!converter) return false;
  call(*converter);
  return true;
}

ConverterLoan MapSelectManagerImpl::borrowConverter() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return loans_.lend(converter_);
}

void MapSelectManagerImpl::readCardMarks(KDF2MapManager& converter) {
  readCardTileMarks(converter, cardMarks_);
}

struct MapSelectManagerImpl::Presses {
  struct Press {
    std::vector<SheetCell> cells;
    bool select = true;
    const char* where = "";
    std::uint64_t closes = 0;  // the map's closes as it was made
    std::function<void(Reservation)> done;
    // What became of it, filled in where the card is looked at.
    Reservation made = Reservation::kDropped;
    std::optional<KDF2MapManagerException> failure;
  };
  std::mutex mutex;
  bool taken = false;  // the card work has begun on these: a press made now waits for the next
  std::vector<Press> presses;
};

void MapSelectManagerImpl::reserveSheets(std::vector<SheetCell> cells, bool select, const char* where,
                                         std::function<void(Reservation)> done) {
  Presses::Press press;
  press.cells = std::move(cells);
  press.select = select;
  press.where = where;
  press.closes = closes_;
  press.done = std::move(done);
  if (presses_) {
    std::lock_guard lock(presses_->mutex);
    if (!presses_->taken) return presses_->presses.push_back(std::move(press));
  }
  auto presses = std::make_shared<Presses>();
  presses->presses.push_back(std::move(press));
  presses_ = presses;
  // A brush drawn over the map presses on at every move: the presses made while the card work waits
  // go with it.
  exportSide_->readTheCard(
      [this, presses] {
        {
          std::lock_guard lock(presses->mutex);
          presses->taken = true;
        }
        // The converter with the count of the closes it belongs to, taken together.
        std::unique_lock<std::recursive_mutex> taking(lock_);
        const std::uint64_t closes = closes_;
        ConverterLoan converter = loans_.lend(converter_);
        taking.unlock();
        if (!converter) {
          for (Presses::Press& press : presses->presses)
            if (press.closes == closes) press.made = Reservation::kRefused;
          return;
        }
        // What the reservations are made from, read once for all of them when the converter has not
        // read it: the card's marks come with it.
        std::optional<KDF2MapManagerException> unread;
        if (!converter->CardContentsRead()) {
          try {
            readCardMarks(*converter);
          } catch (const KDF2MapManagerException& e) {
            unread = e;
          } catch (...) {
            // Read or not, the question below decides.
          }
        }
        const bool read = !unread && converter->CardContentsRead();
        for (Presses::Press& press : presses->presses) {
          if (press.closes != closes) continue;  // for a converter that has gone
          press.made = Reservation::kRefused;
          press.failure = unread;
          if (!read) continue;
          std::size_t done = 0;
          const auto reserve = [&](const SheetCell& cell, bool on) {
            if (on)
              converter->SelectMeshByTerravaZuyou(cell.sheet, cell.column, cell.row);
            else
              converter->DeselectMeshByTerravaZuyou(cell.sheet, cell.column, cell.row);
          };
          try {
            for (; done < press.cells.size(); ++done) reserve(press.cells[done], press.select);
            press.made = Reservation::kMade;
          } catch (const KDF2MapManagerException& e) {
            press.failure = e;
          } catch (...) {
          }
          // The converter did not take them all: what it took goes back.
          if (press.made != Reservation::kMade) {
            try {
              for (std::size_t i = 0; i < done; ++i) reserve(press.cells[i], !press.select);
            } catch (...) {
            }
          }
        }
      },
      [this, presses] {
        if (presses_ == presses) presses_.reset();
        std::vector<Presses::Press> made;
        {
          std::lock_guard lock(presses->mutex);
          made = std::move(presses->presses);
        }
        // Each failure is told once, however many presses it refused.
        std::vector<std::int32_t> told;
        for (Presses::Press& press : made) {
          // A reset or close after the press took its marks with it.
          if (press.closes != closes_) press.made = Reservation::kDropped;
          if (press.made == Reservation::kMade) press.select ? SetCutPending() : SetDeletePending();
          if (press.failure && press.made == Reservation::kRefused &&
              std::find(told.begin(), told.end(), press.failure->code()) == told.end()) {
            told.push_back(press.failure->code());
            showError(*press.failure, press.where);
          }
          if (press.done) press.done(press.made);
        }
      });
}

void MapSelectManagerImpl::readTheMarksAfterAWrite() {
  ConverterLoan converter = borrowConverter();
  if (!converter) return;
  try {
    readCardMarks(*converter);
  } catch (...) {
    // A card that cannot be read after the write shows no sheet as held.
  }
  // A write cut off before, put right as the run began, is told.
  KDF2CutWrite done;
  if (converter->TakePutRightDone(&done)) later([this, done] { tellPutRight(done); });
}

void MapSelectManagerImpl::SetTilingExponent(std::uint8_t exponent) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    tilingExponent_ = exponent;
    if (converter_) {
      try {
        converter_->SpecifyTerravaMeshTilingExponent(exponent);
      } catch (const KDF2MapManagerException& e) {
        showError(e, "SpecifyTerravaMeshTilingExponent");
      }
    }
  }
  withView([exponent](SelectionView& view) {
    view.SetKDF2MeshTilingExponent(exponent);
    view.ClearAllMesh();
    view.RefreshMap();
  });
}

void MapSelectManagerImpl::SetCardelDrive(char, bool) {
  // The reservations go with the card before, at once: the converter is made anew, and its first
  // look reads the card in the drive (off this thread) as it opens. What the user reserves from now
  // on is for this card, and is made once that look has read it, never reset by it.
  EnableReadKDF2Mesh(false);
  cardMarks_.clear();
  ResetReservations();
}

// What the user reserved outlives the card's removal: a write cut off by a pull is repeated on the
// same card as soon as it is back (the removed-card message asks for just that). Another card
// resets the reservations through SetCardelDrive.
void MapSelectManagerImpl::OnCardRemoved(char) {
  // Taken out of the drive (not only changed in it): the card seen next is seen for the first time.
  if (!exportSide_->cardPresent()) runNotes_.cardLeft();
  EnableReadKDF2Mesh(false);
  cardMarks_.clear();
  withView([](SelectionView& view) { view.RefreshMap(); });
}

void MapSelectManagerImpl::OnCardInserted(char driveLetter) {
  const auto readIn = [this] {
    EnableReadKDF2Mesh(true);
    withView([](SelectionView& view) { view.RefreshMap(); });
    // What the card holds may have changed while it was out: a size shown is one to calculate again.
    if (HasPendingChanges()) postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
  };
  if (!GetKDF2MapManager()) return readIn();
  readTheCard(driveLetter, CardReading::kAgain, "SelectCardelDrive", [readIn](bool) { readIn(); });
}

int MapSelectManagerImpl::SetSelectMode(int mode) {
  const int previous = selectMode_;
  if (mode < 0 || mode > 3) return previous;
  selectMode_ = mode;
  static constexpr int kViewModes[] = {SelectionView::kReserveMode, SelectionView::kEraseMode,
                                       SelectionView::kScrollMode, SelectionView::kZoomMode};
  withView([mode](SelectionView& view) { view.SetMode(kViewModes[mode]); });
  if (homeDialog_) {
    for (QWidget* child : homeDialog_->findChildren<MapSelectButton*>()) child->update();
  }
  return previous;
}

void MapSelectManagerImpl::SetCutPending() {
  cutPending_ = true;
  postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
}

void MapSelectManagerImpl::SetDeletePending() {
  deletePending_ = true;
  postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
}

int MapSelectManagerImpl::GetMarkedMeshCount() { return view_ ? view_->GetSelectedMeshCount() : 0; }

void MapSelectManagerImpl::SetNotifyWnd(QWidget* notify) {
  std::lock_guard<std::mutex> lock(notifyLock_);
  notify_ = notify;
}

QWidget* MapSelectManagerImpl::GetNotifyWnd() {
  std::lock_guard<std::mutex> lock(notifyLock_);
  return notify_;
}

void MapSelectManagerImpl::postToNotify(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                        platform::ui::LPARAM lParam) {
  std::lock_guard<std::mutex> lock(notifyLock_);
  if (notify_) platform::ui::postMessage(notify_, message, wParam, lParam);
}

void MapSelectManagerImpl::showError(const KDF2MapManagerException& e, const char* where) {
  if (e.code() == KDF2MapManagerException::CardStillChanging) {
    // The card is put right once it stands still, and the runs go on then: no flag keeps them off.
    const QString text = stillChangingText();
    QPointer<QWidget> window = mainWindow_;
    runOnUiThread([window, text] {
      platform::ui::messageBox(window, text, appString(IDS_CARD_WRITE_FAILED_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    });
    return;
  }
  KDF2MapManagerExceptionEx(e).ShowErrorMsg(where, *exportSide_, mainWindow_);
}

void MapSelectManagerImpl::EnableReadKDF2Mesh(bool on) {
  readCardTiles_ = on;
  withView([on](SelectionView& view) { view.EnableReadKDF2Mesh(on); });
}

void MapSelectManagerImpl::GetKDF2MeshesInRect(const MapRectangle& rect, int level,
                                               std::vector<pictora::CardTile>& out) {
  // On a drawing thread, under its window's lock: from memory alone, never from the converter, whose
  // calls may wait for the card.
  if (readCardTiles_) cardMarks_.GetKDF2MeshesInRect(rect, level, out);
}

void MapSelectManagerImpl::withView(std::function<void(SelectionView&)> work) {
  auto run = [this, work = std::move(work)] {
    if (view_) work(*view_);
  };
  // From another thread: a converter's worker, whose reports may still come as the manager goes (a
  // closed map's converter goes on a thread of its own, which the manager's end waits for). What
  // has not been handled by then is dropped with the manager.
  if (onUiThread())
    run();
  else
    later(std::move(run));
}

void MapSelectManagerImpl::endFailedStart(int step) {
  exportSide_->setResult(kExportFailed);
  EnableReadKDF2Mesh(true);
  postToNotify(UM_EXPORT_PROGRESS, static_cast<platform::ui::WPARAM>(step), kExportFailed);
}

template <class Start>
bool MapSelectManagerImpl::startRun(std::atomic<bool>& startFlag, Start start, const char* where) {
  bool started = false;
  const bool write = &startFlag == &writeStarting_;
  {
    std::lock_guard lock(cancelLock_);
    startFlag = true;
  }
  try {
    // Given back before an error is shown: the box waits for the user.
    ConverterLoan converter = borrowConverter();
    if (converter) {
      // Whether the start found a write cut off on a card still changing, whatever it ended with.
      try {
        started = start(*converter);
      } catch (const KDF2MapManagerException& e) {
        cardWaits_ = converter->WaitsForTheCardToStandStill();
        if (e.code() != KDF2MapManagerException::CutWriteNotOwn) throw;
        // Refused for a record that waits for the user's word: told so, and offered again.
        KDF2CutWrite offer;
        try {
          if (converter->GetCutWriteOffered(&offer)) {
            {
              std::lock_guard lock(cutWriteLock_);
              offeredRun_ = offer.run;
            }
            later([this, offer] { offerPutRight(offer, true); });
          }
        } catch (const KDF2MapManagerException&) {
        }
        startFlag = false;
        return false;
      } catch (...) {
        cardWaits_ = converter->WaitsForTheCardToStandStill();
        throw;
      }
      cardWaits_ = converter->WaitsForTheCardToStandStill();
      // A write cut off that the start put right is told.
      KDF2CutWrite done;
      if (converter->TakePutRightDone(&done)) later([this, done] { tellPutRight(done); });
    }
    // A cancel asked for while the start looked at the card stops the run now that there is one.
    bool cancelled = false;
    {
      std::lock_guard lock(cancelLock_);
      startFlag = false;
      cancelled = cancelWanted_;
    }
    if (started && cancelled) {
      if (write)
        converter->CancelCopyAndDeleteMap();
      else
        converter->CancelCalculateSize();
    }
  } catch (const KDF2MapManagerException& e) {
    startFlag = false;
    // A write that finds the card gone before it starts (its tiles cannot be listed) says so as
    // one that loses it on the way does, not with the converter's drive message.
    if (write && e.code() == KDF2MapManagerException::DriveNotFound)
      tellUser(UM_CARD_REMOVED);
    else
      showError(e, where);
  } catch (...) {
  }
  startFlag = false;
  return started;
}

bool MapSelectManagerImpl::CalculateSize(QWidget* notify) {
  SetNotifyWnd(notify);
  if (!HasPendingChanges()) {
    postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeNothing);
    return true;
  }
  postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeCalculating);
  EnableReadKDF2Mesh(false);
  // A cancel comes once the step shows its progress, below.
  wantNoCancel();
  auto done = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
  reportee_->BeginOperation(MapManageProgressReporteeImpl::kSizeRun, done);
  reportee_->ReportProgress(1, 0);
  if (!startRun(
          sizeStarting_, [](KDF2MapManager& c) { return c.StartCalculateSize(); }, "StartCalculateSize")) {
    endFailedStart(kMapSizeStep);
    // Never calculated: shown as such, not as a size of nothing.
    postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
    return false;
  }
  done->wait();

  std::optional<int> kilobytes;
  const auto giveUp = std::chrono::steady_clock::now() + sizeAnswerWait_;
  while (std::chrono::steady_clock::now() < giveUp) {
    std::optional<KDF2MapManagerException> failure;
    {
      ConverterLoan converter = borrowConverter();
      if (!converter) break;
      try {
        kilobytes = converter->GetCalculatedSize();
      } catch (const KDF2MapManagerException& e) {
        if (e.code() != KDF2MapManagerException::SizeCalculationThreadNotCompleted) failure = e;
      }
    }
    if (failure) showError(*failure, "GetCalculatedSize");
    if (kilobytes || failure) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (exportSide_->interrupted()) {
    postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
  } else if (reportee_->endCode() != 0) {
    // The run ended without a size (its failure is told already): none is shown as if it were one.
    postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
    return false;
  } else if (!kilobytes) {
    // No size came: the step failed, and no size is shown as if it were one. Whatever the run
    // still reports is no longer shown.
    reportee_->BeginOperation(0, nullptr);
    endFailedStart(kMapSizeStep);
    postToNotify(UM_EXPORT_SIZE_STATE, 0, kSizeOutOfDate);
    return false;
  } else {
    // A run that only takes tiles off the card frees space: it needs none. Posted as it is, the
    // negative size would never count as a final size, and a write waiting for the sizes would
    // wait for ever. A write that writes tiles leaves the start-position file beside them.
    std::int64_t bytes = std::int64_t{std::max(*kilobytes, 0)} * 1024;
    if (cutPending_) bytes += startPositionRoom(exportSide_->driveLetter());
    postToNotify(UM_EXPORT_SIZE_STATE, 0, static_cast<platform::ui::LPARAM>(bytes));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

bool MapSelectManagerImpl::CopyAndDeleteMap(QWidget* notify) {
  SetNotifyWnd(notify);
  if (!HasPendingChanges()) return false;
  EnableReadKDF2Mesh(false);
  wantNoCancel();
  auto done = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
  reportee_->BeginOperation(MapManageProgressReporteeImpl::kWriteRun, done);
  reportee_->ReportProgress(1, 0);
  // The card the export run this write belongs to holds is gone (taken out while the sizes were
  // calculated): the write does not begin.
  if (platform::runCardLost()) {
    tellUser(UM_CARD_REMOVED);
    endFailedStart(kMapWriteStep);
    return false;
  }
  if (!startRun(
          writeStarting_, [](KDF2MapManager& c) { return c.StartCopyAndDeleteMap(); },
          "StartCopyAndDeleteMap")) {
    endFailedStart(kMapWriteStep);
    return false;
  }
  done->wait();
  if (exportSide_->interrupted() || exportSide_->failed()) return false;
  withView([](SelectionView& view) {
    view.ClearAllMesh();
    view.RefreshMap();
  });
  cutPending_ = deletePending_ = false;
  return true;
}

void MapSelectManagerImpl::tellUser(platform::ui::UINT message) {
  QPointer<QWidget> window = mainWindow_;
  noticeHandOver_->showAndWait(window, [window, message] { platform::ui::sendMessage(window, message); });
}

void MapSelectManagerImpl::wantNoCancel() {
  std::lock_guard lock(cancelLock_);
  cancelWanted_ = false;
}

void MapSelectManagerImpl::tellRunFailure(std::int32_t code, const std::string& file) {
  QPointer<QWidget> window = mainWindow_;
  const bool damaged =
      code == KDF2MapManagerException::CardFileDamaged || code == KDF2MapManagerException::SharedCardFileDamaged;
  QString text = damaged ? KDF2MapManagerExceptionEx::DamagedFileText(file, code) : stillChangingText();
  if (code == KDF2MapManagerException::CutWriteNotOwn) {
    // The run met a record that waits for the user's word: the next look offers it.
    text = appString(IDS_CUT_WRITE_REFUSED);
    std::lock_guard lock(cutWriteLock_);
    offeredRun_ = 0;
    cardWaits_ = true;
  }
  const QString caption = appString(damaged ? IDS_CARD_READ_FAILED_CAPTION : IDS_CARD_WRITE_FAILED_CAPTION);
  noticeHandOver_->showAndWait(window, [window, text, caption] {
    platform::ui::messageBox(window, text, caption, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
  });
}

void MapSelectManagerImpl::cancelRun(std::atomic<bool>& startFlag, bool write) {
  // Asked, never waited for: the run, and its start too, may be in a call that a card which no
  // longer answers holds for as long as it likes, and this is the user-interface thread. A start
  // under way stops its run itself once it has started it.
  {
    std::lock_guard lock(cancelLock_);
    cancelWanted_ = true;
    if (startFlag) return;
  }
  const char* call = write ? "CancelCopyAndDeleteMap" : "CancelCalculateSize";
  std::optional<KDF2MapManagerException> failure;
  if (ConverterLoan converter = borrowConverter()) {
    try {
      if (write)
        converter->CancelCopyAndDeleteMap();
      else
        converter->CancelCalculateSize();
    } catch (const KDF2MapManagerException& e) {
      failure = e;
    }
  }
  if (failure) showError(*failure, call);
}

void MapSelectManagerImpl::CancelCopyAndDeleteMap() { cancelRun(writeStarting_, true); }
void MapSelectManagerImpl::CancelCalculateSize() { cancelRun(sizeStarting_, false); }

bool MapSelectManagerImpl::WriteLMPMapDat() {
  startPositionLost_ = false;
  // On the card the write ran on: the converter's run thread holds it already; a caller without
  // a hold holds the card in the drive now.
  const platform::CardRun onCard(exportSide_->driveLetter());
  MapRectangle tile;
  std::int16_t level = 0;
  bool written = false;
  std::optional<KDF2MapManagerException> failure;
  {
    ConverterLoan converter = borrowConverter();
    if (!converter) return false;
    // A card that has left the drive after the maps reached it takes nothing more. Nothing was
    // lost when the write wrote no tile and the card holds no start-position file: the map left
    // the card, and the file with it.
    if (reportee_->runMode() == MapManageProgressReporteeImpl::kWriteRun && platform::runCardLost()) {
      bool needed = true;
      try {
        if (!converter->GetFirstWrittenKDF2Mesh(nullptr, nullptr)) {
          needed =
              platform::currentFileSystem()
                  ->status(platform::resolveWindowsPath(startPositionDrivePath(exportSide_->driveLetter())))
                  .kind != platform::EntryKind::kMissing;
        }
      } catch (...) {
        // What cannot be looked at may well need the file.
      }
      startPositionLost_ = needed;
      return true;
    }
    try {
      written = converter->GetFirstWrittenKDF2Mesh(&tile, &level);
      // A write that wrote no tile only released sheets, perhaps the one the start lies in.
      if (!written && reportee_->runMode() == MapManageProgressReporteeImpl::kWriteRun) {
        KeepStartPositionOnCard(
            *converter, platform::resolveWindowsPath(startPositionDrivePath(exportSide_->driveLetter())));
      }
    } catch (const KDF2MapManagerException& e) {
      failure = e;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Orlique: the start-position file was not checked: %s\n", e.what());
      startPositionLost_ = true;
      return true;
    }
  }
  if (failure) showError(*failure, "GetFirstWrittenKDF2Mesh");
  if (!written) return true;
  try {
    const std::string drive(1, exportSide_->driveLetter());
    std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
    std::string folder = drive + ":";
    for (const char* part : {"\\PALM", "\\PROGRAMS", "\\LMP2"}) {
      folder += part;
      try {
        fs->createFolder(platform::resolveWindowsPath(folder));
      } catch (const platform::SystemError&) {
        // Writing the file then fails, and nothing is written.
      }
    }
    const std::filesystem::path file = platform::resolveWindowsPath(folder + "\\LMPMAP.dat");
    LMPMapDat start;
    try {
      start.Read(file);
    } catch (const platform::SystemError&) {
      start = LMPMapDat();  // an unreadable file is written anew
    }
    placeStart(start, tile, level);
    if (!start.Write(file)) startPositionLost_ = true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orlique: the start-position file was not written: %s\n", e.what());
    startPositionLost_ = true;
  }
  return true;
}

void MapSelectManagerImpl::DeleteAllMapData(std::function<void(MapDeletion)> done) {
  const char drive = exportSide_->driveLetter();
  const auto finish = [done](MapDeletion how) {
    if (done) done(how);
  };
  // Nothing to look in: a card that holds maps is not said to hold none.
  if (!exportSide_->cardPresent()) {
    exportSide_->showCardNotInserted();
    return finish(MapDeletion::kNoCard);
  }
  // The question names the card in the drive once it has been looked at, off this thread: one the
  // program has read. The deletion acts on that card alone.
  exportSide_->askAboutTheCard([this, drive, finish](std::shared_ptr<void> question) {
    if (!question) return finish(MapDeletion::kNotRun);
    finish(deleteOnTheCardAskedAbout(drive));
  });
}

QString MapSelectManagerImpl::vendorListLeftText(char drive, const CardDeletionDone& deleted,
                                                 const std::string& vendorList) const {
  const QString letter(QChar::fromLatin1(drive));
  const QString folder = QStringLiteral("\\POSITION\\VCTMAP\\") + QString::fromStdString(cardDirectory_);
  QString text = appString(deleted.mapFiles ? IDS_MAPS_DELETED : IDS_NO_MAPS_TO_DELETE).arg(letter, folder);
  if (deleted.startPosition)
    text += appString(IDS_START_POSITION_DELETED).arg(QString::fromStdString(startPositionDrivePath(drive).substr(2)));
  return text + QStringLiteral("\n\n") + appString(IDS_VENDOR_LIST_LEFT).arg(QString::fromStdString(vendorList));
}

MapDeletion MapSelectManagerImpl::deleteOnTheCardAskedAbout(char drive) {
  using namespace platform::ui;
  QString prompt = appString(IDS_DELETE_ALL_MAPS);
  prompt = platform::ui::withDriveLetter(prompt, drive);
  if (messageBox(mainWindow_, prompt.toUpper(), appString(IDS_DELETE_CONFIRM_CAPTION),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return MapDeletion::kDeclined;

  // The worker owns a copy of what it needs: the wait dialog may end before it does.
  auto result = std::make_shared<std::atomic<int>>(-1);
  auto damaged = std::make_shared<std::string>();
  auto deleted = std::make_shared<CardDeletionDone>();
  CardExportSide* exportSide = exportSide_;
  const std::string directory = cardDirectory_;
  const bool ran = exportSide->runModalTask(kDeleteWaitKind, [result, damaged, deleted, exportSide, drive, directory] {
    *result = static_cast<int>(deleteCardMapData(drive, directory, damaged.get(), deleted.get()));
    exportSide->endModalTask();
  });
  if (!ran || *result < 0) return MapDeletion::kNotRun;
  switch (static_cast<CardDeleteResult>(result->load())) {
    case CardDeleteResult::kNothingFound: {
      QString message = appString(IDS_NO_MAP_DATA);
      message = platform::ui::withDriveLetter(message, drive);
      messageBox(mainWindow_, message, appString(IDS_NO_MAP_DATA_CAPTION), MB_OK | MB_ICONEXCLAMATION);
      return MapDeletion::kNothingFound;
    }
    case CardDeleteResult::kWriteProtected:
      sendMessage(mainWindow_, UM_CARD_WRITE_PROTECTED);
      return MapDeletion::kWriteProtected;
    // Not done: the reservations and what the converter knows of the card stay.
    case CardDeleteResult::kNoCard:
      exportSide->showCardNotInserted();
      return MapDeletion::kNoCard;
    case CardDeleteResult::kCardRemoved:
      sendMessage(mainWindow_, UM_CARD_REMOVED, convoya::kRemovedDuringMapDeletion);
      return MapDeletion::kCardRemoved;
    case CardDeleteResult::kFailed:
      sendMessage(mainWindow_, UM_CARD_WRITE_FAILED);
      return MapDeletion::kFailed;
    case CardDeleteResult::kSharedFileDamaged:
      // What went (the map folder, the start-position file), and what mends the vendor list, are told.
      messageBox(mainWindow_, vendorListLeftText(drive, *deleted, *damaged), appString(IDS_CARD_DELETE_FAILED_CAPTION),
                 MB_OK | MB_ICONEXCLAMATION);
      exportSide->setErrorShown(false);
      ResetReservations();
      return MapDeletion::kVendorListLeft;
    case CardDeleteResult::kDeleted:
      break;
  }
  exportSide->setErrorShown(false);
  ResetReservations();
  return MapDeletion::kDeleted;
}

QWidget* MapSelectManagerImpl::ShowHomeDialog(QWidget* parent) {
  if (!homeDialog_) homeDialog_ = new MapSelectHomeDlg(*this, parent);
  homeDialog_->show();
  return homeDialog_;
}

void MapSelectManagerImpl::DestroyHomeDialog() {
  auto* palette = static_cast<MapSelectHomeDlg*>(homeDialog_.data());
  homeDialog_ = nullptr;
  if (!palette) return;
  // The palette goes with its map, maybe from inside a loop that a page of it runs (a message box
  // or a menu of the search window, with the map disc taken out meanwhile): it lets go of its
  // libraries and leaves the frame now, and is freed once every loop has ended.
  palette->retire();
  platform::ui::withdrawAndDeleteWhenLoopsEnd(palette);
}

}  // namespace orlique
