#pragma once
// A platform::FileSystem that tells each call, by its name and path, to noteCall() before it passes
// the call on: the base of a test's decorator that watches which calls reach a folder, on which
// thread and under which hold, or that holds a chosen one there while the test acts.

#include <filesystem>
#include <memory>
#include <vector>

#include "testing/support/forwarding_file_system.h"

namespace testsupport {

class NotingFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  platform::EntryStatus status(const std::filesystem::path& path) const override {
    noteCall("status", path);
    return inner_->status(path);
  }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override {
    noteCall("list", folder);
    return inner_->list(folder);
  }
  platform::FileSystemSpace space(const std::filesystem::path& folder) const override {
    noteCall("space", folder);
    return inner_->space(folder);
  }
  bool isWriteProtected(const std::filesystem::path& folder) const override {
    noteCall("isWriteProtected", folder);
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& path) const override {
    noteCall("openForRead", path);
    return inner_->openForRead(path);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override {
    noteCall("openForWrite", path);
    return inner_->openForWrite(path);
  }
  bool createFolder(const std::filesystem::path& folder) override {
    noteCall("createFolder", folder);
    return inner_->createFolder(folder);
  }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    noteCall("rename", from);
    inner_->rename(from, to);
  }
  bool remove(const std::filesystem::path& path) override {
    noteCall("remove", path);
    return inner_->remove(path);
  }
  bool removeFolder(const std::filesystem::path& folder) override {
    noteCall("removeFolder", folder);
    return inner_->removeFolder(folder);
  }
  void flushFolder(const std::filesystem::path& folder) override {
    noteCall("flushFolder", folder);
    inner_->flushFolder(folder);
  }
  void flushTogether(const std::vector<std::filesystem::path>& paths) override {
    for (const std::filesystem::path& path : paths) noteCall("flushTogether", path);
    inner_->flushTogether(paths);
  }

 protected:
  // Called on the caller's thread before the call goes on; a rename tells the path it renames.
  virtual void noteCall(const char* call, const std::filesystem::path& path) const = 0;
};

}  // namespace testsupport
