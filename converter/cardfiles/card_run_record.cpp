// The record of a write under way on the card, and the put-right of a write that left one.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "cardfiles/card_file_set.h"
#include "cardfiles/file_digest.h"
#include "cardfiles/card_paths.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace tilewright {
namespace fs = std::filesystem;

namespace {

bool IsAbsence(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

// A record is a few kilobytes for thousands of tiles; anything far larger is not one.
constexpr std::int64_t kMaxRecordBytes = 64 << 20;

}  // namespace

std::string CardFileSet::RunRecordPath() const {
  RequireRoot();
  if (directory_.IsEmpty()) throw KDF2Exception{3, 2};
  return JoinCardPath(JoinCardPath(root_.Text(), directory_.Text()), RunRecord::kFileName);
}

CardFileSet::RecordFound CardFileSet::ReadRunRecord(RunRecord& out) const {
  CardFileReader reader;
  if (!OpenOptional(RunRecordPath(), reader)) return RecordFound::kNone;
  // The program puts a record in place whole, so an empty one (a record being copied in, say) is
  // none of its own.
  if (reader.Size() > kMaxRecordBytes || reader.Size() == 0) return RecordFound::kUnreadable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.Size()));
  if (!bytes.empty() &&
      reader.Transfer(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
    throw ReadError(RunRecordPath(), reader.LastError() == kFileOk ? kFileOtherError : reader.LastError());
  std::optional<RunRecord> record = DecodeRunRecord(bytes);
  // A record of another folder's (moved or copied here) names nothing of this one.
  if (!record || record->directory != directory_.Text()) return RecordFound::kUnreadable;
  out = std::move(*record);
  return RecordFound::kRead;
}

void CardFileSet::WriteRunRecord(RunRecord& record) {
  if (sizeMode_ || batch_) return;
  const std::string path = RunRecordPath();
  const std::vector<std::uint8_t> bytes = EncodeRunRecord(record);
  // The folders made for the record are the run's as those made for its tiles are: counted once,
  // here. The record itself goes by the run's end and takes no room of its own.
  folderBytes_ += FolderRoom(forecast_.AddFile(path));
  forecast_.RemoveFile(path);
  // The folders the record is the first to need, deepest first: a record the card does not take
  // (a card too full for it) takes them away again, and leaves the card as it found it.
  std::vector<std::string> missing;
  for (std::string folder = path.substr(0, path.rfind('\\')); folder.size() > 2;
       folder = folder.substr(0, folder.rfind('\\'))) {
    try {
      if (platform::currentFileSystem()->status(folders_.find(folder)).kind != platform::EntryKind::kMissing)
        break;
    } catch (const platform::SystemError& error) {
      if (!IsAbsence(error.errorNumber())) throw ReadError(folder, FileErrorOf(error, false));
    }
    missing.push_back(folder);
  }
  // A batch of one: the record's bytes and the folders made for it reach the medium in one sync,
  // its name in a second, and the record is on the medium when this returns.
  OpenBatch();
  try {
    PlainCardFileWriter writer;
    try {
      if (!writer.OpenHost(folders_.prepareFile(path), batch_.get()))
        throw WriteError(path, writer.LastError());
    } catch (const platform::SystemError& error) {
      throw WriteError(path, FileErrorOf(error, true));
    }
    HandFoldersToBatch();
    if ((!bytes.empty() &&
         writer.Transfer(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size())) !=
             static_cast<int>(bytes.size())) ||
        !writer.Close())
      throw WriteError(path, writer.LastError());
    CommitBatch();
  } catch (const KDF2Exception&) {
    // A record put in place whose folder could not be synced after it is not on the medium for
    // sure; the run makes no change without it, so it goes again, as far as the card lets it.
    const bool placed = BatchPlaced() > 0;
    CloseBatch();
    try {
      if (placed) RemoveIfThere(path);
      for (const std::string& folder : missing) RemoveFolderIfEmpty(folder);
    } catch (const KDF2Exception&) {
    }
    throw;
  }
  CloseBatch();
  record_ = &record;
}

void CardFileSet::NameTheBatchInTheRecord() {
  // Each file by the bytes written and the moment its temporary file keeps, which its rename keeps.
  const auto files = platform::currentFileSystem();
  std::vector<RunRecord::NamedFile> placed;
  placed.reserve(batchFiles_.size());
  for (const BatchFile& file : batchFiles_) {
    const platform::EntryStatus written = files->status(platform::ReplacingFile::temporaryPathFor(file.host));
    placed.push_back({CardPathOf(file.drivePath), {file.size, file.digest, written.modifiedNs}});
  }
  RunRecord::Note(record_->placed, std::move(placed));
  const std::string path = RunRecordPath();
  const std::vector<std::uint8_t> bytes = EncodeRunRecord(*record_);
  PlainCardFileWriter writer;
  if (!writer.OpenHost(folders_.prepareFile(path), batch_.get())) throw WriteError(path, writer.LastError());
  if (writer.Transfer(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size())) !=
          static_cast<int>(bytes.size()) ||
      !writer.Close())
    throw WriteError(path, writer.LastError());
  batch_->putLastFirst();
  recordFirst_ = true;
}

bool CardFileSet::RemoveRunRecord() {
  if (sizeMode_) return false;
  RemoveIfThere(RunRecordPath());
  record_ = nullptr;
  return true;
}

std::string CardFileSet::CardPathOf(const std::string& drivePath) {
  // "E:\POSITION\..." below the drive's root.
  return drivePath.size() > 3 && drivePath[1] == ':' && drivePath[2] == '\\' ? drivePath.substr(3) : drivePath;
}

std::string CardFileSet::StartPositionPath(const std::string& startPositionFile) const {
  return JoinCardPath(std::string(root_.View().substr(0, 2)), startPositionFile);
}

std::optional<RunRecord::Identity> CardFileSet::IdentityOnCard(const std::string& drivePath) const {
  CardFileReader reader;
  if (!OpenOptional(drivePath, reader)) return std::nullopt;
  fs::path host;
  platform::EntryStatus status;
  try {
    host = folders_.find(drivePath);
    status = platform::currentFileSystem()->status(host);
  } catch (const platform::SystemError& error) {
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  if (status.kind != platform::EntryKind::kFile) return std::nullopt;
  FileDigester digester;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const int got = reader.Transfer(chunk.data(), static_cast<int>(chunk.size()));
    if (got < 0) throw ReadError(drivePath, reader.LastError());
    if (got == 0) break;
    digester.Add(chunk.data(), static_cast<std::size_t>(got));
    size += static_cast<std::uint64_t>(got);
  }
  return RunRecord::Identity{size, digester.Finish(), status.modifiedNs};
}

bool CardFileSet::StillTheFile(const std::string& drivePath, const RunRecord::Identity* recorded,
                               Match match) const {
  if (!recorded) return false;
  // Only a file of the same size (and moment, unless by bytes) is read for its bytes.
  platform::EntryStatus status;
  try {
    status = platform::currentFileSystem()->status(folders_.find(drivePath));
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  if (status.kind != platform::EntryKind::kFile || status.size != recorded->size ||
      (match == Match::kExact && status.modifiedNs != recorded->modifiedNs))
    return false;
  const std::optional<RunRecord::Identity> now = IdentityOnCard(drivePath);
  if (match == Match::kBytes) return now && now->size == recorded->size && now->digest == recorded->digest;
  return SameFile(now, recorded);
}

void CardFileSet::NoteHeldFiles(RunRecord& record, const std::string& startPositionFile) const {
  std::vector<RunRecord::NamedFile> held;
  const auto note = [&](const std::string& drivePath) {
    if (std::optional<RunRecord::Identity> identity = IdentityOnCard(drivePath))
      held.push_back({CardPathOf(drivePath), *identity});
  };
  for (const RunRecord::Tile& tile : record.givenBack) note(TilePath(tile.level, tile.x, tile.y));
  if (record.mapLeaves) {
    for (const RunRecord::File& file : record.files) note(RecordedFilePath(file));
    note(VendorFilePath());
    if (!startPositionFile.empty()) note(StartPositionPath(startPositionFile));
  }
  RunRecord::Note(record.held, std::move(held));
}

fs::path CardFileSet::RunRecordLeftover() const {
  fs::path record;
  try {
    record = folders_.find(RunRecordPath());
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return {};
    throw ReadError(RunRecordPath(), FileErrorOf(error, false));
  }
  fs::path temporary = platform::ReplacingFile::temporaryPathFor(record);
  try {
    if (platform::currentFileSystem()->status(temporary).kind != platform::EntryKind::kFile) return {};
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return {};
    throw ReadError(RunRecordPath(), FileErrorOf(error, false));
  }
  return temporary;
}

bool CardFileSet::HasRunRecordLeftover() const { return !RunRecordLeftover().empty(); }

void CardFileSet::RemoveRunRecordLeftover() {
  if (sizeMode_) return;
  // Looked at first: a card that is only read takes no change.
  const fs::path temporary = RunRecordLeftover();
  if (temporary.empty()) return;
  try {
    if (platform::currentFileSystem()->remove(temporary)) NoteRemovalIn(temporary.parent_path());
  } catch (const platform::SystemError& error) {
    if (!IsAbsence(error.errorNumber())) throw WriteError(RunRecordPath(), FileErrorOf(error, true));
  }
}

std::string CardFileSet::RecordedFilePath(const RunRecord::File& file) const {
  using Kind = RunRecord::File::Kind;
  switch (file.kind) {
    case Kind::kMapSet:
      return DataFile("MAPMNG", "DAT");
    case Kind::kIconDefinitions:
      return DataFile("ICONDEF", "DAT");
    case Kind::kLayerStyles:
      return DataFile(file.name, "LAY");
    case Kind::kPalette:
      return DataFile(file.name, "CPT");
    case Kind::kIcons:
      break;
  }
  return IconFile(file.name);
}

std::vector<RunRecord::File> CardFileSet::RecordedManagementFiles() {
  using Kind = RunRecord::File::Kind;
  std::vector<RunRecord::File> files{{Kind::kMapSet, "", false}, {Kind::kIconDefinitions, "", false}};
  for (const auto& entry : styleSets) files.push_back({Kind::kLayerStyles, entry.first, false});
  for (const auto& entry : palettes) files.push_back({Kind::kPalette, entry.first, false});
  for (const auto& entry : iconSets) files.push_back({Kind::kIcons, entry.first, false});
  for (RunRecord::File& file : files) {
    const std::string path = RecordedFilePath(file);
    try {
      file.added =
          platform::currentFileSystem()->status(folders_.find(path)).kind == platform::EntryKind::kMissing;
    } catch (const platform::SystemError& error) {
      if (!IsAbsence(error.errorNumber())) throw ReadError(path, FileErrorOf(error, false));
      file.added = true;
    }
  }
  return files;
}

void CardFileSet::RemoveIfThere(const std::string& drivePath) {
  fs::path host;
  try {
    host = folders_.find(drivePath);
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  const auto files = platform::currentFileSystem();
  try {
    if (files->status(host).kind != platform::EntryKind::kFile) return;
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  try {
    if (files->remove(host)) NoteRemovalIn(host.parent_path());
  } catch (const platform::SystemError& error) {
    if (!IsAbsence(error.errorNumber())) throw WriteError(drivePath, FileErrorOf(error, true));
  }
}

std::string CardFileSet::MapSetPath() const { return DataFile("MAPMNG", "DAT"); }

bool CardFileSet::VendorRecordOnCard() const {
  VendorList without;
  return VendorsOnCardWithout(directory_.Text(), without);
}

bool CardFileSet::FileOnCard(const std::string& drivePath) const {
  try {
    return platform::currentFileSystem()->status(folders_.find(drivePath)).kind == platform::EntryKind::kFile;
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
}

CardFileSet::PutRightWay CardFileSet::PutRightWayOnCard(const RunRecord& record) const {
  const std::string mapSet = DataFile("MAPMNG", "DAT");
  if (record.mapLeaves) {
    // A map leaving takes its map set off first, and nothing before it: gone, the leaving is under
    // way. A card that held no map set when the write began shows no such step, and is left as it is.
    if (!RunRecord::Find(record.held, CardPathOf(mapSet))) return PutRightWay::kUndo;
    return FileOnCard(mapSet) ? PutRightWay::kUndo : PutRightWay::kFinish;
  }
  const RunRecord::Identity* commit = RunRecord::Find(record.placed, CardPathOf(mapSet));
  if (!StillTheFile(mapSet, commit, Match::kBytes)) return PutRightWay::kUndo;
  // The map set has the commit's bytes. As the write left it, or a first write's (no map set of the
  // map had those bytes before it): the commit.
  if (StillTheFile(mapSet, commit, Match::kExact)) return PutRightWay::kFinish;
  const bool firstWrite = std::any_of(record.files.begin(), record.files.end(), [](const RunRecord::File& file) {
    return file.kind == RunRecord::File::Kind::kMapSet && file.added;
  });
  if (firstWrite) return PutRightWay::kFinish;
  // Written anew (a copy that keeps no times), with the bytes the map set before the write had too:
  // the tiles tell. Every tile the write adds is in place before its commit, and nothing it gives
  // back goes before it.
  const auto tileHere = [&](const RunRecord::Tile& tile) { return FileOnCard(TilePath(tile.level, tile.x, tile.y)); };
  const bool givenBackGone =
      std::any_of(record.givenBack.begin(), record.givenBack.end(), [&](const RunRecord::Tile& tile) {
        return RunRecord::Find(record.held, CardPathOf(TilePath(tile.level, tile.x, tile.y))) && !tileHere(tile);
      });
  const bool addedAll = std::all_of(record.added.begin(), record.added.end(), tileHere);
  // Neither shown (all added, nothing given back gone), the card holds the write whole either way, and
  // an undoing takes off nothing the card held before it.
  return givenBackGone && addedAll ? PutRightWay::kFinish : PutRightWay::kUndo;
}

void CardFileSet::TakeOffMapSet() {
  if (sizeMode_) return;
  RemoveIfThere(DataFile("MAPMNG", "DAT"));
  SyncChanges();
}

CardFileSet::PutRightTakes CardFileSet::PutRightUnfinishedRun(const RunRecord& record,
                                                              const std::string& startPositionFile,
                                                              PutRightWay way, bool listOnly, Match match,
                                                              std::optional<bool> vendorRecordGoes) {
  PutRightTakes takes;
  takes.way = way;
  if (sizeMode_) return takes;
  if (!listOnly) {
    CloseBatch();  // what a run had waiting under temporary names is not put in place
    // The temporary files of what it names: the names only this program gives, beside the files it
    // was writing.
    std::vector<std::string> named{VendorFilePath()};
    for (const auto* tiles : {&record.added, &record.givenBack})
      for (const RunRecord::Tile& tile : *tiles) named.push_back(TilePath(tile.level, tile.x, tile.y));
    for (const RunRecord::File& file : record.files) named.push_back(RecordedFilePath(file));
    for (const std::string& path : named) {
      const std::size_t slash = path.rfind('\\');
      const std::string temporary =
          platform::ReplacingFile::temporaryPathFor(fs::path(path.substr(slash + 1))).filename().string();
      RemoveIfThere(JoinCardPath(path.substr(0, slash), temporary));
    }
  }

  // Each file only while it is the one the write found or put there, which its record names. The
  // tiles' folders go as they empty; the record keeps the directory. A file the way would take off
  // that is not so is told: written anew with the same bytes, or with other bytes.
  const auto matches = [&](const std::string& path, const std::vector<RunRecord::NamedFile>& named) {
    // A file the record does not name is none the write found or put there: never the put-right's.
    const RunRecord::Identity* recorded = RunRecord::Find(named, CardPathOf(path));
    if (!recorded) return false;
    const bool sameBytes = StillTheFile(path, recorded, Match::kBytes);
    if (sameBytes && StillTheFile(path, recorded, Match::kExact)) return true;
    if (sameBytes) {
      takes.rewritten.push_back(path);
      return match == Match::kBytes;
    }
    if (FileOnCard(path)) takes.differing.push_back(path);
    return false;
  };
  const auto held = [&](const std::string& path) { return matches(path, record.held); };
  const auto placed = [&](const std::string& path) { return matches(path, record.placed); };
  const auto takeOff = [&](const std::string& path) {
    takes.files.push_back(path);
    if (!listOnly) RemoveIfThere(path);
  };
  const auto takeOffTile = [&](const RunRecord::Tile& tile, bool itsOwn) {
    if (itsOwn) takes.files.push_back(TilePath(tile.level, tile.x, tile.y));
    if (listOnly) return;
    if (!itsOwn || !DeleteTile(tile.level, tile.x, tile.y)) RemoveEmptyTileFolders(tile.level, tile.x, tile.y);
  };
  const bool finish = way == PutRightWay::kFinish;
  for (const RunRecord::Tile& tile : record.givenBack)
    takeOffTile(tile, finish && held(TilePath(tile.level, tile.x, tile.y)));
  for (const RunRecord::Tile& tile : record.added)
    takeOffTile(tile, !finish && placed(TilePath(tile.level, tile.x, tile.y)));
  for (const RunRecord::File& file : record.files) {
    const std::string path = RecordedFilePath(file);
    if (finish ? record.mapLeaves && held(path) : file.added && placed(path)) takeOff(path);
  }
  if (!listOnly) {
    RemoveFolderIfEmpty(JoinCardPath(DataFolder(), "ICON"));
    RemoveFolderIfEmpty(DataFolder());
  }
  const bool vendorGoes =
      vendorRecordGoes ? *vendorRecordGoes
                       : (finish ? record.mapLeaves && held(VendorFilePath())
                                 : record.vendorRecordAdded && placed(VendorFilePath()));
  if (vendorGoes) {
    VendorList onCard;
    takes.vendorRecord = listOnly ? VendorsOnCardWithout(directory_.Text(), onCard)
                                  : WithdrawVendorOnCard(directory_.Text());
  }
  if (finish && record.mapLeaves && !startPositionFile.empty()) {
    const std::string start = StartPositionPath(startPositionFile);
    if (held(start)) takeOff(start);
  }
  return takes;
}

void CardFileSet::FinishRunRecord(bool* gone) {
  if (!RemoveRunRecord()) return;
  if (gone) *gone = true;
  RemoveFolderIfEmpty(JoinCardPath(root_.Text(), directory_.Text()));
  SyncChanges();
}

}  // namespace tilewright
