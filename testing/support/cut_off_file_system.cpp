/*
 * Lets a set number of changes through to the inner file system and then fails reads and changes
 * alike with ENOMEDIUM, as if the card had gone. Each change passes through change(), which counts
 * and logs it before the work is done, and replayChanges() can carry out the first part of that
 * log on another file system. Files opened for writing report back to the file system that opened
 * them, so one mutex guards the count, the log and the names not yet synced. From those names
 * rename() notes files put in place too early.
 */
#include "testing/support/cut_off_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "platform/system_error.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The match is exact: "A.MAP" is a tile, "A.map" is not.
bool isTile(const fs::path& path) { return path.extension() == ".MAP"; }

class CutOffWritableFile final : public platform::WritableFile {
 public:
  CutOffWritableFile(std::unique_ptr<platform::WritableFile> inner, std::shared_ptr<CutOffFileSystem> owner,
                     fs::path path)
      : inner_(std::move(inner)), owner_(std::move(owner)), path_(std::move(path)) {}

  void write(const void* data, std::size_t size) override {
    owner_->change("write", path_, {}, std::string(static_cast<const char*>(data), size));
    inner_->write(data, size);
    owner_->fileWritten(path_);
  }
  // Only noted and counted as a change; the inner file is not flushed.
  void flush() override {
    owner_->change("fsync", path_);
    owner_->fileSynced(path_);
  }
  void close() override {
    owner_->change("close", path_);
    inner_->close();
    try {
      // Asks the inner file system directly, since status() here would throw when this close was
      // the last change allowed.
      owner_->fileClosed(path_, owner_->inner()->status(path_).modifiedNs);
    } catch (const platform::SystemError&) {
      // Made again without its moment.
    }
  }

 private:
  std::unique_ptr<platform::WritableFile> inner_;
  std::shared_ptr<CutOffFileSystem> owner_;
  fs::path path_;
};

}  // namespace

CutOffFileSystem::CutOffFileSystem(std::shared_ptr<platform::FileSystem> inner, std::size_t changes)
    : ForwardingFileSystem(std::move(inner)), limit_(changes) {}

std::size_t CutOffFileSystem::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

// True as soon as the last allowed change is counted, before anything has been refused. With a
// limit of 3, the third change still goes through and reads fail from then on; with 0, nothing
// works from the start.
bool CutOffFileSystem::cutOff() const {
  std::lock_guard lock(mutex_);
  return changes_ >= limit_;
}

std::vector<std::string> CutOffFileSystem::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

void CutOffFileSystem::check(const std::string& operation, const fs::path& path) const {
  if (cutOff()) throw platform::SystemError(ENOMEDIUM, operation + " " + path.string());
}

void CutOffFileSystem::change(const std::string& operation, const fs::path& path, const fs::path& to,
                              std::string bytes) {
  // The limit is tested and the entry added under one lock, so that count and log stay in step
  // when threads write at once.
  std::lock_guard lock(mutex_);
  if (changes_ >= limit_) throw platform::SystemError(ENOMEDIUM, operation + " " + path.string());
  ++changes_;
  log_.push_back({operation, path, to, std::move(bytes)});
}

std::vector<FileChange> CutOffFileSystem::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Paths are used as logged, so they must be valid for `fileSystem` too. A `count` beyond the log
// replays it whole; one that ends between a create and its close drops that file unclosed.
void replayChanges(platform::FileSystem& fileSystem, const std::vector<FileChange>& log, std::size_t count) {
  std::map<fs::path, std::unique_ptr<platform::WritableFile>> open;
  for (std::size_t i = 0; i < count && i < log.size(); ++i) {
    const FileChange& c = log[i];
    if (c.operation == "create") {
      open[c.path] = fileSystem.openForWrite(c.path);
    } else if (c.operation == "write") {
      open.at(c.path)->write(c.bytes.data(), c.bytes.size());
    } else if (c.operation == "close") {
      open.at(c.path)->close();
      open.erase(c.path);
      // Zero stands for a moment that was never learned. Otherwise 1'500'000'000 becomes 1 s and
      // 500'000'000 ns, with the access time left alone.
      if (c.modifiedNs != 0) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(c.modifiedNs / 1'000'000'000),
                                    static_cast<long>(c.modifiedNs % 1'000'000'000)}};
        ::utimensat(AT_FDCWD, c.path.c_str(), times, 0);
      }
    } else if (c.operation == "mkdir") {
      fileSystem.createFolder(c.path);
    } else if (c.operation == "rename") {
      fileSystem.rename(c.path, c.to);
    } else if (c.operation == "unlink") {
      fileSystem.remove(c.path);
    } else if (c.operation == "rmdir") {
      fileSystem.removeFolder(c.path);
    }
    // Syncs change nothing a reader sees.
  }
}

void CutOffFileSystem::fileWritten(const fs::path& path) {
  std::lock_guard lock(mutex_);
  unsyncedFiles_.insert(path);
}

void CutOffFileSystem::fileClosed(const fs::path& path, std::int64_t modifiedNs) {
  std::lock_guard lock(mutex_);
  // Searched from the end, because a path written more than once has several closes and the moment
  // belongs to the latest.
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    if (it->operation == "close" && it->path == path) {
      it->modifiedNs = modifiedNs;
      return;
    }
  }
}

void CutOffFileSystem::fileSynced(const fs::path& path) {
  std::lock_guard lock(mutex_);
  unsyncedFiles_.erase(path);
}

// Settles the names directly in `folder`, not those deeper down. The comparison is by spelling, so
// a trailing slash would match nothing.
void CutOffFileSystem::folderSynced(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  for (auto it = unsyncedNames_.begin(); it != unsyncedNames_.end();)
    it = it->parent_path() == folder ? unsyncedNames_.erase(it) : std::next(it);
}

platform::EntryStatus CutOffFileSystem::status(const fs::path& p) const {
  check("stat", p);
  return inner_->status(p);
}

std::vector<platform::FolderEntry> CutOffFileSystem::list(const fs::path& f) const {
  check("opendir", f);
  return inner_->list(f);
}

platform::FileSystemSpace CutOffFileSystem::space(const fs::path& f) const {
  check("statvfs", f);
  return inner_->space(f);
}

bool CutOffFileSystem::isWriteProtected(const fs::path& f) const {
  check("write probe in", f);
  return inner_->isWriteProtected(f);
}

std::unique_ptr<platform::ReadableFile> CutOffFileSystem::openForRead(const fs::path& p) const {
  check("open", p);
  return inner_->openForRead(p);
}

std::unique_ptr<platform::WritableFile> CutOffFileSystem::openForWrite(const fs::path& p) {
  change("create", p);
  auto file = inner_->openForWrite(p);
  fileWritten(p);  // an empty file is a file too
  // The file shares ownership of this object, which must therefore itself be held by a shared_ptr.
  return std::make_unique<CutOffWritableFile>(std::move(file), shared_from_this(), p);
}

bool CutOffFileSystem::createFolder(const fs::path& f) {
  change("mkdir", f);
  return inner_->createFolder(f);
}

void CutOffFileSystem::rename(const fs::path& from, const fs::path& to) {
  change("rename", from, to);
  inner_->rename(from, to);
  std::lock_guard lock(mutex_);
  // Still in the set means written or created since its last sync.
  if (unsyncedFiles_.erase(from) != 0)
    violations_.push_back("put in place before its bytes were synced: " + to.string());
  // A tile may follow unsynced tiles, but another file may not: renaming an index while two tiles
  // await their folder's sync gives two violations.
  if (!isTile(to)) {
    for (const fs::path& name : unsyncedNames_)
      if (isTile(name))
        violations_.push_back(to.filename().string() + " put in place before " + name.string() +
                              " was on the medium");
  }
  unsyncedNames_.insert(to);
}

bool CutOffFileSystem::remove(const fs::path& p) {
  change("unlink", p);
  {
    std::lock_guard lock(mutex_);
    unsyncedFiles_.erase(p);
  }
  return inner_->remove(p);
}

bool CutOffFileSystem::removeFolder(const fs::path& f) {
  change("rmdir", f);
  return inner_->removeFolder(f);
}

void CutOffFileSystem::flushFolder(const fs::path& f) {
  change("fsync", f);
  folderSynced(f);
}

// One change however many paths there are, and none for an empty list. A path may be a file or a
// folder, so both kinds of note are cleared for it.
void CutOffFileSystem::flushTogether(const std::vector<fs::path>& paths) {
  if (paths.empty()) return;
  change("syncfs", paths.front());
  for (const fs::path& path : paths) {
    fileSynced(path);
    folderSynced(path);
  }
}

}  // namespace testsupport
