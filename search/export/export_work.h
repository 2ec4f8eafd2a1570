#pragma once
// The split between the search-data bookkeeping (SearchDataExportImpl: reservations, card lists,
// the panel) and the worker that reads the disc and the card files. The worker is given the
// bookkeeping as a SrchExportOwner; the bookkeeping drives the worker through SrchExportWork.

#include <cstdint>
#include <string>
#include <vector>

#include "card/card_search_info.h"
#include "card/card_search_reader.h"

// States of a reservation, beside the card files' states.
enum SrchReservationState : int {
  kReservationReplaces = 1,  // an address reservation that replaces a card file
  kNewReservation = 4,
  kReservationMerges = 5,  // a facility reservation that takes over an older card file's data
};
inline constexpr int kOnCard = kSrchFileOnCard;
inline constexpr int kCardToBeReplaced = kSrchFileReplacedByExport;
inline constexpr int kCardToBeDeleted = kSrchFileToDelete;
inline constexpr int kCardToBeMerged = kSrchFileMergedByExport;

using AddrSrchFileList = std::vector<AddrSrchFileInfo>;
using InstSrchFileList = std::vector<InstSrchFileInfo>;

class DiscIndexSet;
class QObject;
namespace platform {
class Event;
}

// The worker's states.
enum SrchWorkerState : int {
  kWorkerIdle = 0,
  kWorkerAddrSize = 1,
  kWorkerInstSize = 2,
  kWorkerAddrWrite = 3,  // address export or delete
  kWorkerInstWrite = 4,  // facility export or delete
  kWorkerCancelRequested = 5,
  kWorkerConverterFailed = 6,
};

// What the worker reads and changes of the bookkeeping. The lists are changed only by the thread
// of the running step while the card export manager's progress dialog is up.
class SrchExportOwner {
 public:
  virtual ~SrchExportOwner() = default;
  virtual AddrSrchFileList& addrReservations() = 0;
  virtual InstSrchFileList& instReservations() = 0;
  virtual AddrSrchFileList& addrCardFiles() = 0;
  virtual InstSrchFileList& instCardFiles() = 0;
  virtual bool IsAddrChanged() = 0;
  virtual bool IsInstChanged() = 0;
  virtual std::uint32_t GetClusterSize() = 0;
  virtual char GetDriveLetter() = 0;
  // The export panel that takes UM_EXPORT_SIZE_STATE and UM_EXPORT_PROGRESS; may be null.
  virtual QObject* GetNotifyWnd() = 0;
  // Tells page `pane` (0 address, 1 facility) that reservation `row` has its size now.
  virtual void PostRowSized(int pane, int row) = 0;
  // The open disc: its search indexes and its map handle (-1 while none is open).
  virtual DiscIndexSet& GetIndexes() = 0;
  virtual std::int16_t GetMapHandle() = 0;
  // A card file that was skipped as unusable; the user is told, posted, never waited for.
  virtual void ReportCardFileProblem(const CardFileProblem& problem) = 0;
};

// The worker. The size, export and delete operations run on the card export manager's threads;
// RequestCancel comes from the user-interface thread. Exports and deletes throw
// TerravaSrchException on failure or cancel. A cancel request is acknowledged by setting the
// given event; the bookkeeping also sets it when a step returns, so a request that comes after
// the step's last checkpoint never waits.
class SrchExportWork {
 public:
  virtual ~SrchExportWork() = default;
  virtual void SetOwner(SrchExportOwner* owner) = 0;
  virtual void ReportProgress(int step, unsigned value, unsigned total) = 0;
  virtual bool CalcAddrSize(std::uint32_t& size) = 0;
  virtual bool CalcInstSize(std::uint32_t& size) = 0;
  virtual void ExportAddrSrchData() = 0;
  virtual void ExportInstSrchData() = 0;
  virtual void DeleteAddrSrchData() = 0;
  virtual void DeleteInstSrchData() = 0;
  // The room that what cut-off writes left in the kind's folders takes; its export and delete
  // sweep it.
  virtual std::uint64_t LeftoverSize(bool facility) = 0;
  // Replace `out` with the search files on the owner's card drive; damaged files are left out.
  virtual void ListAddrSrchFiles(AddrSrchFileList& out) = 0;
  virtual void ListInstSrchFiles(InstSrchFileList& out) = 0;
  // True when the disc has data for the category that the card file lacks or has older.
  virtual bool IsInstSrchFileOutdated(const std::string& path, const std::string& facilityName,
                                      const std::string& category) = 0;
  virtual void RequestCancel(platform::Event* acknowledge) = 0;
  virtual int GetState() = 0;
  virtual void SetState(int state) = 0;
  virtual void ClearState() = 0;
};
