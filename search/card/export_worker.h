#pragma once
// The worker behind the search data export: sizes the reserved address and facility search data,
// extracts it from the disc and writes it to the card, deletes card files marked for deletion,
// reports progress and stops at checkpoints when a cancel is requested. Its operations run on the
// export manager's worker threads; RequestCancel comes from the user-interface thread.
//
// The worker reaches the manager only through SrchDataExportOwner, whose operations post and
// never wait for the user-interface thread, so a cancel that waits for the worker cannot wait for
// ever. Every run acknowledges a pending cancel when it ends, whichever way it ends.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card/card_search_file.h"
#include "card/card_search_info.h"
#include "disc/disc_index.h"
#include "platform/event.h"

namespace cardsearch {
class CardChanges;
}
namespace platform {
class ReplacingFileBatch;
}

// What the worker reads and changes of the search data export manager. The lists are touched only
// by the worker while one of its runs is going.
class SrchDataExportOwner {
 public:
  virtual ~SrchDataExportOwner() = default;

  virtual std::vector<AddrSrchFileInfo>& addressReservations() = 0;
  virtual std::vector<InstSrchFileInfo>& facilityReservations() = 0;
  virtual std::vector<AddrSrchFileInfo>& addressCardFiles() = 0;
  virtual std::vector<InstSrchFileInfo>& facilityCardFiles() = 0;
  virtual bool addressChanged() const = 0;
  virtual bool facilityChanged() const = 0;
  virtual std::uint32_t clusterSize() const = 0;
  virtual char cardDrive() const = 0;

  // The open disc: its indexes and the map handle the label is read through.
  virtual DiscIndexSet& discIndexes() = 0;
  virtual short mapHandle() const = 0;
  // The handheld's category code of a disc facility kind (the converter's); throws when the
  // converter cannot say, after having its message shown (posted, never waited for).
  virtual std::uint16_t categoryCode(std::uint8_t kind) = 0;

  // Posts UM_EXPORT_PROGRESS (step, value) to the notify window when there is one.
  virtual void postProgress(int step, int value) = 0;
  // Posts the row notice of the address or facility page: the size of reservation `row` is known.
  virtual void postAddressRowSized(int row) = 0;
  virtual void postFacilityRowSized(int row) = 0;
  // A card file that could not be used (damaged, unreadable), for the user to hear of.
  virtual void reportCardFileProblem(const CardFileProblem& problem) = 0;
};

class SrchDataExportWorker {
 public:
  enum State : int {
    kIdle = 0,
    kAddressSize = 1,
    kFacilitySize = 2,
    kAddressExport = 3,
    kFacilityExport = 4,
    kCancelRequested = 5,
    kConverterFailed = 6,
  };

  SrchDataExportWorker() = default;
  SrchDataExportWorker(const SrchDataExportWorker&) = delete;
  SrchDataExportWorker& operator=(const SrchDataExportWorker&) = delete;
  virtual ~SrchDataExportWorker() = default;

  virtual void SetPart(int index, int count);
  // Posts the step's value (see the export progress protocol) unless the same step posted that
  // value last. May be called from the user-interface thread too (a cancel's 101).
  virtual void ReportProgress(int step, unsigned value, unsigned total);
  virtual void SetOwner(SrchDataExportOwner* owner) { owner_ = owner; }

  // False when cancelled or without an owner.
  virtual bool CalcAddrSize(std::uint32_t& size);
  virtual bool CalcInstSize(std::uint32_t& size);
  // Throw TerravaSrchException on failure or cancel. Each reads and changes only the card it
  // began on, through its hold (the calling thread's run's when it holds the card the drive
  // leads to, else its own, platform::CardRun): another card put in its place is never touched,
  // and when the card itself is gone the run fails with 1022 at its next step or sync.
  virtual void ExportAddrSrchData();
  virtual void ExportInstSrchData();
  virtual void DeleteAddrSrchData();
  virtual void DeleteInstSrchData();

  // The cluster-rounded room taken by what cut-off writes left in the kind's folders; the kind's
  // export and delete sweep it first.
  virtual std::uint64_t LeftoverSize(bool facility);

  // The card file operations on the owner's card drive.
  virtual std::vector<AddrSrchFileInfo> ListAddrSrchFiles();
  virtual std::vector<InstSrchFileInfo> ListInstSrchFiles();
  virtual bool IsInstSrchFileOutdated(const std::string& path, const std::string& facilityName,
                                      const std::string& category);
  virtual std::string GetAddrWriteOutFilePath(const std::string& prefecture);
  virtual std::string GetInstWriteOutFilePath(const std::string& facilityName);

  // Called on the user-interface thread: state := 5, and `acknowledge` is set as soon as the
  // worker has seen the request (at once when no run is going).
  virtual void RequestCancel(platform::Event* acknowledge);
  virtual int GetState() const { return state_; }
  virtual void SetState(int state) { state_ = state; }
  virtual platform::Event* GetCancelEvent() const;
  virtual void ClearState() { state_ = kIdle; }

 private:
  class RunGuard;
  // Sets the cancel event once (a cancel is acknowledged once).
  void acknowledgeCancel();
  bool cancelRequested() const { return state_ == kCancelRequested; }
  template <class Info, class Build>
  bool calcSize(std::vector<Info>& reservations, int step, bool facility, std::uint32_t& size, Build build);
  template <class Info, class Build>
  void exportReservations(std::vector<Info>& reservations, bool changed, int step, const char* where,
                          bool facility, cardsearch::CardChanges& changes, Build build);
  template <class Info, class Reservation>
  void deleteMarked(const std::vector<Info>& cardFiles, const std::vector<Reservation>& reservations,
                    int step, const char* where, cardsearch::CardChanges& changes);
  // Puts the run's changes on the medium before it reports its end, with the files waiting in
  // `batch` put in place; a sync that fails fails the step (posts 102, throws 1019, 1022 or 1021
  // with `where`).
  void syncChanges(cardsearch::CardChanges& changes, int step, const char* where,
                   platform::ReplacingFileBatch* batch = nullptr);
  // A step begins only on the card the run holds: when that card is gone, the step fails with
  // 1022 (posts 102) before it changes anything.
  void requireCard(int step, const char* where);
  std::filesystem::path cardRoot() const;
  AddrSrchFile buildAddressFile(const AddrSrchFileInfo& reservation, int step);
  InstSrchFile buildFacilityFile(const InstSrchFileInfo& reservation, int step);
  void reportProblems(const std::vector<CardFileProblem>& problems);
  void sweepLeftovers(bool facility, cardsearch::CardChanges& changes);

  SrchDataExportOwner* owner_ = nullptr;
  std::atomic<int> partIndex_{0};
  std::atomic<int> partCount_{0};
  std::atomic<int> state_{kIdle};
  mutable std::mutex cancelMutex_;
  platform::Event* cancelEvent_ = nullptr;
  bool running_ = false;
  std::mutex progressMutex_;
  int lastStep_ = -1;
  int lastPosted_ = 0;
};
