#pragma once
// Tilewright, the KDF2 map converter: everything other libraries and the program may use.
// The converter's own building blocks (strings, threads, parameter tables, card files) stay
// inside the library; the manager interface, its factory and the types its callers need are
// exported here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terrava/geometry.h"
#include "tilewright/tilewright_export.h"

class TerravaObjectByteStream;

// One handheld tile found on the card, as the map window shows it.
struct KDF2Mesh {
  MapRectangle rect;      // centre and size, 2^32 units = 360 degrees
  std::int32_t keep = 1;  // 1: the tile stays on the card; 0: the next write deletes it
};

// The caller's sink for the progress of a size calculation or card write. Called on the
// converter's worker thread: percent 0..99 with code 0 while the run goes on, then exactly once
// percent 100 with the run's result code (0 = success, else a KDF2MapManagerException code or
// -1). The converter never frees it.
class TILEWRIGHT_EXPORT MapManageProgressReportee {
 public:
  virtual void ReportProgress(std::uint8_t percent, std::int32_t code) = 0;

 protected:
  ~MapManageProgressReportee() = default;
};

// A write of this program's that was cut off on the card, as its record there tells it, and what
// putting it right takes off the card (or took off), and what the card holds then.
struct KDF2CutWrite {
  std::uint64_t run = 0;        // the number the write's record carries
  std::int64_t startedAt = 0;   // when the write began, seconds since 1970 (UTC); 0 when not told
  std::string mapName;          // the map it wrote (CP932), as its vendor record names it; may be empty
  // The card holds the write's commit, and the put-right finishes it (the sheets it gave back go);
  // else the put-right undoes it (what it added goes), and nothing the card held before it goes.
  bool finished = false;
  std::vector<std::string> files;  // taken off, as drive paths; the write's temporary files aside
  bool vendorRecord = false;       // the map's record leaves the card's vendor list
  int sheetsAdded = 0;             // sheets the write was adding
  int sheetsGivenBack = 0;         // sheets it was giving back
  int sheetsAddedOnCard = 0;       // of those it was adding, the sheets the card holds after the put-right
  int sheetsGivenBackOnCard = 0;   // of those it was giving back, the sheets the card holds after it
  int sheetsOnCard = -1;           // sheets of the map on the card after the put-right; -1: not counted
  // What an offer found on the card. The write is the program's own, on this card, offered because
  // the card changed since the write was cut off (copied back, say).
  bool ownWrite = false;
  int filesRewritten = 0;                 // files it takes off written anew since, with the bytes the write left
  std::vector<std::string> filesChanged;  // files it would take off that hold other bytes now: they stay
  // Putting it right leaves a card the handheld reads whole (no tile without its map set, no sheet
  // in part): else it is not offered, only told, and the record stays.
  bool canPutRight = true;
};

// Where the program notes its writes, so that a record on the card is put right on its own only
// when the program saw its own write leave it, on that card. Called on the converter's threads.
// A card is named by its file system's serial (empty for one that keeps none), as the record itself
// names the write by the bytes the card holds.
class TILEWRIGHT_EXPORT KDF2RunNotes {
 public:
  // Before the record of the write `run` on the card `card` reaches the card: noted, and on the
  // medium, in the program's own settings.
  virtual void NoteRun(std::uint64_t run, std::int64_t startedAt, const std::string& mapName,
                       const std::string& card) = 0;
  // The record of `run` is gone from the card: the write ended, or was put right.
  virtual void DropRun(std::uint64_t run) = 0;
  // A look at the card `card` found the record of `run`: whether it is one the program saw its own
  // write leave there (noted for that card, found as the card was first seen or left by a write of
  // this program's since), and so is put right without asking.
  virtual bool LeftByItsOwnRun(std::uint64_t run, const std::string& card) = 0;
  // A look at the card found no record there: one that appears later, while no write of the
  // program's is under way, was copied in.
  virtual void FoundNoRecord() = 0;

 protected:
  ~KDF2RunNotes() = default;
};

class TILEWRIGHT_EXPORT KDF2MapManagerException {
 public:
  enum Code : std::int32_t {
    CardelMemoryExhausted = 1,
    CardelDriveNotSelected = 2,
    DirectoryNotSelected = 3,
    SizeCalculationThreadNotCompleted = 4,
    TerravaLayerNumberNotExisted = 5,
    TilingExponentNotSpecified = 6,
    IllegalArgument = 7,
    DriveNotFound = 8,
    EnvironmentNotPrepared = 9,
    SizeCalculationThreadAborted = 10,
    CopyAndDeleteThreadAborted = 11,
    FileOperationError = 12,
    MapCanNotMerge = 13,
    WorkerThreadNotStarted = 14,
    // The card holds the record of a write of this program's that did not end, and it cannot be
    // read: the card is left as it is, and no run starts on it.
    WriteRecordUnreadable = 15,
    // The card holds the record of a write of this program's that did not end, and has not stood
    // still long enough to be put right (a copy onto it may be under way): no run starts on it yet.
    CardStillChanging = 16,
    // A map file on the card cannot be read whole (a copy of it cut short): file() names it.
    CardFileDamaged = 17,
    // The card holds the record of a write cut off that the program did not see its own write leave
    // (copied in, from another machine, an earlier version): it is put right only on the user's
    // word (PutRightCutWrite), and no run starts on the card before.
    CutWriteNotOwn = 18,
    // The vendor list, which other maps on the card share, cannot be read whole, and the records of
    // some of those maps are in the part that is missing: deleting this map's data cannot mend it
    // without losing theirs. file() names it.
    SharedCardFileDamaged = 19,
  };

  explicit KDF2MapManagerException(std::int32_t code) : code_(code) {}
  KDF2MapManagerException(std::int32_t code, std::string file) : code_(code), file_(std::move(file)) {}
  std::int32_t code() const { return code_; }
  // The card file the failure is about, as a drive path ("E:\\POSITION\\VCTMAP\\VENDER.DAT"), when
  // one is known.
  const std::string& file() const { return file_; }

 private:
  std::int32_t code_;
  std::string file_;
};

// The converter of one open map: reservations of disc map sheets, the tiles on the card, and
// size calculations and card writes on a worker thread. Created by Create, freed by Destroy.
// Failures are thrown as KDF2MapManagerException.
class TILEWRIGHT_EXPORT KDF2MapManager {
 public:
  // Null for a null stream or a map the converter cannot work on (format 2.0 or 2.1). The
  // stream must outlive the object. Throws KDF2MapManagerException 9 when the parameter files
  // cannot be loaded; a disc error passes on as TerravaException.
  static KDF2MapManager* Create(TerravaObjectByteStream* stream);
  // Takes the record of the map folder `directory` out of the vendor list on the card in drive
  // `driveLetter`, as a write that gives back every sheet does once the folder is gone: the list
  // is written again with the other records, or deleted with its last one, and the change is
  // synced. False when the list holds no such record, or there is no list. A list that cannot be
  // read whole (a copy cut short) is made whole the same way from the records that read, where no
  // other map's record is lost by it: the card holds no other map folder, or each one's record reads
  // whole; else it is left as it is, and SharedCardFileDamaged thrown. Throws
  // KDF2MapManagerException 8 when the card has gone, 1 when it is full, 12 when it cannot be read
  // or refuses the change.
  static bool WithdrawKDF2Directory(char driveLetter, const std::string& directory);

  // Stops a run (joining its thread) and frees the object.
  virtual void Destroy() = 0;
  // Chooses the card drive and looks at the card: a write of this program's that did not end there
  // is put right the way the card shows, once the card has stood still (see SetCardStillTime), when
  // the program's notes say its own write left it (SetRunNotes); any other record is left for the
  // user's word (GetCutWriteOffered), and nothing else on the card is changed. Throws
  // WriteRecordUnreadable, with the drive chosen all the same, when that record cannot be read.
  virtual void SelectCardelDrive(char driveLetter) = 0;
  virtual void SelectKDF2Directory(std::string name) = 0;
  virtual int GetMaxKDF2Level() = 0;
  // Appends the card's tiles of `level` that meet `area` (edges touching count).
  virtual void GetKDF2MeshesInRect(MapRectangle area, std::int16_t level, std::vector<KDF2Mesh>& out) = 0;
  // Appends every tile of `level` the card holds, as GetKDF2MeshesInRect gives those of an area:
  // what a look at the card hands to the map windows, which never ask the card themselves.
  virtual void GetKDF2MeshesOnCard(std::int16_t level, std::vector<KDF2Mesh>& out) = 0;
  // Whether everything the reservations are made from has been read of the card (its files and its
  // tiles at every level), so that reserving and giving back sheets make no call to the card; false
  // too while another call is under way. Never waits: a thread that must not wait for the card
  // asks it, and has the card read first (GetKDF2MeshesOnCard) where the card is looked at.
  virtual bool CardContentsRead() = 0;
  virtual void SpecifyTerravaMeshTilingExponent(std::uint8_t exponent) = 0;
  virtual void SelectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row) = 0;
  virtual void DeselectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row) = 0;
  virtual void SelectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) = 0;
  virtual void DeselectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) = 0;
  // True when a run was started; exactly one final report follows. False or a throw: no report.
  virtual bool StartCalculateSize() = 0;
  // Asks the run to stop and returns at once, never waiting for it (a card that no longer answers
  // may hold it in a call): it stops at its next look and ends with its one final report.
  virtual void CancelCalculateSize() = 0;
  // Kilobytes (toward zero) the last run changes the card's used space by.
  virtual int GetCalculatedSize() = 0;
  virtual bool StartCopyAndDeleteMap() = 0;
  // As CancelCalculateSize.
  virtual void CancelCopyAndDeleteMap() = 0;
  virtual void SetProgressReportee(MapManageProgressReportee* reportee) = 0;
  virtual int KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t layerNumber) = 0;
  // The sheet rectangle of the first tile the last write wrote at level 0, else level 1.
  virtual bool GetFirstWrittenKDF2Mesh(MapRectangle* out, std::int16_t* outLevel) = 0;
  // The card in the drive came back (or was put in again): it is looked at afresh as on
  // SelectCardelDrive, which may have changed while it was out, but the reservations stand.
  virtual void ReadCardAgain(char driveLetter) = 0;
  // The start-position file, as a path below the card's root ("PALM\PROGRAMS\LMP2\LMPMAP.dat"):
  // it places the handheld in the map, and leaves the card with the map's last sheet, both in a
  // write that gives every sheet back and when such a write, cut off, is put right. None until
  // set.
  virtual void SetStartPositionFile(std::string path) { (void)path; }
  // A write cut off on the card is put right, offered or its record told unreadable only once the
  // card has stood still this long: a look finds the whole card as a look this long before found it,
  // none finding it otherwise between. A card being copied in holds what a cut-off write leaves,
  // record and all, until the copy ends. Thirty seconds until set: longer than a copy pauses at a
  // question or for a slow source.
  virtual void SetCardStillTime(std::int32_t milliseconds) { (void)milliseconds; }
  // The last look at the card found a write cut off there and left it, the card not yet still: a
  // later look (ReadCardAgain) puts it right, or offers it, once the card has stood still.
  virtual bool WaitsForTheCardToStandStill() { return false; }
  // The card file the last run found damaged (its final report CardFileDamaged), as a drive path.
  virtual std::string GetDamagedCardFile() { return {}; }
  // Where the program notes its writes (null: nowhere, and no record is taken for one of its own).
  virtual void SetRunNotes(KDF2RunNotes* notes) { (void)notes; }
  // The record of a write cut off that the last look found and left for the user to decide on
  // (CutWriteNotOwn), once the card has stood still: a write the program did not see its own write
  // leave, or one it did whose put-right the card no longer lets it make as it left it (its files
  // copied back without their times, or changed). What putting it right would take off, matching
  // files by their bytes; `canPutRight` false when it cannot be put right without leaving the card in
  // part. False when there is none, or the card has not stood still yet.
  virtual bool GetCutWriteOffered(KDF2CutWrite* out) {
    (void)out;
    return false;
  }
  // On the user's word: puts right the write `run` whose record the card holds, the way the card
  // shows, files matched by their bytes, and removes the record; `done` tells what it took off. False
  // when the card no longer holds that record, or it cannot be put right whole (nothing done). Throws CardStillChanging when the card has not stood still
  // since it was offered, and what the card's failures give.
  virtual bool PutRightCutWrite(std::uint64_t run, KDF2CutWrite* done) {
    (void)run;
    (void)done;
    return false;
  }
  // A put-right a look or a run made on its own since last asked, to be told; false when none.
  virtual bool TakePutRightDone(KDF2CutWrite* done) {
    (void)done;
    return false;
  }

 protected:
  KDF2MapManager() = default;
  ~KDF2MapManager() = default;
};
