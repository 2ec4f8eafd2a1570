#pragma once
// What code writing to a card does, in order: a decorator around a platform::FileSystem that
// notes every change it passes on (and every write, flush and close of the files it opened), so
// that a test can tell whether a file could be seen half written under its name had the write
// been cut off at any point. Entries name files by their last path component.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

class FileSystemJournal {
 public:
  void note(std::string entry);
  std::vector<std::string> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class JournalFileSystem final : public platform::FileSystem {
 public:
  JournalFileSystem(std::shared_ptr<platform::FileSystem> inner, std::shared_ptr<FileSystemJournal> journal);

  platform::EntryStatus status(const std::filesystem::path& path) const override;
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override;
  platform::FileSystemSpace space(const std::filesystem::path& folder) const override;
  bool isWriteProtected(const std::filesystem::path& folder) const override;
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& path) const override;
  // "open NAME", then "write NAME", "flush NAME", "close NAME" from the file.
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override;
  bool createFolder(const std::filesystem::path& folder) override;  // "mkdir NAME"
  // "rename FROM TO"
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& path) override;          // "remove NAME"
  bool removeFolder(const std::filesystem::path& folder) override;  // "rmdir NAME"
  void flushFolder(const std::filesystem::path& folder) override;   // "flush folder NAME"
  // "flush together NAME NAME ..."
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

 private:
  std::shared_ptr<platform::FileSystem> inner_;
  std::shared_ptr<FileSystemJournal> journal_;
};

// The last entry that changed the card's names (mkdir, rename, remove, rmdir) with no sync of
// folders ("flush folder", "flush together") after it; empty when every change was synced. A run
// that tells the user it is done must leave nothing here, or a card pulled out afterwards may
// still hold what it removed or lack what it renamed.
std::string lastUnsyncedChange(const std::vector<std::string>& entries);
// How many syncs the entries hold: of folders, of several paths together, and of single files.
std::size_t syncCount(const std::vector<std::string>& entries);

// While alive, the process's current file system is a JournalFileSystem over the one that was
// current before, noting into journal().
class ScopedFileSystemJournal {
 public:
  ScopedFileSystemJournal();
  ~ScopedFileSystemJournal();
  ScopedFileSystemJournal(const ScopedFileSystemJournal&) = delete;
  ScopedFileSystemJournal& operator=(const ScopedFileSystemJournal&) = delete;

  FileSystemJournal& journal() { return *journal_; }
  std::vector<std::string> entries() const { return journal_->entries(); }

 private:
  std::shared_ptr<FileSystemJournal> journal_ = std::make_shared<FileSystemJournal>();
  std::shared_ptr<platform::FileSystem> previous_;
};

}  // namespace testsupport
