#pragma once
// The search data export's bookkeeping: the open map's disc, the reservations of cities and
// facility categories, the card's search files and their marks, and the panel. The worker does
// the disc and card work; this object runs it, turns its failures into the main window's messages
// and SrchDataExportException, and keeps the pages told.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/export_work.h"
#include "platform/event.h"
#include "platform/ui/messages.h"
#include "search/search_data_export.h"

class DiscIndexSet;
class QWidget;
class TerravaSrchException;

namespace searchexport {

class ExportPanel;

// Messages to the pages, posted.
inline constexpr platform::ui::UINT UM_SRCH_ADDR_CARD = platform::ui::WM_USER + 1;
inline constexpr platform::ui::UINT UM_SRCH_ADDR_ROW = platform::ui::WM_USER + 2;
inline constexpr platform::ui::UINT UM_SRCH_ADDR_DISC = platform::ui::WM_USER + 3;
inline constexpr platform::ui::UINT UM_SRCH_INST_CARD = platform::ui::WM_USER + 4;
inline constexpr platform::ui::UINT UM_SRCH_INST_ROW = platform::ui::WM_USER + 5;
inline constexpr platform::ui::UINT UM_SRCH_INST_DISC = platform::ui::WM_USER + 6;

// The only code of SrchDataExportException.
inline constexpr int kProcessAbort = 1100;

enum DiscEntryState : int { kDiscUsable = 0, kDiscWithoutInfo = 1, kDiscWithoutIndexes = 4 };

struct DiscEntry {
  std::int16_t mapHandle = -1;
  std::string name;  // code page 932
  int state = kDiscWithoutIndexes;
};

enum class SrchKind { kAddress, kFacility };

class SearchDataExportImpl final : public SearchDataExport, public SrchExportOwner {
 public:
  SearchDataExportImpl();
  ~SearchDataExportImpl() override;
  SearchDataExportImpl(const SearchDataExportImpl&) = delete;
  SearchDataExportImpl& operator=(const SearchDataExportImpl&) = delete;

  static SearchDataExportImpl& instance();

  // SearchDataExport.
  bool CreateExportPanel(QWidget* parent) override;
  void DestroyExportPanel() override;
  QWidget* GetExportPanel() override;
  void OpenVolume(std::int16_t mapHandle, std::int16_t infoHandle) override;
  void CloseVolume(std::int16_t mapHandle, std::int16_t infoHandle) override;
  void ResetReservations() override;
  bool HasSrchDataToDelete() override;
  bool DeleteAllSrchData() override;
  // The task of DeleteAllSrchData, on the modal task's thread; it returns once what it removed is
  // on the medium.
  enum DeleteAllResult : int {
    kNothingToDelete = 0,
    kDeletedAll = 1,
    kDeleteWriteProtected = 2,
    kDeleteCardGone = 3,  // pulled out, or unreadable
    kDeleteFailed = 4,    // any other failure to remove or to sync
    kNoCard = 5,          // no card in the drive: nothing was looked at
  };
  static int deleteAllSearchFiles(char drive);

  // convoya::SearchExport.
  bool CalcAddrSrchDataSize(QWidget* notify) override;
  bool CalcInstSrchDataSize(QWidget* notify) override;
  bool ExportAddrSrchData(char drive, QWidget* notify) override;
  bool ExportInstSrchData(char drive, QWidget* notify) override;
  bool DeleteAddrSrchData(char drive, QWidget* notify) override;
  bool DeleteInstSrchData(char drive, QWidget* notify) override;
  void CancelExport() override;
  bool HasAddrSrchDataWork() override;
  bool HasInstSrchDataWork() override;
  bool HasAddrSrchDataToExport() override;
  bool HasInstSrchDataToExport() override;
  bool HasAddrSrchDataToDelete() override;
  bool HasInstSrchDataToDelete() override;
  void SetNotifyWnd(QWidget* notify) override;
  void SetCardDrive(char drive, bool present) override;
  void OnCardRemoved(char drive) override;
  void OnCardInserted(char drive) override;

  // SrchExportOwner.
  AddrSrchFileList& addrReservations() override { return addrReservations_; }
  InstSrchFileList& instReservations() override { return instReservations_; }
  AddrSrchFileList& addrCardFiles() override { return addrCard_; }
  InstSrchFileList& instCardFiles() override { return instCard_; }
  bool IsAddrChanged() override { return addrChanged_; }
  bool IsInstChanged() override { return instChanged_; }
  std::uint32_t GetClusterSize() override { return clusterSize_; }
  char GetDriveLetter() override { return driveLetter_; }
  QObject* GetNotifyWnd() override;
  void PostRowSized(int pane, int row) override;
  DiscIndexSet& GetIndexes() override { return indexes(); }
  std::int16_t GetMapHandle() override;
  void ReportCardFileProblem(const CardFileProblem& problem) override;

  // The pages' operations.
  bool ReserveAddrExport(const std::string& prefecture, const std::string& city);
  // The same, telling why a city was not reserved: it was reserved already, the card has that
  // edition or a later one, or the user would not overwrite a file of another disc; or the card
  // changed or went while that question was open, and the user was told (the command that
  // reserves goes no further: what it would reserve was chosen for the card asked about).
  enum class CityReservation { kMade, kNotMade, kCardChangedMeanwhile };
  CityReservation reserveCity(const std::string& prefecture, const std::string& city);
  bool CancelAddrReservation(const std::string& prefecture, const std::string& city);
  bool MarkAddrCardFile(const std::string& prefecture, const std::string& city, int state);
  // A facility category reserved: a file of the category already on the card is compared with the
  // open disc first, off this thread, and `done` hears whether it was reserved; the disc could not
  // be read for it (kDiscFailed). At once when the card has no file of the category.
  enum class FacilityReservation { kMade, kNotMade, kDiscFailed };
  void ReserveInstExport(const std::string& facilityName, const std::string& category,
                         std::function<void(FacilityReservation)> done);
  bool CancelInstReservation(const std::string& facilityName, const std::string& category);
  bool MarkInstCardDelete(const std::string& facilityName, const std::string& category);
  bool MarkInstCardReplace(const std::string& facilityName, const std::string& category);
  void SetAddrChanged(bool changed) { addrChanged_ = changed; }
  void SetInstChanged(bool changed) { instChanged_ = changed; }
  // pane 1 address, 2 facility; value a size or a convoya::SizeState.
  void PostSizeState(int pane, long long value);
  const std::vector<DiscEntry>& GetDiscEntries() const { return discEntries_; }
  bool IsCardPresent() const { return cardPresent_; }
  const std::string& GetDiscDate() const { return discDate_; }
  const std::string& GetDiscTitle() const { return discTitle_; }
  void SetAddrPage(QWidget* page) { addrPage_ = page; }
  void SetInstPage(QWidget* page) { instPage_ = page; }
  QWidget* addrPage() const { return addrPage_; }
  QWidget* instPage() const { return instPage_; }
  // The prefecture and facility name last chosen on the pages, kept for the library's life.
  std::string& rememberedPrefecture() { return rememberedPrefecture_; }
  std::string& rememberedFacility() { return rememberedFacility_; }
  void LoadSelection();
  void SaveSelection();

  // The open disc's search indexes (the search engine's set unless a test gives another).
  DiscIndexSet& indexes();
  void setIndexes(DiscIndexSet* set) { indexes_ = set; }
  // The worker; the card-file worker unless a test gives another (null: no card work).
  void setWorker(std::unique_ptr<SrchExportWork> worker);
  SrchExportWork* GetWorker() { return worker_.get(); }
  // Forgets everything but the worker, for tests.
  void resetForTests();

  // What the card in the drive holds for the search data, read where the card is looked at: the
  // cluster size, the card lists (nothing: no card, or it could not be read) and, for each
  // facility reservation, whether its category's first file on the card may be merged over.
  struct CardReading {
    struct Merge {
      std::string path;
      std::string facilityName;
      std::string category;
      bool outdated = false;
    };
    std::optional<std::uint32_t> clusterSize;
    std::optional<AddrSrchFileList> addr;
    std::optional<InstSrchFileList> inst;
    std::vector<Merge> merges;
    bool mayMerge(const InstSrchFileInfo& card) const;
  };
  // Reads the card off this thread, and calls `then` with what it holds on this thread once read.
  void readTheCard(bool checkMerges, std::function<void(const CardReading&)> then);

  // The card lists read again: from `reading` when given, else read here.
  void ReloadAddrCardList(const CardReading* reading = nullptr);
  void ReloadInstCardList(const CardReading* reading = nullptr);

  // The pages read a kind's lists only through this, on the user-interface thread: `read` runs
  // unless a step on another thread is changing those lists (or, without `whileSizing`, sizing
  // them), and a read put off so is made good by a refresh posted to the page when the step ends.
  // False when put off.
  bool readLists(SrchKind kind, bool whileSizing, const std::function<void()>& read);

 private:
  enum class ListUse { kFree, kSizing, kChanging };
  void AddDiscEntry(std::int16_t mapHandle, std::int16_t infoHandle);
  void RemoveDiscEntry(std::int16_t mapHandle);
  void ClearAddrReservations();
  void ClearInstReservations();
  // Deletions of a kind are pending exactly while one of its card files is marked to go, or,
  // while the card cannot be read, a mark is kept for it.
  void recountDeletions(SrchKind kind);
  // The user's deletion marks of a kind are done with: a delete ran, or the card is another.
  void forgetDeletionMarks(SrchKind kind);
  // After a card list was read: the card files that the reservations replace or merge, marked.
  void markReplacedFiles();
  // The checks a reservation makes of a file of its city or category already on the card. A file
  // of another disc is asked about, and the card may be seen changed, taken out or read again
  // while the question is open: the card lists are then read anew, and a caller goes on from what
  // it copied of them.
  enum class Replace { kYes, kNo, kCardChangedMeanwhile };
  Replace mayReplace(const AddrSrchFileInfo& card);
  void markMergedFiles();
  void RefreshAfterError(SrchKind kind);
  void RefreshAfterExport(SrchKind kind);
  void RefreshAfterDelete(SrchKind kind);
  void postToPage(SrchKind kind, platform::ui::UINT message, platform::ui::LPARAM lParam = 0);
  void postPendingSizes();
  void resetReservations(const CardReading& reading);
  // A card put back, read again: each reservation meets its files as it did when it was made.
  void cardReadAgain(const CardReading& reading);
  // The deletion of all search data once its question's look has found the card asked about.
  void deleteAllOnTheCardAskedAbout(char drive);
  // Asks the running step to stop; with `await`, waits until it has (the map closing, whose disc
  // the step may read).
  void cancelTheStep(bool await);
  // The end of a step that a cancel asked to stop: the run is interrupted, unless the step failed
  // before the request reached it.
  void cancelledStepEnded(bool failed);
  // A worker run: beginRun sets the worker's state; endRun, on every way out and as the step's
  // last touch of the lists, settles the step's end when nothing did before, clears the state and
  // tells a cancel that the step has ended, so that a close that waits there finds the lists let
  // go.
  void beginRun(int state);
  void endRun();
  // How a step ended, as the export run it belongs to is told.
  enum class StepEnd { kRunning, kDone, kInterrupted, kFailed };
  // Settles the running step's end, once: a step that a cancel reached (seen at a checkpoint, or
  // still waiting to be) is interrupted, whatever it met after; any other is `failed` or done. An
  // interruption is the export run's result from here on, before the step lets go of a cancel
  // that waits for it or throws: the run ends at this step without telling it as failed.
  StepEnd settleStep(bool failed);
  // Around a step's work on a kind's lists (and the card list's reading again after it).
  void beginListUse(SrchKind kind, ListUse use);
  void endListUse(SrchKind kind);
  [[noreturn]] void failRun(SrchKind kind, const TerravaSrchException& error);
  bool runSize(SrchKind kind, QWidget* notify);
  bool runWork(SrchKind kind, int state, char drive, QWidget* notify, void (SrchExportWork::*work)());
  // The program's main window, which shows the runs' boxes.
  QWidget* mainFrame() const;

  std::unique_ptr<SrchExportWork> worker_;
  QPointer<ExportPanel> panel_;
  // Read by the worker threads too.
  std::atomic<QWidget*> addrPage_{nullptr};
  std::atomic<QWidget*> instPage_{nullptr};
  AddrSrchFileList addrReservations_;
  InstSrchFileList instReservations_;
  AddrSrchFileList addrCard_;
  InstSrchFileList instCard_;
  // Whether each card list is a reading of the card (not emptied for a card that is out or
  // cannot be read), and the deletion marks kept from its last reading while it is not: the same
  // card back has its files marked again.
  bool addrCardRead_ = false;
  bool instCardRead_ = false;
  AddrSrchFileList addrMarksKept_;
  InstSrchFileList instMarksKept_;
  std::vector<DiscEntry> discEntries_;
  std::string discDate_;
  std::string discTitle_;
  std::atomic<bool> addrChanged_{false};
  std::atomic<bool> instChanged_{false};
  std::atomic<QObject*> notify_{nullptr};
  std::atomic<char> driveLetter_{'S'};
  std::atomic<bool> addrDeletePending_{false};
  std::atomic<bool> instDeletePending_{false};
  std::atomic<bool> cardPresent_{false};
  std::atomic<std::uint32_t> clusterSize_{16384};
  std::string rememberedPrefecture_;
  std::string rememberedFacility_;
  DiscIndexSet* indexes_ = nullptr;
  // Card file problems waiting for their message box; shared with the posted call, which may run
  // after this object is gone.
  struct ProblemQueue {
    std::mutex mutex;
    std::vector<CardFileProblem> problems;
    // While the card is read with this thread waiting for it: the box is posted once it was read.
    bool held = false;
  };
  void postProblems();
  std::shared_ptr<ProblemQueue> problems_ = std::make_shared<ProblemQueue>();

  // The cancel hand-shake: a member event, so that a worker that sets it late never touches an
  // event that is gone.
  std::mutex runMutex_;
  bool running_ = false;
  bool cancelWaiting_ = false;
  // A cancel was asked of the running step, and its end is to tell the run it was interrupted.
  bool cancelAsked_ = false;
  // The end of the running step, or of the last one.
  StepEnd stepEnd_ = StepEnd::kDone;
  platform::Event cancelAck_{platform::Event::Reset::Manual};

  // What the steps are doing with each kind's lists (address, facility), and whether a page's
  // read was put off meanwhile.
  std::mutex listsMutex_;
  ListUse listUse_[2] = {ListUse::kFree, ListUse::kFree};
  bool readPutOff_[2] = {false, false};
};

std::uint32_t roundUpToCluster(std::uint32_t size, std::uint32_t cluster);

}  // namespace searchexport
