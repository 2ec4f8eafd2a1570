#include "cardfiles/card_file_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "cardfiles/card_paths.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace tilewright {
namespace fs = std::filesystem;

namespace {

std::string parentOf(const std::string& drivePath) {
  const std::size_t slash = drivePath.rfind('\\');
  return slash == std::string::npos ? std::string() : drivePath.substr(0, slash);
}

std::string driveOf(const SharedString& root) { return std::string(root.View().substr(0, 2)) + "\\"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The errors that mean a file or folder is not there: nothing else does.
bool IsAbsence(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

// A folder or file that is there but cannot be read (a reader maps some errors to "not found").
KDF2Exception ListingError(const platform::SystemError& error) {
  const FileError code = FileErrorOf(error, false);
  return KDF2Exception{1, code == kFileNotFound ? kFileOtherError : code};
}

// Walks the five digit-pair folders below a level folder; the first characters of the folder
// names and of the file name are the digits of x, the second ones those of y.
void collectTiles(const platform::FileSystem& fileSystem, const fs::path& folder, int depth,
                  const std::string& xs, const std::string& ys, int level, std::int64_t cluster,
                  std::vector<TileEntry>& out) {
  std::vector<platform::FolderEntry> entries;
  try {
    entries = fileSystem.list(folder);
  } catch (const platform::SystemError& error) {
    // A level not written has no folder. Below it, a folder that was just listed and is not
    // there, or one that cannot be read, may hold tiles: a listing that missed them would have
    // them taken for given back or left behind.
    if (depth == 0 && IsAbsence(error.errorNumber())) return;
    throw ListingError(error);
  }
  for (const platform::FolderEntry& entry : entries) {
    std::string name = entry.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.size() < 2 || !isDigit(name[0]) || !isDigit(name[1])) continue;
    platform::EntryKind kind = entry.kind;
    if (kind == platform::EntryKind::kOther) {
      // A listing that could not tell the entry's kind (or a link): the entry itself says.
      try {
        kind = fileSystem.status(folder / entry.name).kind;
      } catch (const platform::SystemError& error) {
        throw ListingError(error);
      }
    }
    if (kind == platform::EntryKind::kFolder) {
      if (depth < 5)
        collectTiles(fileSystem, folder / entry.name, depth + 1, xs + name[0], ys + name[1], level, cluster,
                     out);
      continue;
    }
    if (depth != 5 || kind != platform::EntryKind::kFile || name.substr(2) != ".map") continue;
    std::uint64_t size = 0;
    try {
      size = fileSystem.status(folder / entry.name).size;
    } catch (const platform::SystemError& error) {
      throw ListingError(error);
    }
    if (size == 0) continue;
    TileEntry tile;
    tile.level = static_cast<std::int16_t>(level);
    tile.wanted = 1;
    tile.x = std::stoi(xs + name[0]);
    tile.y = std::stoi(ys + name[1]);
    tile.existingSize = static_cast<std::int32_t>(ClusterRounded(static_cast<std::int64_t>(size), cluster));
    out.push_back(tile);
  }
}

}  // namespace

CardFileSet::CardFileSet() { FileLayer::Start(); }
CardFileSet::~CardFileSet() { FileLayer::Stop(); }

void CardFileSet::SetRoot(const std::string& path) {
  SharedString root(path);
  root.TrimRight("\\");
  root_ = root;
  folders_.forget();
  forecast_.Forget();
  if (root_.IsEmpty()) return;
  try {
    const auto space = platform::currentFileSystem()->space(folders_.find(driveOf(root_)));
    if (space.clusterSize > 0 && space.clusterSize <= (1u << 30))
      clusterSize_ = static_cast<int>(space.clusterSize);
  } catch (const platform::SystemError&) {
    // The last known cluster size stays.
  }
}

bool CardFileSet::QueryFreeSpace() {
  if (root_.IsEmpty()) return false;
  try {
    freeBytes_ = platform::currentFileSystem()->space(folders_.find(driveOf(root_))).freeBytes;
    return true;
  } catch (const platform::SystemError&) {
    return false;
  }
}

namespace {

// Files and folders a card keeps deeper than this are none of the program's: a tile lies eight
// folders down.
constexpr int kDeepestLook = 12;

void LookAtFolder(const platform::FileSystem& files, const fs::path& folder, const std::string& path, int depth,
                  FileDigester& look) {
  std::vector<platform::FolderEntry> entries = files.list(folder);
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  for (const platform::FolderEntry& entry : entries) {
    const std::string below = path + "/" + entry.name;
    const platform::EntryStatus status = files.status(folder / entry.name);
    std::string line = below + " " + std::to_string(static_cast<int>(status.kind));
    if (status.kind == platform::EntryKind::kFile)
      line += " " + std::to_string(status.size) + " " + std::to_string(status.modifiedNs);
    line += "\n";
    look.Add(line.data(), line.size());
    if (status.kind == platform::EntryKind::kFolder && depth < kDeepestLook)
      LookAtFolder(files, folder / entry.name, below, depth + 1, look);
  }
}

}  // namespace

std::string CardFileSet::StillnessLook() const {
  RequireRoot();
  FileDigester look;
  try {
    LookAtFolder(*platform::currentFileSystem(), folders_.find(driveOf(root_)), "", 0, look);
  } catch (const platform::SystemError& error) {
    throw ReadError(driveOf(root_), FileErrorOf(error, false));
  }
  const FileDigest digest = look.Finish();
  return std::string(digest.begin(), digest.end());
}

void CardFileSet::SelectVendor(int index) {
  if (index < 0 || index >= static_cast<int>(vendors.records.size())) throw KDF2Exception{3, 1};
  SharedString code(vendors.records[static_cast<std::size_t>(index)].code);
  code.TrimRight("\\");
  directory_ = code;
  vendorIndex_ = index;
}

void CardFileSet::SetCurrentLevel(int level) {
  if (level >= kTileLevels) throw KDF2Exception{3, 1};
  currentLevel_ = level;
}

void CardFileSet::RequireRoot() const {
  if (root_.IsEmpty()) throw KDF2Exception{3, 2};
}

std::string CardFileSet::VendorFilePath() const {
  RequireRoot();
  return JoinCardPath(root_.Text(), "VENDER.DAT");
}

std::string CardFileSet::DataFolder() const {
  RequireRoot();
  if (directory_.IsEmpty()) throw KDF2Exception{3, 2};
  return JoinCardPath(JoinCardPath(root_.Text(), directory_.Text()), "DATA");
}

std::string CardFileSet::DataFile(const std::string& name, const char* extension) const {
  return JoinCardPath(DataFolder(), name + "." + extension);
}

std::string CardFileSet::IconFile(const std::string& name) const {
  return JoinCardPath(JoinCardPath(DataFolder(), "ICON"), name + ".ICO");
}

std::string CardFileSet::TilePath(int level, std::int32_t x, std::int32_t y) const {
  RequireRoot();
  if (directory_.IsEmpty()) throw KDF2Exception{3, 2};
  if (level < 0 || level >= kTileLevels) throw KDF2Exception{3, 1};
  return JoinCardPath(JoinCardPath(root_.Text(), directory_.Text()), TileRelativePath(level, x, y));
}

bool CardFileSet::Find(const std::string& drivePath, fs::path& host) const {
  try {
    host = folders_.find(drivePath);
    return true;
  } catch (const platform::SystemError&) {
    return false;
  }
}

KDF2Exception CardFileSet::ReadError(const std::string& drivePath, FileError error) const {
  if (folders_.driveGone(drivePath)) return KDF2Exception{1, kFileNotReady};
  return KDF2Exception{1, error == kFileNotFound ? kFileOtherError : error};
}

bool CardFileSet::OpenOptional(const std::string& drivePath, CardFileReader& reader) const {
  // Only a file that is not there is absent. A card that fails to open or list (EIO, EACCES, a
  // process out of descriptors) may well hold it: taking that for absence would have the
  // put-right delete a whole map, or a vendor list be written again without the other maps.
  fs::path host;
  try {
    host = folders_.find(drivePath);
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    if (error.errorNumber() == ENODEV) throw KDF2Exception{1, kFileInvalidDrive};
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  if (reader.OpenHost(host)) return true;
  const FileError error = reader.LastError();
  if (error == kFileNotFound) {
    try {
      if (platform::currentFileSystem()->status(host).kind == platform::EntryKind::kMissing) return false;
    } catch (const platform::SystemError& statusError) {
      throw ReadError(drivePath, FileErrorOf(statusError, false));
    }
  }
  throw ReadError(drivePath, error);
}

// --- reading --------------------------------------------------------------------------------

namespace {

// Reads a card file with `read`; a file that does not read whole is told as the damaged file it is.
void ReadWhole(const std::string& drivePath, const std::function<void()>& read) {
  try {
    read();
  } catch (const DamagedCardFile&) {
    throw;
  } catch (const KDF2Exception& error) {
    if (error.code != 4) throw;
    throw DamagedCardFile{error, drivePath};
  }
}

}  // namespace

void CardFileSet::ReadVendors(const std::string& ownCode) {
  RequireRoot();
  vendors.Clear();
  vendorIndex_ = -1;
  directory_ = SharedString();
  CardFileReader reader;
  if (!OpenOptional(VendorFilePath(), reader)) return;
  CardInput in(reader);
  try {
    ReadWhole(VendorFilePath(), [&] { vendors.Read(in); });
  } catch (const DamagedCardFile& damaged) {
    // Told as what mends it: deleting this map's data, unless another map's record would go with it.
    CardFileReader again;
    VendorList whole;
    if (OpenOptional(VendorFilePath(), again)) {
      CardInput wholeIn(again);
      whole.ReadWholeRecords(wholeIn);
    }
    vendors.Clear();
    if (OtherMapFolderUnlisted(whole, ownCode)) throw SharedCardFileDamaged{damaged};
    throw;
  }
  // Written again by this set, the list carries its date and version like every file it writes.
  vendors.date = 0;
  vendors.version = 0;
}

bool CardFileSet::MapSetExists() {
  CardFileReader reader;
  return OpenOptional(DataFile("MAPMNG", "DAT"), reader);
}

bool CardFileSet::MapSetCheck() {
  CardFileReader reader;
  if (!OpenOptional(DataFile("MAPMNG", "DAT"), reader)) return true;
  MapSetRecord onCard;
  try {
    CardInput in(reader);
    ReadWhole(DataFile("MAPMNG", "DAT"), [&] { onCard.Read(in); });
  } catch (const KDF2Exception& error) {
    // A map set that does not read whole (a copy cut short, DamagedCardFile) is no map set of
    // another kind: every failure passes on.
    if (error.code == 1) throw ReadError(DataFile("MAPMNG", "DAT"), static_cast<FileError>(error.subcode));
    throw;
  }
  // One that reads whole and describes other levels is another map set.
  return onCard.Matches(mapSet);
}

void CardFileSet::ReadIconDefinitions() {
  CardFileReader reader;
  if (!OpenOptional(DataFile("ICONDEF", "DAT"), reader)) return;
  iconDefs.Reset();
  CardInput in(reader);
  ReadWhole(DataFile("ICONDEF", "DAT"), [&] { iconDefs.Read(in); });
}

void CardFileSet::ReadIconFiles() {
  for (auto& [name, set] : iconSets) {
    CardFileReader reader;
    if (!OpenOptional(IconFile(name), reader)) continue;
    CardInput in(reader);
    ReadWhole(IconFile(name), [&] { set.Read(in); });
  }
}

// --- writing --------------------------------------------------------------------------------

KDF2Exception CardFileSet::WriteError(const std::string& drivePath, FileError error) const {
  if (error != kFileInvalidDrive && error != kFileInvalidName && folders_.driveGone(drivePath))
    return KDF2Exception{1, kFileNotReady};
  return KDF2Exception{1, error};
}

void CardFileSet::CreateFolders(const std::string& folder) {
  if (sizeMode_ || folder.size() <= 3) return;  // a bare drive is never created
  try {
    folders_.makeFolder(folder);
  } catch (const platform::SystemError& error) {
    throw WriteError(folder, FileErrorOf(error, true));
  }
  HandFoldersToBatch();
}

fs::path CardFileSet::OpenForWriting(const std::string& drivePath, CardFileWriter& writer) const {
  // A folder remembered from earlier may have gone since (deleted by someone else): then the
  // folders are looked up once more before the failure counts.
  for (int attempt = 0;; ++attempt) {
    try {
      fs::path host = folders_.prepareFile(drivePath);
      if (writer.OpenHost(host, clusterSize_, batch_.get())) return host;
    } catch (const platform::SystemError& error) {
      throw WriteError(drivePath, FileErrorOf(error, true));
    }
    if (writer.LastError() != kFileNotFound || attempt == 1) throw WriteError(drivePath, writer.LastError());
    folders_.forget();
  }
}

bool CardFileSet::SameAsOnCard(const std::string& drivePath, const std::vector<std::uint8_t>& bytes) const {
  CardFileReader reader;
  fs::path host;
  // A copy that cannot be read is written again, which mends it.
  if (!Find(drivePath, host) || !reader.OpenHost(host) ||
      reader.Size() != static_cast<std::int64_t>(bytes.size()))
    return false;
  std::vector<std::uint8_t> onCard(bytes.size());
  return bytes.empty() ||
         (reader.Transfer(onCard.data(), static_cast<int>(onCard.size())) == static_cast<int>(bytes.size()) &&
          onCard == bytes);
}

void CardFileSet::WriteFile(const std::string& drivePath, CardFileContent& content, bool unlessUnchanged) {
  folderBytes_ += FolderRoom(forecast_.AddFile(drivePath));
  if (content.date == 0) content.date = date_;
  if (content.version == 0) content.version = version_;
  CardMemoryWriter memory;
  if (unlessUnchanged) {
    CardOutput out(memory);
    content.Serialise(out);
    if (SameAsOnCard(drivePath, memory.Bytes())) {
      sizeTotal_ += static_cast<std::int32_t>(ClusterRounded(memory.Bytes().size(), clusterSize_));
      return;
    }
  }
  CardFileWriter writer;
  fs::path host;
  if (sizeMode_) {
    if (!writer.OpenForSize(clusterSize_)) throw KDF2Exception{1, writer.LastError()};
  } else {
    host = OpenForWriting(drivePath, writer);
    HandFoldersToBatch();
    if (batch_ && record_) writer.TakeDigest();
  }
  CardOutput out(writer);
  if (unlessUnchanged) {
    out.PutBytes(memory.Bytes().data(), memory.Bytes().size());
  } else {
    content.Serialise(out);  // a throw here leaves no file: the writer discards its temporary
  }
  if (!writer.Close()) throw KDF2Exception{1, writer.LastError()};
  const auto size = static_cast<std::int32_t>(ClusterRounded(writer.Bytes(), clusterSize_));
  sizeTotal_ += size;
  rewritten_ += size;
  if (batch_ && !sizeMode_) {
    batchBytes_ += size;
    batchFiles_.push_back({host, drivePath, static_cast<std::uint64_t>(writer.Bytes()), writer.Digest()});
  }
}

void CardFileSet::OpenBatch() {
  if (batch_) return;
  batch_ = std::make_unique<platform::ReplacingFileBatch>(platform::currentFileSystem());
  folders_.deferFolderSyncs(&foldersMade_);
}

void CardFileSet::CloseBatch() {
  folders_.deferFolderSyncs(nullptr);
  foldersMade_.clear();
  batch_.reset();
  batchFiles_.clear();
  batchBytes_ = 0;
}

void CardFileSet::HandFoldersToBatch() {
  if (!batch_) return;
  for (std::filesystem::path& folder : foldersMade_) batch_->syncWithFiles(std::move(folder));
  foldersMade_.clear();
}

std::size_t CardFileSet::BatchFiles() const { return batch_ ? batch_->size() : 0; }

std::size_t CardFileSet::BatchPlaced() const {
  if (!batch_) return 0;
  const std::size_t placed = batch_->placed().size();
  return recordFirst_ && placed > 0 ? placed - 1 : placed;  // the record's own copy is none of them
}

void CardFileSet::CommitBatch(const std::function<void()>& betweenRenames) {
  if (!batch_) return;
  batchBytes_ = 0;
  recordFirst_ = false;
  try {
    if (batch_->size() > 0) {
      // The removals made before go to the medium with the files' bytes, at no extra sync.
      for (std::filesystem::path& folder : TakeUnsyncedFolders()) batch_->syncWithFiles(std::move(folder));
      if (record_ && !sizeMode_) NameTheBatchInTheRecord();
    }
    batchFiles_.clear();
    batch_->commit(betweenRenames);
  } catch (const platform::SystemError& error) {
    batchFiles_.clear();
    throw WriteError(root_.Text(), FileErrorOf(error, true));
  } catch (...) {
    batchFiles_.clear();
    throw;
  }
}

void CardFileSet::StartBatchStage() {
  if (batch_ && !sizeMode_) batch_->startStage();
}

std::vector<std::filesystem::path> CardFileSet::TakeUnsyncedFolders() const {
  std::set<fs::path> folders;
  if (unsynced_.empty()) return {};
  const auto fileSystem = platform::currentFileSystem();
  // A card gone meanwhile fails here rather than have its mount point's disk synced instead.
  fs::path drive = folders_.find(driveOf(root_));
  if (!drive.has_filename()) drive = drive.parent_path();  // "E:\" resolves with a trailing separator
  for (const fs::path& folder : unsynced_)
    folders.insert(platform::nearestFolder(*fileSystem, folder, drive));
  unsynced_.clear();
  return {folders.begin(), folders.end()};
}

void CardFileSet::SyncChanges() {
  if (sizeMode_ || unsynced_.empty()) return;
  try {
    platform::currentFileSystem()->flushTogether(TakeUnsyncedFolders());
  } catch (const platform::SystemError& error) {
    throw WriteError(root_.Text(), FileErrorOf(error, true));
  }
}

void CardFileSet::DiscardBatch(std::size_t from) {
  if (!batch_) return;
  batch_->discard(from);
  if (from < batchFiles_.size()) batchFiles_.resize(from);
  if (from == 0) batchBytes_ = 0;
}

void CardFileSet::WriteVendorsStylesAndIconDefs() {
  RequireRoot();
  CreateFolders(root_.Text());
  WriteFile(VendorFilePath(), vendors, true);
  for (auto& [name, styles] : styleSets) WriteFile(DataFile(name, "LAY"), styles, true);
  WriteFile(DataFile("ICONDEF", "DAT"), iconDefs, true);
}

// Written anew whatever the card holds: the write's commit, by which a put-right tells a write that
// reached it from one that did not, or from a card put back as it was before the write.
void CardFileSet::WriteMapSet() { WriteFile(DataFile("MAPMNG", "DAT"), mapSet); }

void CardFileSet::WritePalettes() {
  for (auto& [name, palette] : palettes) WriteFile(DataFile(name, "CPT"), palette, true);
}

void CardFileSet::WriteIconFiles() {
  for (auto& [name, set] : iconSets) WriteFile(IconFile(name), set, true);
}

void CardFileSet::WriteManagementFiles(const std::function<void()>& between) {
  StartBatchStage();
  WriteIconFiles();
  between();
  WriteVendorsStylesAndIconDefs();
  between();
  WritePalettes();
  between();
  StartBatchStage();
  WriteMapSet();
}

std::int64_t CardFileSet::ManagementRewriteRoom() {
  struct Measuring {
    CardFileSet& set;
    bool sizeMode = set.sizeMode_;
    std::int32_t sizeTotal = set.sizeTotal_;
    CardFolderForecast forecast = set.forecast_;
    std::int64_t folderBytes = set.folderBytes_;
    ~Measuring() {
      set.sizeMode_ = sizeMode;
      set.sizeTotal_ = sizeTotal;
      set.forecast_ = std::move(forecast);
      set.folderBytes_ = folderBytes;
    }
  };
  {
    Measuring measuring{*this};
    sizeMode_ = true;
    rewritten_ = 0;
    WriteManagementFiles([] {});
  }
  // The management files' own folders when the card lacks them; the folders above them are made
  // by the tiles, which are written first.
  int folders = forecast_.Exists(DataFolder()) ? 0 : 1;
  if (!iconSets.empty() && !forecast_.Exists(JoinCardPath(DataFolder(), "ICON"))) ++folders;
  return rewritten_ + FolderRoom(folders);
}

void CardFileSet::WriteTile(TileContent& tile) {
  RequireRoot();
  if (currentLevel_ < 0) throw KDF2Exception{3, 1};
  WriteFile(TilePath(currentLevel_, tile.TileX(), tile.TileY()), tile);
}

// --- sizes and deletion ---------------------------------------------------------------------

std::int32_t CardFileSet::FileSizeOnCard(const std::string& drivePath) const {
  try {
    const platform::EntryStatus status = platform::currentFileSystem()->status(folders_.find(drivePath));
    if (status.kind != platform::EntryKind::kFile) return 0;
    return static_cast<std::int32_t>(ClusterRounded(static_cast<std::int64_t>(status.size), clusterSize_));
  } catch (const platform::SystemError& error) {
    // A file that cannot be looked at may be there: counted as nothing, the figures would lie.
    if (IsAbsence(error.errorNumber())) return 0;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
}

std::vector<std::string> CardFileSet::ManagementFiles(bool withVendors) const {
  std::vector<std::string> files;
  if (withVendors) files.push_back(VendorFilePath());
  files.push_back(DataFile("MAPMNG", "DAT"));
  for (const auto& entry : styleSets) files.push_back(DataFile(entry.first, "LAY"));
  files.push_back(DataFile("ICONDEF", "DAT"));
  for (const auto& entry : palettes) files.push_back(DataFile(entry.first, "CPT"));
  for (const auto& entry : iconSets) files.push_back(IconFile(entry.first));
  return files;
}

std::optional<std::vector<std::string>> CardFileSet::FolderEntries(const std::string& drivePath) const {
  const auto fileSystem = platform::currentFileSystem();
  std::vector<platform::FolderEntry> entries;
  try {
    entries = fileSystem->list(folders_.find(drivePath));
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return std::nullopt;
    throw ReadError(drivePath, FileErrorOf(error, false));
  }
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries)
    if (!platform::ReplacingFile::isTemporaryName(entry.name) && entry.name != RunRecord::kFileName)
      names.push_back(entry.name);
  return names;
}

std::int64_t CardFileSet::FolderRoomForTile(int level, std::int32_t x, std::int32_t y) {
  return FolderRoom(forecast_.FoldersFor(TilePath(level, x, y)));
}

void CardFileSet::CountTileFolders(int level, std::int32_t x, std::int32_t y) {
  folderBytes_ += FolderRoom(forecast_.AddFile(TilePath(level, x, y)));
}

std::int64_t CardFileSet::CountTileRemoval(int level, std::int32_t x, std::int32_t y) {
  // The five digit folders, the level folder and the directory, as DeleteTile removes them.
  const std::int64_t freed = FolderRoom(forecast_.RemoveFileAndEmptiedFolders(TilePath(level, x, y), 7));
  folderBytes_ -= freed;
  return freed;
}

std::int32_t CardFileSet::ManagementSize() const {
  std::int32_t total = 0;
  for (const std::string& file : ManagementFiles(true)) total += FileSizeOnCard(file);
  return total;
}

void CardFileSet::RemoveFolderIfEmpty(const std::string& folder) const {
  fs::path host;
  try {
    host = folders_.find(folder);
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(folder, FileErrorOf(error, false));
  }
  try {
    // False, as wanted, when the folder is not empty. A card that refuses fails the run that
    // takes the folder away: its success would leave the folder behind.
    if (platform::currentFileSystem()->removeFolder(host)) {
      folders_.forget(folder);
      NoteRemovalIn(host.parent_path());
    }
  } catch (const platform::SystemError& error) {
    throw WriteError(folder, FileErrorOf(error, true));
  }
}

std::int32_t CardFileSet::DeleteManagementFiles() {
  std::int32_t total = 0;
  const auto fileSystem = platform::currentFileSystem();
  for (const std::string& file : ManagementFiles(false)) {
    // Only a file that is not there needs no removal: one left behind unnoticed would keep its
    // folder, and the folder's vendor record, on the card while the write reports success.
    fs::path host;
    try {
      host = folders_.find(file);
      if (fileSystem->status(host).kind != platform::EntryKind::kFile) continue;
    } catch (const platform::SystemError& error) {
      if (IsAbsence(error.errorNumber())) continue;
      throw ReadError(file, FileErrorOf(error, false));
    }
    // An empty file counts nothing but still goes, or it would keep its folders on the card.
    total += FileSizeOnCard(file);
    forecast_.RemoveFile(file);
    if (sizeMode_) continue;
    try {
      if (fileSystem->remove(host)) NoteRemovalIn(host.parent_path());
    } catch (const platform::SystemError& error) {
      if (!IsAbsence(error.errorNumber())) throw WriteError(file, FileErrorOf(error, true));
    }
  }
  for (const std::string& folder :
       {JoinCardPath(DataFolder(), "ICON"), DataFolder(), JoinCardPath(root_.Text(), directory_.Text())}) {
    if (forecast_.RemoveFolderIfEmpty(folder)) folderBytes_ -= FolderRoom(1);
    if (!sizeMode_) RemoveFolderIfEmpty(folder);
  }
  return total;
}

bool CardFileSet::DeleteTile(int level, std::int32_t x, std::int32_t y) {
  if (sizeMode_) return false;
  const std::string path = TilePath(level, x, y);
  const auto fileSystem = platform::currentFileSystem();
  fs::path host;
  try {
    host = folders_.find(path);
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    throw WriteError(path, FileErrorOf(error, true));
  }
  // A removal that fails is no removal: the tile counted as gone would stay on the card.
  try {
    if (!fileSystem->remove(host)) return false;
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    throw WriteError(path, FileErrorOf(error, true));
  }
  NoteRemovalIn(host.parent_path());
  std::string folder = parentOf(path);
  try {
    // The five digit folders, the level folder and the directory, deepest first, as far as they
    // emptied.
    fs::path hostFolder = host.parent_path();
    for (int i = 0; i < 7; ++i, folder = parentOf(folder), hostFolder = hostFolder.parent_path()) {
      if (!fileSystem->removeFolder(hostFolder)) break;
      folders_.forget(folder);
      NoteRemovalIn(hostFolder.parent_path());
    }
  } catch (const platform::SystemError& error) {
    throw WriteError(folder, FileErrorOf(error, true));
  }
  return true;
}

void CardFileSet::RemoveEmptyTileFolders(int level, std::int32_t x, std::int32_t y) {
  if (sizeMode_) return;
  const auto fileSystem = platform::currentFileSystem();
  std::string folder = parentOf(TilePath(level, x, y));
  for (int i = 0; i < 7; ++i, folder = parentOf(folder)) {
    fs::path host;
    try {
      host = folders_.find(folder);
      if (fileSystem->status(host).kind != platform::EntryKind::kFolder) continue;
    } catch (const platform::SystemError& error) {
      if (IsAbsence(error.errorNumber())) continue;
      throw ReadError(folder, FileErrorOf(error, false));
    }
    try {
      if (!fileSystem->removeFolder(host)) return;
    } catch (const platform::SystemError& error) {
      throw WriteError(folder, FileErrorOf(error, true));
    }
    folders_.forget(folder);
    NoteRemovalIn(host.parent_path());
  }
}

void CardFileSet::ListTiles(int level, std::vector<TileEntry>& out) const {
  out.clear();
  if (level < 0 || level >= kTileLevels) throw KDF2Exception{3, 1};
  const std::string tile = TilePath(level, 0, 0);
  const std::string levelFolder = tile.substr(0, tile.size() - TileRelativePath(level, 0, 0).size() + 1);
  fs::path host;
  try {
    host = folders_.find(levelFolder);
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return;
    throw ReadError(levelFolder, FileErrorOf(error, false));
  }
  try {
    collectTiles(*platform::currentFileSystem(), host, 0, "", "", level, clusterSize_, out);
  } catch (const KDF2Exception& error) {
    throw ReadError(levelFolder, static_cast<FileError>(error.subcode));  // not ready when the card went
  }
  std::sort(out.begin(), out.end(),
            [](const TileEntry& a, const TileEntry& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

bool CardFileSet::VendorsOnCardWithout(const std::string& code, VendorList& out) const {
  CardFileReader reader;
  if (!OpenOptional(VendorFilePath(), reader)) return false;
  CardInput in(reader);
  ReadWhole(VendorFilePath(), [&] { out.Read(in); });
  const int index = out.Find(code);
  if (index < 0) return false;
  out.records.erase(out.records.begin() + index);
  return true;
}

std::int32_t CardFileSet::VendorWithdrawalSize(const std::string& code) const {
  VendorList onCard;
  if (!VendorsOnCardWithout(code, onCard)) return 0;
  std::int64_t after = 0;
  if (!onCard.records.empty()) {
    CardMemoryWriter memory;
    CardOutput out(memory);
    onCard.Serialise(out);
    after = ClusterRounded(static_cast<std::int64_t>(memory.Bytes().size()), clusterSize_);
  }
  return static_cast<std::int32_t>(after - FileSizeOnCard(VendorFilePath()));
}

bool CardFileSet::WithdrawVendorOnCard(const std::string& code) {
  if (const int index = vendors.Find(code); index >= 0) {
    vendors.records.erase(vendors.records.begin() + index);
    vendorIndex_ = -1;
  }
  VendorList onCard;
  if (!VendorsOnCardWithout(code, onCard)) return false;
  if (!onCard.records.empty()) {
    WriteFile(VendorFilePath(), onCard);
    return true;
  }
  try {
    const fs::path host = folders_.find(VendorFilePath());
    if (platform::currentFileSystem()->remove(host)) NoteRemovalIn(host.parent_path());
  } catch (const platform::SystemError& error) {
    throw WriteError(VendorFilePath(), FileErrorOf(error, true));
  }
  return true;
}

bool CardFileSet::WithdrawVendorRecord(const std::string& code) {
  try {
    if (!WithdrawVendorOnCard(code)) return false;
  } catch (const DamagedCardFile& damaged) {
    if (damaged.path != VendorFilePath()) throw;
    return MendVendorList(code);
  }
  SyncChanges();
  return true;
}

bool CardFileSet::OtherMapFolderUnlisted(const VendorList& list, const std::string& code) const {
  std::vector<platform::FolderEntry> entries;
  try {
    entries = platform::currentFileSystem()->list(folders_.find(root_.Text()));
  } catch (const platform::SystemError& error) {
    if (IsAbsence(error.errorNumber())) return false;
    throw ReadError(root_.Text(), FileErrorOf(error, false));
  }
  // Folder names as the card keeps them, in any case, as a FAT card reads them.
  const auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind != platform::EntryKind::kFolder || upper(entry.name) == upper(code)) continue;
    const bool listed = std::any_of(list.records.begin(), list.records.end(),
                                    [&](const VendorRecord& record) { return upper(record.code) == upper(entry.name); });
    if (!listed) return true;
  }
  return false;
}

bool CardFileSet::MendVendorList(const std::string& code) {
  CardFileReader reader;
  if (!OpenOptional(VendorFilePath(), reader)) return false;
  VendorList whole;
  {
    CardInput in(reader);
    whole.ReadWholeRecords(in);
  }
  reader.Close();
  if (OtherMapFolderUnlisted(whole, code)) throw SharedCardFileDamaged{{{4, 0}, VendorFilePath()}};
  if (const int index = whole.Find(code); index >= 0) whole.records.erase(whole.records.begin() + index);
  if (const int index = vendors.Find(code); index >= 0) {
    vendors.records.erase(vendors.records.begin() + index);
    vendorIndex_ = -1;
  }
  if (!whole.records.empty()) {
    WriteFile(VendorFilePath(), whole);
  } else {
    try {
      const fs::path host = folders_.find(VendorFilePath());
      if (platform::currentFileSystem()->remove(host)) NoteRemovalIn(host.parent_path());
    } catch (const platform::SystemError& error) {
      throw WriteError(VendorFilePath(), FileErrorOf(error, true));
    }
  }
  SyncChanges();
  return true;
}

bool CardFileSet::CardGone() const { return !root_.IsEmpty() && folders_.driveGone(root_.Text()); }

std::int32_t CardFileSet::DeleteEverything() {
  std::int32_t total = 0;
  std::vector<TileEntry> tiles;
  for (int level = 0; level < mapSet.LevelCount(); ++level) {
    ListTiles(level, tiles);
    for (const TileEntry& tile : tiles) {
      total += tile.existingSize;
      if (!sizeMode_) DeleteTile(level, tile.x, tile.y);
    }
  }
  return total + DeleteManagementFiles();
}

}  // namespace tilewright
