#pragma once
// A card write cut off after any one file operation, and what a power cut at that moment would
// leave: a decorator that lets a number of changes through (file creations, writes, syncs,
// closes, folders made or removed, renames, removals) and then fails every operation as a card
// pulled out of its reader does (ENOMEDIUM). Meanwhile it keeps account of what has reached
// the medium, from the syncs it was asked for, and notes every rename that would break the
// promise of a card writer:
//   - a file put under its final name before its bytes were synced;
//   - a management file (any file but a tile, *.MAP) put in place while a tile put in place
//     before it is not yet on the medium under its name (its folder not synced since).
// Syncs are accounted only, not passed on, so that a test can cut a write off at each of its
// operations in turn quickly; the file system below sees everything else.
//
// A cut-off card takes no change after the cut, so what it holds is what the first changes of
// the whole write made: the decorator keeps each change in a log, and replayChanges makes that
// state again from the card as it was before, without running the write once per cut.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/support/forwarding_file_system.h"

namespace testsupport {

// One change that reached the file system below, with what it needs to be made again.
struct FileChange {
  std::string
      operation;  // "create", "write", "fsync", "close", "mkdir", "rename", "unlink", "rmdir", "syncfs"
  std::filesystem::path path;
  std::filesystem::path to;  // of a rename
  std::string bytes;         // of a write
  std::int64_t modifiedNs = 0;  // of a close: when the file's bytes were last changed, as kept
};

// Makes the first `count` changes of `log` on `fileSystem`; files still open at the cut stay as
// far as they were written, and each file closed keeps the moment its bytes were changed at (the
// paths are the host's).
void replayChanges(platform::FileSystem& fileSystem, const std::vector<FileChange>& log, std::size_t count);

class CutOffFileSystem final : public ForwardingFileSystem,
                               public std::enable_shared_from_this<CutOffFileSystem> {
 public:
  // Lets `changes` changes through; the default never cuts off (to count a whole write's).
  explicit CutOffFileSystem(std::shared_ptr<platform::FileSystem> inner,
                            std::size_t changes = std::numeric_limits<std::size_t>::max());

  std::size_t changes() const;
  bool cutOff() const;
  // The broken promises, one line each, in order.
  std::vector<std::string> violations() const;
  // The changes let through, in order.
  std::vector<FileChange> log() const;

  platform::EntryStatus status(const std::filesystem::path& p) const override;
  std::vector<platform::FolderEntry> list(const std::filesystem::path& f) const override;
  platform::FileSystemSpace space(const std::filesystem::path& f) const override;
  bool isWriteProtected(const std::filesystem::path& f) const override;
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& p) const override;
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override;
  bool createFolder(const std::filesystem::path& f) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& p) override;
  bool removeFolder(const std::filesystem::path& f) override;
  void flushFolder(const std::filesystem::path& f) override;
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

  // For the files it hands out.
  void change(const std::string& operation, const std::filesystem::path& path,
              const std::filesystem::path& to = {}, std::string bytes = {});
  void fileWritten(const std::filesystem::path& path);
  void fileClosed(const std::filesystem::path& path, std::int64_t modifiedNs);
  void fileSynced(const std::filesystem::path& path);

 private:
  // Fails when the card is already gone.
  void check(const std::string& operation, const std::filesystem::path& path) const;
  void folderSynced(const std::filesystem::path& folder);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t changes_ = 0;
  std::set<std::filesystem::path> unsyncedFiles_;
  // Names put in place whose folder has not been synced since.
  std::set<std::filesystem::path> unsyncedNames_;
  std::vector<std::string> violations_;
  std::vector<FileChange> log_;
};

}  // namespace testsupport
