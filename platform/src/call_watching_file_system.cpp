/*
 * Puts a watch in front of another file system: an operation names itself and its path to the
 * watch, then goes on to the inner one with the same arguments. Because the watch comes first, one
 * that ends the process keeps the inner call from being made. A file opened for reading is wrapped
 * so that its reads reach the same watch, while one opened for writing is handed back as the inner
 * file system gave it.
 */
#include "call_watching_file_system.h"

#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file opened: each read of it is a call of its own to what may be a slow card.
class WatchedFile final : public ReadableFile {
 public:
  WatchedFile(std::unique_ptr<ReadableFile> inner, fs::path path, CallWatchingFileSystem::Watch watch)
      : inner_(std::move(inner)), path_(std::move(path)), watch_(watch) {}
  std::size_t read(void* data, std::size_t size) override {
    watch_("read", path_);
    return inner_->read(data, size);
  }
  // Passed on without a word to the watch, unlike read.
  std::uint64_t size() const override { return inner_->size(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
  fs::path path_;
  CallWatchingFileSystem::Watch watch_;
};

}  // namespace

CallWatchingFileSystem::CallWatchingFileSystem(std::shared_ptr<FileSystem> inner, Watch watch, Finishing finishing)
    : inner_(std::move(inner)), watch_(watch), finishing_(finishing) {}

EntryStatus CallWatchingFileSystem::status(const fs::path& path) const {
  watch_("stat", path);
  return inner_->status(path);
}

std::vector<FolderEntry> CallWatchingFileSystem::list(const fs::path& folder) const {
  watch_("list", folder);
  return inner_->list(folder);
}

FileSystemSpace CallWatchingFileSystem::space(const fs::path& folder) const {
  watch_("statvfs", folder);
  return inner_->space(folder);
}

bool CallWatchingFileSystem::isWriteProtected(const fs::path& folder) const {
  watch_("write probe in", folder);
  return inner_->isWriteProtected(folder);
}

std::unique_ptr<ReadableFile> CallWatchingFileSystem::openForRead(const fs::path& path) const {
  watch_("open", path);
  // The wrapper keeps its own copy of the path, as each later read has to name it.
  return std::make_unique<WatchedFile>(inner_->openForRead(path), path, watch_);
}

std::unique_ptr<WritableFile> CallWatchingFileSystem::openForWrite(const fs::path& path) {
  watch_("create", path);
  return inner_->openForWrite(path);
}

bool CallWatchingFileSystem::createFolder(const fs::path& folder) {
  watch_("mkdir", folder);
  return inner_->createFolder(folder);
}

void CallWatchingFileSystem::rename(const fs::path& from, const fs::path& to) {
  watch_("rename", from);
  inner_->rename(from, to);
}

bool CallWatchingFileSystem::remove(const fs::path& path) {
  finishing("unlink", path);
  return inner_->remove(path);
}

bool CallWatchingFileSystem::removeFolder(const fs::path& folder) {
  finishing("rmdir", folder);
  return inner_->removeFolder(folder);
}

void CallWatchingFileSystem::flushFolder(const fs::path& folder) {
  finishing("fsync", folder);
  inner_->flushFolder(folder);
}

void CallWatchingFileSystem::flushTogether(const std::vector<fs::path>& paths) {
  // All paths are announced before the single inner call: three paths give three "sync" notes,
  // then one flushTogether. An empty list gives none and is still passed on.
  for (const fs::path& path : paths) finishing("sync", path);
  inner_->flushTogether(paths);
}

// Decides only whether the watch hears of the call; the caller goes on to the inner file system
// either way.
void CallWatchingFileSystem::finishing(const char* call, const fs::path& path) const {
  if (finishing_ == Finishing::kWatched) watch_(call, path);
}

}  // namespace platform
