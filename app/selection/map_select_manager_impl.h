#pragma once
// The selection manager behind MapSelectManager::GetSoleInstance().

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card_export_side.h"
#include "card_map_deletion.h"
#include "converter_loans.h"
#include "convoya/map_export.h"
#include "map_select_manager.h"
#include "notice_hand_over.h"
#include "pictora/card_tiles.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/messages.h"
#include "progress_reportee.h"
#include "run_notes.h"

class TerravaObjectByteStream;

namespace orlique {

class KDF2MapManagerExceptionEx;

// How a delete of all map data on the card ended.
enum class MapDeletion {
  kDeclined,        // the user said no
  kDeleted,         // the map data are gone
  kNothingFound,    // the card held no map data
  kWriteProtected,  // the card refused the delete
  kCardRemoved,     // the card went, or another took its place, before the delete was done
  kNoCard,          // no card in the drive: nothing was looked at
  kFailed,          // the delete stopped on another error
  kNotRun,          // nothing was deleted: no card, or another card than the one read or asked about
  kVendorListLeft,  // the map folder went, but its vendor list, cut short, cannot be mended here
};

// Also the export manager's map side: installed with convoya::setMapExport.
class MapSelectManagerImpl final : public MapSelectManager,
                                   public convoya::MapExport,
                                   private pictora::CardTileSource {
 public:
  MapSelectManagerImpl();
  ~MapSelectManagerImpl();

  // The export manager's side (null: none; the caller keeps it alive) and the window that
  // message boxes and the card notices go to.
  void SetExportSide(CardExportSide* exportSide);
  CardExportSide& exportSide() { return *exportSide_; }
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }
  QWidget* mainWindow() const { return mainWindow_; }
  // The card tiles the drawing reads while reading is on: those the last look at the card found,
  // never asked of the card from a drawing thread.
  pictora::CardTileSource* cardTileSource() { return this; }

  bool OpenVolume(std::int16_t mapHandle) override;
  void CloseVolume() override;
  bool ResetReservations() override;
  bool CopyAndDeleteMap(QWidget* notify) override;
  void CancelCopyAndDeleteMap() override;
  bool CalculateSize(QWidget* notify) override;
  void CancelCalculateSize() override;
  int SetSelectMode(int mode) override;
  int GetSelectMode() override { return selectMode_; }
  // The converter, for use on the user-interface thread, where the map closes; other threads
  // borrow it.
  KDF2MapManager* GetKDF2MapManager() override;
  bool WithKDF2MapManager(const char* where, const std::function<void(KDF2MapManager&)>& call) override;
  std::uint8_t GetTilingExponent() override { return tilingExponent_; }
  void SetTilingExponent(std::uint8_t exponent) override;
  void SetCardelDrive(char driveLetter, bool cardPresent) override;
  void OnCardRemoved(char driveLetter) override;
  void OnCardInserted(char driveLetter) override;
  bool HasPendingChanges() override { return cutPending_ || deletePending_; }
  bool IsMapExportPending() override { return HasPendingChanges(); }
  void SetCutPending() override;
  void SetDeletePending() override;
  int GetMarkedMeshCount() override;
  void SetMapView(SelectionView* view) override { view_ = view; }
  QWidget* GetHomeDialog() override { return homeDialog_; }
  SelectionView* GetMapView() override { return view_; }
  void DeleteAllMapData() override { DeleteAllMapData(nullptr); }
  void SetNotifyWnd(QWidget* notify) override;
  void SignalProgressDone() override { reportee_->SignalDone(); }
  void EnableReadKDF2Mesh(bool on) override;
  void ShowErrorMsg(const KDF2MapManagerException& error, const char* where) override {
    showError(error, where);
  }
  bool WaitsForTheCardToStandStill() override;

  bool Reopen();
  // The converter's reading of the card in `driveLetter`: its first look at the card (and the
  // start-position file put right), or the card read again once back. Made off this thread, where
  // the card is looked at; a failure is shown here after, and `then` told whether the card was
  // read (false: a failure, or no converter any more).
  enum class CardReading { kFirstLook, kAgain };
  void readTheCard(char driveLetter, CardReading reading, const char* where, std::function<void(bool)> then);
  // One sheet's cell the user marked on the map, as the converter reserves it.
  struct SheetCell {
    std::int16_t sheet = 0;
    std::uint8_t column = 0, row = 0;
  };
  enum class Reservation {
    kMade,     // the converter has them
    kRefused,  // the card could not be read (told as the converter's error), or the converter
               // refused them: none of them is reserved
    kDropped,  // the map closed, or its reservations were reset, after the press: nothing is left
               // of it to undo
  };
  // The sheets the user marked with the reserve tool (`select`) or the erase tool are reserved or
  // given back where the card is looked at, never on this thread: the converter reserves from what
  // it read of the card, reading it there first when it has not, and a look at the card holds the
  // converter across its calls to the card. Made in the order pressed, after every look and card
  // work asked for before (the start's first read among them, so that a press made while the card
  // is still read is made once it has been), and told to `done` on this thread, which marks
  // the export bar's size out of date when they were made.
  void reserveSheets(std::vector<SheetCell> cells, bool select, const char* where,
                     std::function<void(Reservation)> done);
  // Whether a press waits to be made.
  bool reservingSheets() const { return presses_ != nullptr; }
  // After a write, on the run's thread with the card it holds: the card's tiles are read again for
  // the map's marks, before the run's end is told and the user can act again.
  void readTheMarksAfterAWrite();
  // The palette on `parent`, made on first use and shown.
  QWidget* ShowHomeDialog(QWidget* parent);
  void DestroyHomeDialog();
  QWidget* GetNotifyWnd();
  std::string GetKDF2DirName() const { return cardDirectory_; }
  // After a write: the start-position file of the first written tile. False only without a
  // converter.
  bool WriteLMPMapDat();
  // Whether the last WriteLMPMapDat left the card without the start position it should hold
  // (the file could not be written, or not kept in a tile the card holds); asking clears it.
  bool takeStartPositionLost() { return startPositionLost_.exchange(false); }
  // The delete-all command: the card looked at off this thread first, then the question and the
  // deletion; `done` (may be empty) hears how it ended.
  void DeleteAllMapData(std::function<void(MapDeletion)> done);

  bool readingCardTiles() const { return readCardTiles_; }
  std::int16_t mapHandle() const { return mapHandle_; }
  // Posts a message to the notify window when there is one.
  void postToNotify(platform::ui::UINT message, platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);
  // A caught converter exception: the message the user must see, else the log.
  void showError(const KDF2MapManagerException& e, const char* where);
  // From the converter's worker: the card notice `message` to the main window, waited for unless
  // closing the map waits for that worker.
  void tellUser(platform::ui::UINT message);
  // From the converter's worker, as tellUser tells: a run that ended for a card file it found
  // damaged (`file`), for a card still changing under a write cut off there, or for the record of
  // a write cut off that waits for the user's word (offered again).
  void tellRunFailure(std::int32_t code, const std::string& file = {});
  // The program's notes of its card writes (which records it puts right without asking).
  RunNotes& runNotes() { return runNotes_; }
  // How long a size run asks the converter for its size after the run's end.
  void SetSizeAnswerWait(std::chrono::milliseconds wait) { sizeAnswerWait_ = wait; }
  // How long a card holding the record of a write cut off must stand still before the converter of
  // the next map opened puts it right (KDF2MapManager::SetCardStillTime).
  void SetCardStillTime(std::chrono::milliseconds still) { cardStillTime_ = still; }
  // How the converter of an opened map is made (null: KDF2MapManager::Create). For tests that
  // put a converter of their own around the real one.
  void SetConverterFactory(std::function<KDF2MapManager*(TerravaObjectByteStream*)> make) {
    makeConverter_ = std::move(make);
  }
  // Runs on the thread where a closed map's converter goes, when that finds the converter still
  // lent and is about to wait for it (null: nothing). For tests that hold a caller inside its call.
  void SetLoansAwaitedHook(std::function<void()> hook) { loansAwaitedHook_ = std::move(hook); }
  // Whether the converter of a map closed has not gone yet (its callers still in their calls).
  bool closedConverterGoing() const { return loans_.retiring(); }
  // At the program's end, once its last map has closed: the converters of the closed maps go,
  // waited for a few seconds at the most; one a card that no longer answers holds is left behind.
  void letTheClosedConvertersGo() { loans_.endRetired(platform::kStuckAfter); }

 private:
  // pictora::CardTileSource, on a drawing thread.
  void GetKDF2MeshesInRect(const MapRectangle& rect, int level, std::vector<pictora::CardTile>& out) override;

  // Runs on the view, on the user-interface thread (queued there from other threads); skipped
  // when the view is gone by then.
  void withView(std::function<void(SelectionView&)> work);
  // A run that failed to start or to give its size: its step ends as failed, so the progress
  // dialog closes.
  void endFailedStart(int step);
  template <class Start>
  bool startRun(std::atomic<bool>& startFlag, Start start, const char* where);
  // The question and the deletion, on the card the question's look found.
  MapDeletion deleteOnTheCardAskedAbout(char drive);
  // The box of a deletion that left the vendor list `vendorList` cut short (another map's record in
  // the part cut off): what it deleted on drive `drive`, and what mends the list.
  QString vendorListLeftText(char drive, const CardDeletionDone& deleted, const std::string& vendorList) const;
  // Asks the run to stop, without waiting for it.
  void cancelRun(std::atomic<bool>& startFlag, bool write);
  // A run begins: no cancel asked for a run before it stops it.
  void wantNoCancel();
  // The converter for one call outside the lock; closing the map waits for it.
  ConverterLoan borrowConverter();
  // The card's tiles through `converter` for the marks, on the thread that looks at the card; what
  // the converter throws passes on, the marks cleared.
  void readCardMarks(KDF2MapManager& converter);
  // After a look at the card through `converter`, on the thread that looks: a put-right the look
  // made without asking is told, and a record of a write cut off that waits for the user's word is
  // offered (once while the card stays as it is). A put-right the user said yes to is made first,
  // when the card still holds what was offered.
  void followTheCutWrites(KDF2MapManager& converter);
  // On the user-interface thread, later: the box after a put-right, and the question before one.
  void tellPutRight(const KDF2CutWrite& done);
  void offerPutRight(const KDF2CutWrite& offer, bool refused);
  // The text that a run waits for the card to stand still.
  QString stillChangingText() const;
  // Runs `work` on the user-interface thread once it gets to it, from any thread; dropped with this
  // manager.
  void later(std::function<void()> work);

  std::recursive_mutex lock_;
  KDF2MapManager* converter_ = nullptr;
  ConverterLoans loans_;
  std::unique_ptr<MapManageProgressReporteeImpl> reportee_;
  std::int16_t mapHandle_ = -1;
  std::unique_ptr<TerravaObjectByteStream> stream_;
  QPointer<QWidget> homeDialog_;
  int selectMode_ = 2;
  std::mutex notifyLock_;
  QPointer<QWidget> notify_;
  std::uint8_t tilingExponent_ = 0;
  std::atomic<bool> cutPending_{false};
  std::atomic<bool> deletePending_{false};
  SelectionView* view_ = nullptr;
  const std::string cardDirectory_ = "QRVKDF2";
  // A run's start is under way (under `cancelLock_` where a cancel meets it); a cancel was asked for
  // the run under way.
  std::mutex cancelLock_;
  std::atomic<bool> sizeStarting_{false};
  std::atomic<bool> writeStarting_{false};
  bool cancelWanted_ = false;
  std::shared_ptr<NoticeHandOver> noticeHandOver_ = std::make_shared<NoticeHandOver>();
  std::atomic<bool> readCardTiles_{true};
  // The card's tiles as the last look found them: all a drawing thread gets of the card.
  pictora::CardTileMarks cardMarks_;
  std::atomic<bool> startPositionLost_{false};
  // The converter's last look at the card (a read of it, or a run's start) found a write cut off
  // there that waits until the card stands still.
  std::atomic<bool> cardWaits_{false};
  RunNotes runNotes_;
  QObject laterOn_;  // lives on the user-interface thread, with this manager
  // The record of a write cut off last offered (0: none, or the card changed since), and the one the
  // user said to put right, as it was offered, which the next look at the card puts right.
  std::mutex cutWriteLock_;
  std::uint64_t offeredRun_ = 0;
  std::optional<KDF2CutWrite> approved_;
  // An offer's box is up, waiting for its answer; the offer that came meanwhile, shown next.
  struct PendingOffer {
    KDF2CutWrite offer;
    bool refused = false;
  };
  bool offerUp_ = false;
  std::optional<PendingOffer> nextOffer_;
  // The converter answers "not yet complete" until its worker has ended; that follows its final
  // report closely, so a minute is far more than it ever needs.
  std::chrono::milliseconds sizeAnswerWait_{60'000};
  // Longer than a copy onto the card pauses between two files (a question whether to replace a
  // file, a slow source): 30 s, twice the longest pause a copy made in our trials.
  std::chrono::milliseconds cardStillTime_{30'000};
  NoCardExport noExport_;
  CardExportSide* exportSide_ = &noExport_;
  QPointer<QWidget> mainWindow_;
  std::function<KDF2MapManager*(TerravaObjectByteStream*)> makeConverter_;
  std::function<void()> loansAwaitedHook_;
  // The presses of the reserve and erase tools on their way to the converter: those not yet taken
  // by the card work that makes them, which every press made meanwhile joins.
  struct Presses;
  std::shared_ptr<Presses> presses_;
  // Counts the maps closed, and the resets of the reservations: a press made before is dropped.
  std::atomic<std::uint64_t> closes_{0};
};

}  // namespace orlique
