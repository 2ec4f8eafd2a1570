#include "cardfiles/card_file_set.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cardfiles/card_paths.h"
#include "platform/drive_table.h"
#include "platform/file_probes.h"
#include "platform/system_error.h"

namespace tilewright {
namespace fs = std::filesystem;

namespace {

// The host path of a drive path, or nothing when the drive or card is not there.
bool tryResolve(const std::string& drivePath, fs::path& host) {
  try {
    host = ResolveCardPath(drivePath, false);
    return true;
  } catch (const KDF2Exception&) {
    return false;
  }
}

std::string parentOf(const std::string& drivePath) {
  const std::size_t slash = drivePath.rfind('\\');
  return slash == std::string::npos ? std::string() : drivePath.substr(0, slash);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the five digit-pair folders below a level folder; the first characters of the folder
// names and of the file name are the digits of x, the second ones those of y.
void collectTiles(const fs::path& folder, int depth, const std::string& xs, const std::string& ys, int level,
                  std::int64_t cluster, std::vector<TileEntry>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.size() < 2 || !isDigit(name[0]) || !isDigit(name[1])) continue;
    std::error_code statError;
    const fs::file_status status = it->symlink_status(statError);
    if (statError) continue;
    if (fs::is_directory(status)) {
      if (depth < 5) collectTiles(it->path(), depth + 1, xs + name[0], ys + name[1], level, cluster, out);
      continue;
    }
    if (depth != 5 || !fs::is_regular_file(status) || name.substr(2) != ".map") continue;
    const auto size = it->file_size(statError);
    if (statError || size == 0) continue;
    TileEntry entry;
    entry.level = static_cast<std::int16_t>(level);
    entry.wanted = 1;
    entry.x = std::stoi(xs + name[0]);
    entry.y = std::stoi(ys + name[1]);
    entry.existingSize = static_cast<std::int32_t>(ClusterRounded(static_cast<std::int64_t>(size), cluster));
    out.push_back(entry);
  }
}

}  // namespace

CardFileSet::CardFileSet() { FileLayer::Start(); }
CardFileSet::~CardFileSet() { FileLayer::Stop(); }

void CardFileSet::SetRoot(const std::string& path) {
  SharedString root(path);
  root.TrimRight("\\");
  root_ = root;
  if (root_.IsEmpty()) return;
  try {
    const fs::path drive = platform::resolveWindowsPath(std::string(root_.View().substr(0, 2)) + "\\");
    const auto space = platform::fileSystemSpace(drive);
    if (space.clusterSize > 0 && space.clusterSize <= (1u << 30))
      clusterSize_ = static_cast<int>(space.clusterSize);
  } catch (const std::exception&) {
    // The last known cluster size stays.
  }
}

bool CardFileSet::QueryFreeSpace() {
  if (root_.IsEmpty()) return false;
  try {
    const fs::path drive = ResolveCardPath(std::string(root_.View().substr(0, 2)) + "\\", true);
    freeBytes_ = platform::fileSystemSpace(drive).freeBytes;
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (const KDF2Exception&) {
    return false;
  }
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

bool CardFileSet::OpenOptional(const std::string& drivePath, CardFileReader& reader) const {
  return reader.Open(drivePath);
}

// --- reading --------------------------------------------------------------------------------

void CardFileSet::ReadVendors() {
  RequireRoot();
  vendors.Clear();
  vendorIndex_ = -1;
  directory_ = SharedString();
  CardFileReader reader;
  if (!OpenOptional(VendorFilePath(), reader)) return;
  CardInput in(reader);
  vendors.Read(in);
}

bool CardFileSet::MapSetExists() {
  CardFileReader reader;
  return OpenOptional(DataFile("MAPMNG", "DAT"), reader);
}

bool CardFileSet::MapSetCheck() {
  CardFileReader reader;
  if (!OpenOptional(DataFile("MAPMNG", "DAT"), reader)) return true;
  try {
    MapSetRecord onCard;
    CardInput in(reader);
    onCard.Read(in);
    return onCard.Matches(mapSet);
  } catch (const KDF2Exception&) {
    return false;
  }
}

void CardFileSet::ReadIconDefinitions() {
  CardFileReader reader;
  if (!OpenOptional(DataFile("ICONDEF", "DAT"), reader)) return;
  iconDefs.Reset();
  CardInput in(reader);
  iconDefs.Read(in);
}

void CardFileSet::ReadIconFiles() {
  for (auto& [name, set] : iconSets) {
    CardFileReader reader;
    if (!OpenOptional(IconFile(name), reader)) continue;
    CardInput in(reader);
    set.Read(in);
  }
}

// --- writing --------------------------------------------------------------------------------

void CardFileSet::CreateFolders(const std::string& folder) const {
  if (sizeMode_ || folder.size() <= 3) return;  // a bare drive is never created
  const fs::path host = ResolveCardPath(folder, true);
  try {
    const auto fault = platform::fileFaultFor(host);
    if (fault && fault->errorNumber != ENOSPC) platform::checkWriteFault(host, "mkdir");
  } catch (const platform::SystemError& error) {
    throw KDF2Exception{1, FileErrorFromErrno(error.errorNumber(), true)};
  }
  std::error_code ec;
  fs::create_directories(host, ec);
  if (ec) throw KDF2Exception{1, FileErrorFromErrno(ec.value(), true)};
}

void CardFileSet::WriteFile(const std::string& drivePath, CardFileContent& content) {
  CreateFolders(parentOf(drivePath));
  CardFileWriter writer;
  if (!writer.Open(drivePath, clusterSize_, sizeMode_)) throw KDF2Exception{1, writer.LastError()};
  if (content.date == 0) content.date = date_;
  if (content.version == 0) content.version = version_;
  CardOutput out(writer);
  content.Serialise(out);  // a throw here leaves no file: the writer discards its temporary
  if (!writer.Close()) throw KDF2Exception{1, writer.LastError()};
  sizeTotal_ += static_cast<std::int32_t>(ClusterRounded(writer.Bytes(), clusterSize_));
}

void CardFileSet::WriteVendorsStylesAndIconDefs() {
  RequireRoot();
  CreateFolders(root_.Text());
  WriteFile(VendorFilePath(), vendors);
  for (auto& [name, styles] : styleSets) WriteFile(DataFile(name, "LAY"), styles);
  WriteFile(DataFile("ICONDEF", "DAT"), iconDefs);
}

void CardFileSet::WriteMapSet() { WriteFile(DataFile("MAPMNG", "DAT"), mapSet); }

void CardFileSet::WritePalettes() {
  for (auto& [name, palette] : palettes) WriteFile(DataFile(name, "CPT"), palette);
}

void CardFileSet::WriteIconFiles() {
  for (auto& [name, set] : iconSets) WriteFile(IconFile(name), set);
}

void CardFileSet::WriteTile(TileContent& tile) {
  RequireRoot();
  if (currentLevel_ < 0) throw KDF2Exception{3, 1};
  WriteFile(TilePath(currentLevel_, tile.TileX(), tile.TileY()), tile);
}

// --- sizes and deletion ---------------------------------------------------------------------

std::int32_t CardFileSet::FileSizeOnCard(const std::string& drivePath) const {
  fs::path host;
  if (!tryResolve(drivePath, host)) return 0;
  std::error_code ec;
  if (!fs::is_regular_file(host, ec)) return 0;
  const auto size = fs::file_size(host, ec);
  if (ec) return 0;
  return static_cast<std::int32_t>(ClusterRounded(static_cast<std::int64_t>(size), clusterSize_));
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

std::int32_t CardFileSet::ManagementSize() const {
  std::int32_t total = 0;
  for (const std::string& file : ManagementFiles(true)) total += FileSizeOnCard(file);
  return total;
}

void CardFileSet::RemoveFolderIfEmpty(const std::string& folder) const {
  fs::path host;
  if (tryResolve(folder, host)) ::rmdir(host.c_str());  // fails, as wanted, when not empty
}

std::int32_t CardFileSet::DeleteManagementFiles() {
  std::int32_t total = 0;
  for (const std::string& file : ManagementFiles(false)) {
    // An empty file counts nothing but still goes, or it would keep its folders on the card.
    fs::path host;
    std::error_code ec;
    if (!tryResolve(file, host) || !fs::is_regular_file(host, ec)) continue;
    total += FileSizeOnCard(file);
    if (!sizeMode_) ::unlink(host.c_str());
  }
  if (!sizeMode_) {
    RemoveFolderIfEmpty(JoinCardPath(DataFolder(), "ICON"));
    RemoveFolderIfEmpty(DataFolder());
    RemoveFolderIfEmpty(JoinCardPath(root_.Text(), directory_.Text()));
  }
  return total;
}

bool CardFileSet::DeleteTile(int level, std::int32_t x, std::int32_t y) {
  if (sizeMode_) return false;
  const std::string path = TilePath(level, x, y);
  fs::path host;
  if (!tryResolve(path, host)) return false;
  try {
    platform::checkWriteFault(host, "delete");
  } catch (const platform::SystemError&) {
    return false;
  }
  if (::unlink(host.c_str()) != 0) return false;
  // The five digit folders, the level folder and the directory, deepest first.
  fs::path folder = host.parent_path();
  for (int i = 0; i < 7; ++i, folder = folder.parent_path()) {
    if (::rmdir(folder.c_str()) != 0) break;
  }
  return true;
}

void CardFileSet::ListTiles(int level, std::vector<TileEntry>& out) const {
  out.clear();
  if (level < 0 || level >= kTileLevels) throw KDF2Exception{3, 1};
  const std::string tile = TilePath(level, 0, 0);
  const std::string levelFolder = tile.substr(0, tile.size() - TileRelativePath(level, 0, 0).size() + 1);
  fs::path host;
  if (!tryResolve(levelFolder, host)) return;
  collectTiles(host, 0, "", "", level, clusterSize_, out);
  std::sort(out.begin(), out.end(),
            [](const TileEntry& a, const TileEntry& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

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
