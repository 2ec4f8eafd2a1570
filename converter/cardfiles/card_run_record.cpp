// The record of a write under way on the card, and the put-right of a write that left one.
#include <cerrno>
#include <filesystem>
#include <optional>

#include "cardfiles/card_file_set.h"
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

void CardFileSet::WriteRunRecord(const RunRecord& record) {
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
}

bool CardFileSet::RemoveRunRecord() {
  if (sizeMode_) return false;
  RemoveIfThere(RunRecordPath());
  return true;
}

void CardFileSet::RemoveRunRecordLeftover() {
  if (sizeMode_) return;
  fs::path record;
  try {
    record = folders_.find(RunRecordPath());
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(RunRecordPath(), FileErrorOf(error, false));
  }
  const fs::path temporary = platform::ReplacingFile::temporaryPathFor(record);
  const auto files = platform::currentFileSystem();
  try {
    // Looked at first: a card that is only read takes no change.
    if (files->status(temporary).kind != platform::EntryKind::kFile) return;
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(RunRecordPath(), FileErrorOf(error, false));
  }
  try {
    if (files->remove(temporary)) NoteRemovalIn(temporary.parent_path());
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

void CardFileSet::PutRightUnfinishedRun(const RunRecord& record, const std::string& startPositionFile) {
  if (sizeMode_) return;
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

  // The sheets given back go whole; what the write added goes, or, when the map leaves, the map
  // does. The tiles' folders go as they empty; the record keeps the directory.
  const auto removeTile = [this](const RunRecord::Tile& tile) {
    if (!DeleteTile(tile.level, tile.x, tile.y)) RemoveEmptyTileFolders(tile.level, tile.x, tile.y);
  };
  for (const RunRecord::Tile& tile : record.givenBack) removeTile(tile);
  if (!record.mapLeaves)
    for (const RunRecord::Tile& tile : record.added) removeTile(tile);
  for (const RunRecord::File& file : record.files)
    if (record.mapLeaves || file.added) RemoveIfThere(RecordedFilePath(file));
  RemoveFolderIfEmpty(JoinCardPath(DataFolder(), "ICON"));
  RemoveFolderIfEmpty(DataFolder());
  if (record.mapLeaves || record.vendorRecordAdded) WithdrawVendorOnCard(directory_.Text());
  if (record.mapLeaves && !startPositionFile.empty())
    RemoveIfThere(JoinCardPath(std::string(root_.View().substr(0, 2)), startPositionFile));
}

void CardFileSet::FinishRunRecord(bool* gone) {
  if (!RemoveRunRecord()) return;
  if (gone) *gone = true;
  RemoveFolderIfEmpty(JoinCardPath(root_.Text(), directory_.Text()));
  SyncChanges();
}

}  // namespace tilewright
