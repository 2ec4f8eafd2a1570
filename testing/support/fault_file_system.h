#pragma once
// File-system failures on demand for code that writes to cards: a decorator around a
// platform::FileSystem that fails operations under chosen folders as a full, write-protected or
// removed card does, and a guard that puts it in front of the process's file system while it
// lives. Tests run as root, where permission bits stop nothing, so this is how a write-protected
// card is met.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_system.h"

namespace testsupport {

struct FileFault {
  // errno of the failure under the folder:
  //   ENOSPC: card full. Writing a file's bytes fails and the free space is 0; folders and empty
  //           files can still be made, files removed and renamed.
  //   EROFS, EACCES, EPERM: write-protected. Everything that changes the card fails and the write
  //           probe answers "protected"; reading works.
  //   ENOMEDIUM, ENXIO, ENODEV, EIO: card removed (EIO: pulled while its file system is still
  //           mounted). Every operation fails, reading and probing too.
  //   0: no failure (freeBytes alone).
  int errorNumber = 0;
  // Free space to report instead of the real one (e.g. an almost full card).
  std::optional<std::uint64_t> freeBytes;
  // Which operations fail: every one the errno stands for, or only the syncs of written files
  // or of folders, as on a card that takes the bytes into its cache but cannot commit them, or
  // only opening files for reading and listing folders (with any errno: EIO of a damaged card,
  // EACCES, EMFILE of a process out of descriptors), as on a card whose files are there but
  // cannot be read, or only making folders (ENOSPC of a full FAT card: a new folder needs a free
  // cluster, a new file only a free entry in its folder).
  enum class Scope { kEverything, kFileSyncs, kFolderSyncs, kReads, kNewFolders };
  Scope scope = Scope::kEverything;
  // Cluster size to report instead of the real one (a card of 32 KB or 128 KB clusters).
  std::optional<std::uint64_t> clusterSize = std::nullopt;
};

// Faults by folder. A fault covers its folder and everything below it (whole path components);
// where several cover a path, the one of the longest folder wins. Thread-safe.
class FileFaultPlan {
 public:
  void inject(const std::filesystem::path& folder, FileFault fault);  // replaces one on the same folder
  void remove(const std::filesystem::path& folder);
  void clear();
  bool empty() const;
  std::optional<FileFault> faultFor(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, FileFault> faults_;
};

class FaultInjectingFileSystem final : public platform::FileSystem {
 public:
  FaultInjectingFileSystem(std::shared_ptr<platform::FileSystem> inner, std::shared_ptr<FileFaultPlan> plan);

  platform::EntryStatus status(const std::filesystem::path& path) const override;
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override;
  platform::FileSystemSpace space(const std::filesystem::path& folder) const override;
  bool isWriteProtected(const std::filesystem::path& folder) const override;
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& path) const override;
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override;
  bool createFolder(const std::filesystem::path& folder) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& path) override;
  bool removeFolder(const std::filesystem::path& folder) override;
  void flushFolder(const std::filesystem::path& folder) override;
  // Fails as flushing each file and folder on its own would.
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

 private:
  // Throws when a fault under `path` fails reading (a removed card).
  void checkRead(const std::filesystem::path& path, const char* operation) const;
  // Throws as checkRead does, and also when a fault under `path` fails only reads.
  void checkReading(const std::filesystem::path& path, const char* operation) const;
  // Throws when a fault under `path` fails changing the card; a full card lets the change pass.
  void checkChange(const std::filesystem::path& path, const char* operation) const;

  std::shared_ptr<platform::FileSystem> inner_;
  std::shared_ptr<FileFaultPlan> plan_;
};

// While alive, `fault` covers `folder` for everything that goes through
// platform::currentFileSystem(). Guards share one plan, so nested guards on a folder and a folder
// below it behave as one plan with both faults.
class ScopedFileFault {
 public:
  ScopedFileFault(std::filesystem::path folder, FileFault fault);
  ScopedFileFault(std::filesystem::path folder, int errorNumber);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace testsupport
