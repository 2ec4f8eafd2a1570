#pragma once
// The worker of a size calculation or card write: converts the pending tiles that are not on the
// card yet, deletes those the user no longer wants, rewrites the management files and reports
// its progress. In size mode nothing on the card changes; the sizes are only added up.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cardfiles/tile_entry.h"
#include "support/shared_string.h"
#include "support/xn_thread.h"
#include "tilewright/tilewright.h"

namespace platform {
class CardHold;
}

namespace tilewright {

class CardFileSet;
class KDF2MapManagerImpl;
struct RunObjects;

class MapConvertThread : public XnThread {
 public:
  // The first tile a write wrote at handheld levels 0 and 1, with its disc sheet's rectangle.
  struct FirstWritten {
    bool set = false;
    std::int32_t x = 0, y = 0;
    double west = 0, south = 0, east = 0, north = 0;
  };

  explicit MapConvertThread(KDF2MapManagerImpl& manager) : manager_(manager) {}
  ~MapConvertThread() override;

  // Copies what the run needs from the manager, and the hold of the card the run is on (taken by
  // the thread that starts it, which the run's thread adopts). False when the thread of the
  // previous run does not end within a second.
  bool Prepare(bool sizeMode, MapManageProgressReportee* reportee, const SharedString& cardRoot,
               const SharedString& directoryName, const std::string& startPositionFile, KDF2RunNotes* notes,
               std::shared_ptr<const platform::CardHold> card);
  // A run was started and has not yet marked itself finished.
  bool IsBusy() const;
  void MarkStarted();
  // A start that failed after MarkStarted.
  void ClearStarted();

  std::int32_t Size() const { return size_; }
  const std::array<FirstWritten, 2>& FirstWrittenTiles() const { return firstWritten_; }
  // The card file the last run found damaged, when it ended for one.
  const std::string& DamagedFile() const { return damagedFile_; }
  void ClearSizeCache();

  int Run() override;

 private:
  void RunSteps(RunObjects& run);
  // Writes the run's record: the steps below are walked once without changing anything, to name
  // every tile they add and give back.
  void BeginRecord(RunObjects& run);
  // The levels' tiles that are not on the card and wanted, and those kept with their sheets.
  void ProduceLevels(RunObjects& run);
  // The record goes, once everything before it is on the medium: the write is done.
  void EndRecord(RunObjects& run);
  // Removes the run's record (FinishRunRecord), and its note once it is gone; `done` is set then.
  void FinishRecord(RunObjects& run, bool* done = nullptr);
  // Deletes the pending tiles the user no longer wants (in size mode only counts them). A write
  // run does it only once its commit is on the card (WriteManagementFiles), and without a stop from
  // there on: a write cut off before it has taken nothing off the card as it was before the write.
  void GiveTilesBack(RunObjects& run);
  // Whether any pending entry is wanted: when none is, and the run leaves no other tile alone, the
  // map leaves the card with the run.
  bool KeepsAnyTile() const;
  void ProduceSubSheetTiles(RunObjects& run, const TileEntry& sheetEntry, bool keepExisting);
  void DeleteSubSheetTiles(RunObjects& run, const TileEntry& sheetEntry);
  // The pending entries of the sub-sheet level inside the sheet of `sheetEntry`, each once.
  std::vector<const TileEntry*> SubSheetEntries(RunObjects& run, const TileEntry& sheetEntry);
  // Converts and writes (or measures) one tile; false when its disc sheet does not exist.
  bool Produce(RunObjects& run, int level, const TileEntry& entry);
  // Puts the files waiting in the batch in place (write runs); CommitWhenFull only once enough
  // wait that the two syncs of a commit are a small part of the writing. The `last` commit, of the
  // management files, makes the run done once its last file has its name, whatever fails after.
  void CommitWaiting(RunObjects& run, bool last = false);
  void CommitWhenFull(RunObjects& run);
  void DeleteTile(RunObjects& run, int level, std::int32_t x, std::int32_t y);
  void WriteManagementFiles(RunObjects& run);
  // Takes back what a write stopped short of its end began, or finishes one whose commit is on the
  // card; true when the card then holds the whole write all the same (the commit was made, or the
  // stop came once every tile it adds was made, and they are in place with the map files).
  bool RollBackAfterStop(RunObjects& run);
  // Syncs the removals not yet on the medium, as far as the card lets it.
  static void SyncRemovals(CardFileSet& card);
  void Report(std::uint8_t percent, std::int32_t code);
  void Step();
  void Finish(std::int32_t code);

  KDF2MapManagerImpl& manager_;
  MapManageProgressReportee* reportee_ = nullptr;
  std::shared_ptr<const platform::CardHold> card_;  // until the run begins
  SharedString cardRoot_;
  SharedString directoryName_;
  std::string startPositionFile_;
  KDF2RunNotes* notes_ = nullptr;
  bool sizeMode_ = true;
  bool planning_ = false;  // BeginRecord walks the steps
  std::int32_t size_ = 0;
  std::int32_t totalSteps_ = 0;
  std::int32_t step_ = 0;
  mutable std::mutex finishedLock_;
  bool started_ = false;
  bool finished_ = true;
  std::map<std::uint32_t, std::int32_t> sizeCache_;
  std::int32_t managementSize_ = 0;
  std::int32_t managementTileCount_ = 0;
  bool managementSizeKnown_ = false;
  std::array<FirstWritten, 2> firstWritten_{};
  std::string damagedFile_;
};

}  // namespace tilewright
