/*
 * Hands the arguments of a call unchanged to one shared inner file system and gives back its
 * answer; an exception from there passes through too. A subclass overrides the calls it cares
 * about and reaches the wrapped file system through inner_, as HeldWriteProbe does in
 * openForWrite(), which waits at its gate before it forwards. Nothing is cached or locked here.
 */
#pragma once
// A platform::FileSystem that passes every call on to another one (the host's unless given): the
// base of a test's decorator that watches or holds a few calls and lets the rest through.

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  // The default is asked for anew at each construction that leaves the argument out. The pointer
  // must not be null, as the calls use it unchecked.
  explicit ForwardingFileSystem(std::shared_ptr<platform::FileSystem> inner = platform::hostFileSystem())
      : inner_(std::move(inner)) {}

  platform::EntryStatus status(const std::filesystem::path& path) const override {
    return inner_->status(path);
  }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& folder) const override {
    return inner_->list(folder);
  }
  platform::FileSystemSpace space(const std::filesystem::path& folder) const override {
    return inner_->space(folder);
  }
  bool isWriteProtected(const std::filesystem::path& folder) const override {
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& path) const override {
    return inner_->openForRead(path);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override {
    return inner_->openForWrite(path);
  }
  bool createFolder(const std::filesystem::path& folder) override { return inner_->createFolder(folder); }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    inner_->rename(from, to);
  }
  bool remove(const std::filesystem::path& path) override { return inner_->remove(path); }
  bool removeFolder(const std::filesystem::path& folder) override { return inner_->removeFolder(folder); }
  void flushFolder(const std::filesystem::path& folder) override { inner_->flushFolder(folder); }
  void flushTogether(const std::vector<std::filesystem::path>& paths) override {
    inner_->flushTogether(paths);
  }
  // A reference to the member, good only as long as this object lives; copy the pointer to keep
  // the file system longer.
  const std::shared_ptr<platform::FileSystem>& inner() const { return inner_; }

 protected:
  std::shared_ptr<platform::FileSystem> inner_;
};

}  // namespace testsupport
