#pragma once
// A file system that calls a watch ahead of each call it passes on to another: every question and
// change, and each read of a file it opened. The calls that only finish what was begun (a removal,
// a sync) are watched or not, as the watch wants.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class CallWatchingFileSystem final : public FileSystem {
 public:
  // Called with the call's name ("stat", "read", ...) and the path it reaches.
  using Watch = void (*)(const char* call, const std::filesystem::path& path);
  enum class Finishing { kWatched, kPassed };

  CallWatchingFileSystem(std::shared_ptr<FileSystem> inner, Watch watch, Finishing finishing);

  EntryStatus status(const std::filesystem::path& path) const override;
  std::vector<FolderEntry> list(const std::filesystem::path& folder) const override;
  FileSystemSpace space(const std::filesystem::path& folder) const override;
  bool isWriteProtected(const std::filesystem::path& folder) const override;
  std::unique_ptr<ReadableFile> openForRead(const std::filesystem::path& path) const override;
  std::unique_ptr<WritableFile> openForWrite(const std::filesystem::path& path) override;
  bool createFolder(const std::filesystem::path& folder) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& path) override;
  bool removeFolder(const std::filesystem::path& folder) override;
  void flushFolder(const std::filesystem::path& folder) override;
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

 private:
  void finishing(const char* call, const std::filesystem::path& path) const;

  std::shared_ptr<FileSystem> inner_;
  Watch watch_;
  Finishing finishing_;
};

}  // namespace platform
