#pragma once
// The converter's view of one map directory on the card: where each KDF2 file lives, how it is
// written (or in size mode only measured), how the tiles are listed and deleted and how much
// room the directory's files take. Paths are drive paths ("E:\POSITION\VCTMAP\..."); the set
// resolves them with memory (platform::DriveFolders): the card's folder once per root, each
// folder of the card once, and nothing inside the folders it made itself, so writing thousands
// of tiles costs little beyond the file system's own work. Deleting through the set keeps that
// memory right; SetRoot starts it afresh.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_content.h"
#include "cardfiles/card_folder_forecast.h"
#include "cardfiles/file_digest.h"
#include "cardfiles/color_palette.h"
#include "cardfiles/icon_def_list.h"
#include "cardfiles/icon_set.h"
#include "cardfiles/layer_style_set.h"
#include "cardfiles/map_set.h"
#include "cardfiles/run_record.h"
#include "cardfiles/tile_entry.h"
#include "cardfiles/vendor_list.h"
#include "platform/drive_folders.h"
#include "platform/replacing_file.h"
#include "support/shared_string.h"

namespace tilewright {

// The content of one tile file; it knows its own column and row.
class TileContent : public CardFileContent {
 public:
  virtual std::int32_t TileX() const = 0;
  virtual std::int32_t TileY() const = 0;
};

class CardFileSet {
 public:
  static constexpr int kDefaultClusterSize = 16384;

  CardFileSet();  // counts once in the file layer's use
  ~CardFileSet();
  CardFileSet(const CardFileSet&) = delete;
  CardFileSet& operator=(const CardFileSet&) = delete;

  // Stores the root without trailing backslashes and takes its drive's cluster size (kept as it
  // was when the drive cannot be asked).
  void SetRoot(const std::string& path);
  const SharedString& Root() const { return root_; }
  // The free space of the root's drive could be read (FreeBytes then gives it).
  bool QueryFreeSpace();
  std::uint64_t FreeBytes() const { return freeBytes_; }
  int ClusterSize() const { return clusterSize_; }

  // (3, 1) when there is no such vendor record.
  void SelectVendor(int index);
  const SharedString& Directory() const { return directory_; }
  int VendorIndex() const { return vendorIndex_; }
  // (3, 1) for a level of 36 or more.
  void SetCurrentLevel(int level);
  int CurrentLevel() const { return currentLevel_; }

  void SetSizeMode(bool sizeMode) { sizeMode_ = sizeMode; }
  bool SizeMode() const { return sizeMode_; }
  void SetDate(std::uint16_t date) { date_ = date; }
  std::uint16_t Date() const { return date_; }
  void SetVersion(std::int32_t version) { version_ = version; }
  void ClearSizeTotal() { sizeTotal_ = 0; }
  std::int32_t SizeTotal() const { return sizeTotal_; }

  std::string VendorFilePath() const;  // (3, 2) without root
  std::string DataFolder() const;      // (3, 2) without root or directory
  std::string TilePath(int level, std::int32_t x, std::int32_t y) const;
  std::string MapSetPath() const;  // DATA\MAPMNG.DAT; (3, 2) without root or directory
  // Whether a file lies at `drivePath`; throws KDF2Exception (1, code) when the card cannot be read.
  bool FileOnCard(const std::string& drivePath) const;

  // The optional files: one that does not exist is skipped (or counts as absent). One that
  // exists but cannot be opened, listed or read throws KDF2Exception (1, code), (1, not ready)
  // for a card that has gone: taken for absent, it would have the map deleted or the vendor
  // list written again without the other maps.
  // A vendor list cut short is told as the damaged file it is (DamagedCardFile), and as
  // SharedCardFileDamaged when it could not be made whole without losing the record of a map folder
  // on the card other than `ownCode`'s (MendVendorList).
  void ReadVendors(const std::string& ownCode = {});
  // True when the card has no MAPMNG.DAT or it describes the same map set as mapSet.
  bool MapSetCheck();
  bool MapSetExists();
  void ReadIconDefinitions();
  void ReadIconFiles();

  // Writing in batches: while a batch is open, each file the set writes waits under its
  // temporary name until CommitBatch puts all of them in place, with one sync for their bytes
  // and one for their names instead of two per file. Without a batch each file is put in place
  // as it is written. Size mode writes no file and ignores the batch.
  void OpenBatch();
  void CloseBatch();  // discards what waits
  std::size_t BatchFiles() const;
  std::int64_t BatchBytes() const { return batchBytes_; }  // cluster-rounded
  // Throws KDF2Exception (1, code), or what `betweenRenames` throws to stop it (it runs before
  // each rename but the first: once the last file has its name the commit is done); the files
  // that reached their names all the same are the first BatchPlaced() written, the others are
  // gone. The removals made since the last sync are synced with the files' bytes. The batch
  // stays open.
  void CommitBatch(const std::function<void()>& betweenRenames = {});
  // Drops the waiting files from the `from`th on.
  void DiscardBatch(std::size_t from = 0);
  std::size_t BatchPlaced() const;

  void WriteVendorsStylesAndIconDefs();
  void WriteMapSet();
  void WritePalettes();
  void WriteIconFiles();
  // All of the above: the icon files, VENDER.DAT with the LAY files and ICONDEF.DAT, the CPT
  // files and, last, MAPMNG.DAT, so that a directory that has it holds a complete set. MAPMNG.DAT is
  // written anew even when the card's copy has its bytes: in place, it is the write's commit. In a
  // batch they are named after the files written before them (the tiles they describe), and
  // MAPMNG.DAT only once the others' names are on the medium: a card without a journal (FAT,
  // exFAT) pulled out during one sync may keep any of the names it writes, and with MAPMNG.DAT
  // among them a set that lacks a file would count as whole and never be put right.
  // `between` runs between the groups.
  void WriteManagementFiles(const std::function<void()>& between);
  // The room rewriting the management files takes at its peak beyond what they take now, in a
  // batch: every changed file's new copy is written whole beside the old one before any is put
  // in place.
  std::int64_t ManagementRewriteRoom();
  void WriteTile(TileContent& tile);

  // Deletes the tile and the folders it leaves empty; false when there is no such tile (or in
  // size mode). A removal the card refuses throws KDF2Exception (1, code).
  bool DeleteTile(int level, std::int32_t x, std::int32_t y);
  // The level's tiles on the card with cluster-rounded sizes, ordered by x, then y; a folder
  // that cannot be listed throws as above.
  void ListTiles(int level, std::vector<TileEntry>& out) const;
  std::int32_t ManagementSize() const;
  // Deletes the management files by the names this set knows, MAPMNG.DAT first, and the folders
  // they leave empty; gives their cluster-rounded size (only counted in size mode). A file that
  // is there but cannot be read or removed throws KDF2Exception (1, code).
  std::int32_t DeleteManagementFiles();
  // Deletes the tiles of every level of the map set, then the management files; gives the
  // bytes freed (only counted in size mode).
  std::int32_t DeleteEverything();
  // Takes the record of the directory `code` out of the card's VENDER.DAT, as a write that gives
  // every sheet back does, and syncs the change: for a folder that went by other hands (the program's
  // deletion of all map data). False when the card's list holds no such record. Throws
  // KDF2Exception (1, code) when the card cannot be read or refuses.
  bool WithdrawVendorRecord(const std::string& code);
  // A vendor list that cannot be read whole, made whole again without the record of `code`: from
  // the records that read whole, written with them (or deleted with none left), where no record of
  // another map folder on the card is lost by it; synced. False when there is no list. Throws
  // SharedCardFileDamaged when another map folder's record is not among those that read, and
  // KDF2Exception (1, code) when the card cannot be read or refuses.
  bool MendVendorList(const std::string& code);
  // --- the record of a write under way (card_run_record.cpp) ---
  enum class RecordFound { kNone, kRead, kUnreadable };
  std::string RunRecordPath() const;  // (3, 2) without root or directory
  // The directory's record (RunRecord): kNone when there is none, kUnreadable when the file there is
  // not a whole record of this program's for this directory. Throws KDF2Exception (1, code) when
  // the card cannot be read.
  RecordFound ReadRunRecord(RunRecord& out) const;
  // Puts the record in the directory, whole and on the medium, before the write's first change,
  // and keeps it until it goes: every batch committed from then on first names its files in the
  // record's `placed`, by their bytes, and puts the record's new copy in place before any of them
  // takes its name. Throws KDF2Exception (1, code).
  void WriteRunRecord(RunRecord& record);
  // Takes the record away, the write's last change: true once it is gone from the directory (its
  // removal is synced with the next SyncChanges). Throws KDF2Exception (1, code).
  bool RemoveRunRecord();
  // Notes in `record` the files its write takes off, as the card holds them now: the tiles it gives
  // back and, when the map leaves, its map files, the vendor list and the file at
  // `startPositionFile`. Throws KDF2Exception (1, code) when the card cannot be read.
  void NoteHeldFiles(RunRecord& record, const std::string& startPositionFile) const;
  // The identity of the file at `drivePath` as the card holds it, none when no file is there.
  // Throws KDF2Exception (1, code) when the card cannot be read.
  std::optional<RunRecord::Identity> IdentityOnCard(const std::string& drivePath) const;
  // `drivePath` below the card's root, as a record names its files ("POSITION\VCTMAP\VENDER.DAT").
  static std::string CardPathOf(const std::string& drivePath);
  // The start-position file `startPositionFile` ("\PALM\...") on this set's drive.
  std::string StartPositionPath(const std::string& startPositionFile) const;
  // Removes the temporary file of a record that a write cut off while writing it left, which is
  // named as no other file is; HasRunRecordLeftover tells whether there is one.
  void RemoveRunRecordLeftover();
  bool HasRunRecordLeftover() const;
  // How the whole card looks: every file and folder by its path, and each file by its size and the
  // moment it was changed. Two looks alike, some seconds apart, tell a card that has stopped
  // changing (a copy onto it has ended). Throws KDF2Exception (1, code) when the card cannot be
  // read.
  std::string StillnessLook() const;
  // The map files a run of this set writes, as a record names them; `added` where the card does
  // not have them. Throws KDF2Exception (1, code) when the card cannot be looked at.
  std::vector<RunRecord::File> RecordedManagementFiles();
  // Which way a write that did not end is put right, read from the card's content, never from its
  // files' times (a copy that keeps none gives every file new ones): finished where the card holds
  // the write's commit, undone everywhere else (the card as the write left it before its commit, or
  // put back as it was before the write, or changed by other hands since). The commit of a write
  // that leaves tiles on the card is MAPMNG.DAT with the bytes the write put in place; where the map
  // set before the write had those bytes too (a later write of the same map), the tiles tell: one it
  // gave back gone (nothing given back goes before the commit) with every tile it adds there is a
  // write past its commit. The commit of a write that takes the map off the card is MAPMNG.DAT gone
  // that the card held when the write began.
  enum class PutRightWay { kFinish, kUndo };
  PutRightWay PutRightWayOnCard(const RunRecord& record) const;
  // How a put-right knows a file as the one its record names: by its bytes and the moment it was
  // changed at, as the write left it (what the program does on its own), or by its bytes alone (on
  // the user's word, for a card copied back by a copier that keeps no times).
  enum class Match { kExact, kBytes };
  // What a put-right takes off the card (or would): the files, as drive paths, the temporary files
  // of the write aside, and whether the map's record leaves the vendor list. Of the files its way
  // would take off, those the card holds written anew since with the bytes the record names
  // (`rewritten`, taken off only when matched by bytes), and those it holds with other bytes
  // (`differing`, never taken off).
  struct PutRightTakes {
    PutRightWay way = PutRightWay::kUndo;
    std::vector<std::string> files;
    bool vendorRecord = false;
    std::vector<std::string> rewritten;
    std::vector<std::string> differing;
  };
  // Puts right the write `record` names, which did not end (a batch still open is dropped), the way
  // `way` says. The temporary files of everything it names go. Finished: the tiles it gives back go
  // where the card still holds them as it did when the write began, and when the map leaves, its map
  // files and the file at `startPositionFile` (a path below the card's root; none when empty) go with
  // it, each while still as the card held it when the write began; what the write put in place
  // stays. Undone: the tiles and map files it added go where they are still the ones it put there;
  // nothing the card held before the write is taken off. A file that differs from what the record
  // says of it (put there by a copy, or by the user, after the cut) stays, and nothing the record
  // does not name is touched. `match` says how a file is known as the record's. The map's vendor
  // record leaves the list as `vendorRecordGoes` says, or, when it says nothing, where the map
  // leaves (finished) or the record was added (undone) and the list is still the one the card held or
  // the write put there. The record itself stays: it goes with FinishRunRecord once SyncChanges has
  // put all of this on the medium. With `listOnly` nothing is changed, and what would be taken off is
  // told. Throws KDF2Exception (1, code) when the card cannot be read or refuses.
  PutRightTakes PutRightUnfinishedRun(const RunRecord& record, const std::string& startPositionFile,
                                      PutRightWay way, bool listOnly = false, Match match = Match::kExact,
                                      std::optional<bool> vendorRecordGoes = std::nullopt);
  // Whether the card holds at `drivePath` the file `recorded` names (none: never): by its bytes and
  // moment, or with kBytes by its bytes alone. Throws KDF2Exception (1, code) when the card cannot
  // be read.
  bool StillTheFile(const std::string& drivePath, const RunRecord::Identity* recorded,
                    Match match = Match::kExact) const;
  // Whether the card's vendor list holds the record of the selected directory.
  bool VendorRecordOnCard() const;
  // Takes MAPMNG.DAT off the card and syncs the removal: the commit of a write that takes the map off
  // the card, before anything else of it goes. Throws KDF2Exception (1, code).
  void TakeOffMapSet();
  // Removes the record and the directory when nothing else is left in it, then syncs; `gone` is set
  // as soon as the record is gone from the directory, whatever fails after. Throws KDF2Exception
  // (1, code).
  void FinishRunRecord(bool* gone = nullptr);
  // Puts the removals made outside a batch commit since the last sync on the medium, in one
  // sync; nothing when there were none. A run that changed the card ends with it, so that
  // what it reports done is done on the card too. Throws KDF2Exception (1, code).
  void SyncChanges();
  // Notes a removal in `folder` (a host path) for the next sync; for removals made beside the
  // set's own (the sweep of leftovers).
  void NoteRemovalIn(const std::filesystem::path& folder) const { unsynced_.insert(folder); }
  // How taking the map's vendor record away changes the vendor list's cluster-rounded size: it shrinks by the
  // record of `code`, or goes with its last record; 0 when it holds none. Throws KDF2Exception
  // (1, code) when the list cannot be read.
  std::int32_t VendorWithdrawalSize(const std::string& code) const;
  // Whether the root's drive has lost its folder: the card was removed.
  bool CardGone() const;

  // The cluster-rounded size of one file, 0 when it does not exist; throws KDF2Exception
  // (1, code) when it cannot be looked at.
  std::int32_t FileSizeOnCard(const std::string& drivePath) const;

  // The room the folders take that the set has made (or in size mode would have made) less the
  // room of those it has removed (or would have), a cluster each (CardFolderForecast): writing a
  // file counts the folders made for it, and the deletions count the folders they empty, the
  // same in both modes. The forecast looks at the card (listings, which a card that cannot be
  // read fails with KDF2Exception (1, code)) but changes nothing on it.
  std::int64_t FolderBytes() const { return folderBytes_; }
  // The room the folders of the tile would take, without counting them.
  std::int64_t FolderRoomForTile(int level, std::int32_t x, std::int32_t y);
  // Counts the folders of a tile that a size calculation takes from its memory of earlier runs
  // instead of writing it again.
  void CountTileFolders(int level, std::int32_t x, std::int32_t y);
  // Counts the folders a tile's deletion empties, as DeleteTile removes them (in size mode too,
  // where nothing is deleted): the room they free.
  std::int64_t CountTileRemoval(int level, std::int32_t x, std::int32_t y);

  VendorList vendors;
  MapSetRecord mapSet;
  std::map<std::string, LayerStyleSet> styleSets;  // written as DATA\name.LAY
  std::map<std::string, ColorPalette> palettes;    // DATA\name.CPT
  std::map<std::string, IconSet> iconSets;         // DATA\ICON\name.ICO
  IconDefList iconDefs;                            // DATA\ICONDEF.DAT

 private:
  void RequireRoot() const;
  std::string DataFile(const std::string& name, const char* extension) const;
  std::string IconFile(const std::string& name) const;
  std::vector<std::string> ManagementFiles(bool withVendors) const;
  void CreateFolders(const std::string& folder);
  // Passes the folders made since the last call to the batch, to be synced with its files.
  void HandFoldersToBatch();
  // In a batch, the files written from here on are named only once the names of those before
  // are on the medium.
  void StartBatchStage();
  // The host path of a drive path on the card, or false when the drive or card is not there.
  bool Find(const std::string& drivePath, std::filesystem::path& host) const;
  // Opens `writer` at the host path of a file to write, its folders made; throws
  // KDF2Exception (1, code).
  std::filesystem::path OpenForWriting(const std::string& drivePath, CardFileWriter& writer) const;
  // The error of a failed write: a card whose folder has gone is not ready, whatever the
  // operation that met its absence reported.
  KDF2Exception WriteError(const std::string& drivePath, FileError error) const;
  // Writes (or in size mode measures) one file. A management file (`unlessUnchanged`) whose
  // bytes equal the card's copy counts in the size total all the same but is not written again:
  // a write that changes none of them (a sheet given back) needs room only for the new copy of
  // MAPMNG.DAT, its commit, and the card is spared the wear.
  void WriteFile(const std::string& drivePath, CardFileContent& content, bool unlessUnchanged = false);
  bool SameAsOnCard(const std::string& drivePath, const std::vector<std::uint8_t>& bytes) const;
  // Opens an optional file; false when it does not exist. Any other failure throws
  // KDF2Exception (1, code): not ready for a card that has gone.
  bool OpenOptional(const std::string& drivePath, CardFileReader& reader) const;
  KDF2Exception ReadError(const std::string& drivePath, FileError error) const;
  void RemoveFolderIfEmpty(const std::string& folder) const;
  // The folders of the removals not yet synced, each the nearest one still on the card, and
  // forgets them.
  std::vector<std::filesystem::path> TakeUnsyncedFolders() const;
  // The folders of the tile's path that are empty, from the deepest up to the directory, stopping
  // at the first that is not: those made for a tile a write never put in place.
  void RemoveEmptyTileFolders(int level, std::int32_t x, std::int32_t y);
  // The host path of the record's temporary file when there is one, else empty.
  std::filesystem::path RunRecordLeftover() const;
  // The drive path of a map file a record names.
  std::string RecordedFilePath(const RunRecord::File& file) const;
  // Removes the file at `drivePath` when it is there, noting the removal; throws when the card
  // refuses.
  void RemoveIfThere(const std::string& drivePath);
  // Names the batch's files in the record and puts the record's new copy first in the batch.
  void NameTheBatchInTheRecord();
  // Whether the card holds a map folder, other than `code`'s, whose record `list` lacks.
  bool OtherMapFolderUnlisted(const VendorList& list, const std::string& code) const;
  // VENDER.DAT as the card holds it, without the record of `code`; false when there is no list
  // or no such record.
  bool VendorsOnCardWithout(const std::string& code, VendorList& out) const;
  // Takes the record of `code` out of VENDER.DAT as the card holds it (the list in memory may
  // have it appended only): rewritten with the others, or deleted when none remains. False when
  // the card's list holds no such record (or there is none).
  bool WithdrawVendorOnCard(const std::string& code);

  mutable platform::DriveFolders folders_;
  // The entries of a folder on the card without the temporary files and the record of a write
  // under way (which go by its end), or nothing when it does not exist.
  std::optional<std::vector<std::string>> FolderEntries(const std::string& drivePath) const;
  // Folder room: `count` folders of a cluster each.
  std::int64_t FolderRoom(int count) const { return std::int64_t{count} * clusterSize_; }
  CardFolderForecast forecast_{[this](const std::string& folder) { return FolderEntries(folder); }};
  std::int64_t folderBytes_ = 0;
  std::unique_ptr<platform::ReplacingFileBatch> batch_;
  // The files written into the batch, in order, with what the record names them by.
  struct BatchFile {
    std::filesystem::path host;
    std::string drivePath;
    std::uint64_t size = 0;
    FileDigest digest{};
  };
  std::vector<BatchFile> batchFiles_;
  // The record of the write under way (WriteRunRecord), and whether the last commit put it first.
  RunRecord* record_ = nullptr;
  bool recordFirst_ = false;
  std::vector<std::filesystem::path> foldersMade_;  // parents to sync with the batch
  mutable std::set<std::filesystem::path> unsynced_;  // folders entries were removed from
  std::int64_t batchBytes_ = 0;
  SharedString root_;
  SharedString directory_;
  int clusterSize_ = kDefaultClusterSize;
  std::uint64_t freeBytes_ = 0;
  int vendorIndex_ = -1;
  int currentLevel_ = -1;
  std::int32_t sizeTotal_ = 0;
  std::int64_t rewritten_ = 0;  // cluster-rounded bytes of the files written, not skipped
  bool sizeMode_ = false;
  std::uint16_t date_ = 0;
  std::int32_t version_ = kCardFileVersion;
};

}  // namespace tilewright
