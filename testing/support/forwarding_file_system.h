#pragma once
// A decorator around a platform::FileSystem that passes every operation on: a test overrides
// only the operations it watches or changes.

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(std::shared_ptr<platform::FileSystem> inner) : inner_(std::move(inner)) {}

  platform::EntryStatus status(const std::filesystem::path& p) const override { return inner_->status(p); }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& f) const override {
    return inner_->list(f);
  }
  platform::FileSystemSpace space(const std::filesystem::path& f) const override { return inner_->space(f); }
  bool isWriteProtected(const std::filesystem::path& f) const override { return inner_->isWriteProtected(f); }
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& p) const override {
    return inner_->openForRead(p);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override {
    return inner_->openForWrite(p);
  }
  bool createFolder(const std::filesystem::path& f) override { return inner_->createFolder(f); }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    inner_->rename(from, to);
  }
  bool remove(const std::filesystem::path& p) override { return inner_->remove(p); }
  bool removeFolder(const std::filesystem::path& f) override { return inner_->removeFolder(f); }
  void flushFolder(const std::filesystem::path& f) override { inner_->flushFolder(f); }

 protected:
  const std::shared_ptr<platform::FileSystem>& inner() const { return inner_; }

 private:
  std::shared_ptr<platform::FileSystem> inner_;
};

}  // namespace testsupport
