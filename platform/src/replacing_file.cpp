/*
 * Writes new contents to a temporary file beside the target and renames it over the target on
 * commit. A lone file is flushed, closed and renamed by its own commit(); one given a batch is
 * only closed there, and the batch later flushes all its files together and renames them stage by
 * stage. Whichever object holds the path of a temporary that never got its rename tries to remove
 * it, at the latest in its destructor.
 */
#include "platform/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/system_error.h"

namespace platform {
namespace {

constexpr std::string_view kTemporarySuffix = ".partial";
// The longest file name, in bytes, that the file systems of cards and disks take.
constexpr std::size_t kMaxNameBytes = 255;
// An extension longer than this is taken as part of the name when a name must be shortened.
constexpr std::size_t kMaxKeptExtension = 16;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// FNV-1a: distinct long names that share their start keep distinct temporary names.
std::string hashText(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(8, '0');
  // Filled from the last digit back, so a small hash keeps its leading zeros and the text is 8
  // characters long whatever the value.
  for (int i = 7; i >= 0; --i, hash >>= 4) hex[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
  return hex;
}

// "." + name + ".partial" when that fits; otherwise the name's start, cut between characters, a
// hash of the whole name and the name's extension, so the temporary name still fits.
std::string temporaryNameFor(const std::string& name) {
  std::string whole = "." + name + std::string(kTemporarySuffix);
  if (whole.size() <= kMaxNameBytes) return whole;
  const auto dot = name.rfind('.');
  const std::string extension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension ? name.substr(dot) : "";
  const std::string mark = "~" + hashText(name);
  // For a long name ending in ".dat", keep starts at 255 - 1 - 9 - 4 - 8 = 233. A name gets here
  // only with 247 bytes or more, so name[keep] exists. Stepping back while that byte is a
  // continuation moves the cut to the start of a character.
  std::size_t keep = kMaxNameBytes - 1 - mark.size() - extension.size() - kTemporarySuffix.size();
  while (keep > 0 && isUtf8Continuation(name[keep])) --keep;
  return "." + name.substr(0, keep) + mark + extension + std::string(kTemporarySuffix);
}

}  // namespace

std::filesystem::path ReplacingFile::temporaryPathFor(const std::filesystem::path& target) {
  return target.parent_path() / temporaryNameFor(target.filename().string());
}

bool ReplacingFile::isTemporaryName(std::string_view name) {
  // At least one character must stand between the dot and the suffix. The length test also has to
  // come first, because the subtraction below would wrap on a shorter name.
  return name.size() > kTemporarySuffix.size() + 1 && name.front() == '.' &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

ReplacingFile::Leftovers ReplacingFile::sweepLeftovers(FileSystem& files, const std::filesystem::path& folder,
                                                       bool countOnly,
                                                       const std::function<bool(std::string_view)>& ours) {
  Leftovers found;
  for (const FolderEntry& entry : files.list(folder)) {
    if (entry.kind != EntryKind::kFile || !isTemporaryName(entry.name) || (ours && !ours(entry.name)))
      continue;
    const std::filesystem::path file = folder / entry.name;
    try {
      // The size is noted before the removal, so a file that refuses to go still appears in sizes
      // but is not counted in removed.
      found.sizes.push_back(files.status(file).size);
      if (!countOnly && files.remove(file)) ++found.removed;
    } catch (const SystemError&) {
      // Unreadable, or refused (a write-protected card): it stays, and whatever writes next says why.
    }
  }
  return found;
}

ReplacingFile::ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target)
    : fileSystem_(std::move(fileSystem)), target_(std::move(target)), temporary_(temporaryPathFor(target_)) {
  file_ = fileSystem_->openForWrite(temporary_);
}

ReplacingFile::ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target,
                             ReplacingFileBatch& batch)
    : ReplacingFile(std::move(fileSystem), std::move(target)) {
  // Only the address is kept, so the batch must still exist when commit() hands the file over.
  batch_ = &batch;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::write(const void* data, std::size_t size) {
  if (!file_) throw SystemError(EBADF, "write " + temporary_.string());
  file_->write(data, size);
}

void ReplacingFile::flush() {
  if (!file_) throw SystemError(EBADF, "flush " + temporary_.string());
  file_->flush();
}

void ReplacingFile::commit() {
  if (!file_) throw SystemError(EBADF, "commit " + temporary_.string());
  if (batch_) {
    try {
      file_->close();
    } catch (...) {
      discard();
      throw;
    }
    file_.reset();
    // Emptying temporary_ passes the file to the batch; otherwise this object's destructor would
    // remove it before the batch could rename it.
    batch_->add(std::exchange(temporary_, {}), target_);
    return;
  }
  try {
    // The flush comes before the rename so that the target's name never moves to bytes that have
    // not been flushed.
    file_->flush();
    file_->close();
    file_.reset();
    fileSystem_->rename(temporary_, target_);
  } catch (...) {
    discard();
    throw;
  }
  // The target is already replaced here. With the path cleared first, a failing folder flush can
  // throw without a later discard() trying to remove a file that has moved.
  temporary_.clear();
  fileSystem_->flushFolder(target_.parent_path());
}

namespace {

// Removes a temporary file; one a card refuses to remove stays, its name marking it as never
// committed, and whoever lists the folder skips it.
void removeTemporary(FileSystem& fileSystem, const std::filesystem::path& temporary) {
  try {
    fileSystem.remove(temporary);
  } catch (const SystemError&) {
  }
}

}  // namespace

void ReplacingFile::discard() {
  file_.reset();
  if (temporary_.empty()) return;
  removeTemporary(*fileSystem_, temporary_);
  temporary_.clear();
}

// --- batch ----------------------------------------------------------------------------------

ReplacingFileBatch::ReplacingFileBatch(std::shared_ptr<FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem)) {}

ReplacingFileBatch::~ReplacingFileBatch() { discard(); }

void ReplacingFileBatch::add(std::filesystem::path temporary, std::filesystem::path target) {
  files_.push_back({std::move(temporary), std::move(target)});
}

void ReplacingFileBatch::syncWithFiles(std::filesystem::path folder) {
  foldersMade_.push_back(std::move(folder));
}

void ReplacingFileBatch::startStage() {
  // A stage is stored as the index of its first file. A second call with no file added in between
  // changes nothing.
  if (stageStarts_.empty() || stageStarts_.back() < files_.size()) stageStarts_.push_back(files_.size());
}

void ReplacingFileBatch::putLastFirst() {
  if (files_.size() < 2) return;
  // With files A B C D and a stage start at 2, the result is D A B C with starts 1 and 3: D alone,
  // then A and B, then C.
  std::rotate(files_.begin(), files_.end() - 1, files_.end());
  for (std::size_t& start : stageStarts_) ++start;
  stageStarts_.insert(stageStarts_.begin(), 1);
}

void ReplacingFileBatch::discard(std::size_t from) {
  for (std::size_t i = from; i < files_.size(); ++i) removeTemporary(*fileSystem_, files_[i].temporary);
  if (from < files_.size()) files_.resize(from);
  while (!stageStarts_.empty() && stageStarts_.back() > files_.size()) stageStarts_.pop_back();
}

void ReplacingFileBatch::commit(const std::function<void()>& betweenRenames,
                                const std::function<void()>& beforeTheNames) {
  placed_.clear();
  if (files_.empty()) {
    stageStarts_.clear();
    return;
  }
  // The files' bytes with the entries of the folders made for them, then their names.
  std::vector<std::filesystem::path> temporaries;
  temporaries.reserve(files_.size());
  for (const Waiting& file : files_) temporaries.push_back(file.temporary);
  std::unordered_set<std::string> made;
  for (std::filesystem::path& folder : foldersMade_)
    if (made.insert(folder.native()).second) temporaries.push_back(std::move(folder));
  foldersMade_.clear();
  // Starts become ends: 5 files with starts 0, 2 and 5 give the ends 2 and 5, since a start at
  // either edge would only mark an empty stage.
  std::vector<std::size_t> stageEnds;
  for (const std::size_t start : stageStarts_)
    if (start > 0 && start < files_.size()) stageEnds.push_back(start);
  stageEnds.push_back(files_.size());
  stageStarts_.clear();
  try {
    fileSystem_->flushTogether(temporaries);
    // Runs before any target changes: if it throws, the temporaries are discarded and the targets
    // stay as they were.
    if (beforeTheNames) beforeTheNames();
    std::size_t next = 0;
    for (const std::size_t end : stageEnds) {
      // Each stage's names, then the entries of their folders.
      std::vector<std::filesystem::path> folders;
      std::unordered_set<std::string> seen;
      for (; next < end; ++next) {
        const Waiting& file = files_[next];
        if (next > 0 && betweenRenames) betweenRenames();
        fileSystem_->rename(file.temporary, file.target);
        placed_.push_back(file.target);
        std::filesystem::path folder = file.target.parent_path();
        if (seen.insert(folder.native()).second) folders.push_back(std::move(folder));
      }
      fileSystem_->flushTogether(folders);
    }
  } catch (...) {
    // placed_ gains one entry per finished rename, in the order of files_, so its size is the
    // index of the first file still under its temporary name. Targets already replaced are not
    // rolled back, and placed_ goes on listing them.
    discard(placed_.size());
    files_.clear();
    throw;
  }
  files_.clear();
}

}  // namespace platform
