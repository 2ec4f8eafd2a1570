#include "platform/look_give_up.h"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "give_up_file_system.h"
#include "platform/card_call_check.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local const std::atomic<bool>* threadStop = nullptr;
thread_local bool threadGaveUp = false;

// An open file of a look: each read is a call of its own to a card that may be slow.
class GivingUpFile final : public ReadableFile {
 public:
  explicit GivingUpFile(std::unique_ptr<ReadableFile> inner) : inner_(std::move(inner)) {}
  std::size_t read(void* data, std::size_t size) override {
    giveUpIfTold("read");
    return inner_->read(data, size);
  }
  std::uint64_t size() const override { return inner_->size(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
};

class GivingUpFileSystem final : public FileSystem {
 public:
  explicit GivingUpFileSystem(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

  EntryStatus status(const fs::path& path) const override {
    refuse("stat", path);
    return inner_->status(path);
  }
  std::vector<FolderEntry> list(const fs::path& folder) const override {
    refuse("list", folder);
    return inner_->list(folder);
  }
  FileSystemSpace space(const fs::path& folder) const override {
    refuse("statvfs", folder);
    return inner_->space(folder);
  }
  bool isWriteProtected(const fs::path& folder) const override {
    refuse("write probe in", folder);
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<ReadableFile> openForRead(const fs::path& path) const override {
    refuse("open", path);
    return std::make_unique<GivingUpFile>(inner_->openForRead(path));
  }
  std::unique_ptr<WritableFile> openForWrite(const fs::path& path) override {
    refuse("create", path);
    return inner_->openForWrite(path);
  }
  bool createFolder(const fs::path& folder) override {
    refuse("mkdir", folder);
    return inner_->createFolder(folder);
  }
  void rename(const fs::path& from, const fs::path& to) override {
    refuse("rename", from);
    inner_->rename(from, to);
  }
  // What a look began it finishes: a probe file or a leftover goes, a change is synced.
  bool remove(const fs::path& path) override { return inner_->remove(path); }
  bool removeFolder(const fs::path& folder) override { return inner_->removeFolder(folder); }
  void flushFolder(const fs::path& folder) override { inner_->flushFolder(folder); }
  void flushTogether(const std::vector<fs::path>& paths) override { inner_->flushTogether(paths); }

 private:
  static void refuse(const char* operation, const fs::path& path) {
    giveUpIfTold(std::string(operation) + " " + path.string());
  }

  std::shared_ptr<FileSystem> inner_;
};

}  // namespace

GiveUpScope::GiveUpScope(const std::atomic<bool>* stop)
    : previous_(threadStop), previousGaveUp_(threadGaveUp) {
  if (stop) threadStop = stop;
  threadGaveUp = false;
}

GiveUpScope::~GiveUpScope() {
  threadStop = previous_;
  threadGaveUp = threadGaveUp || previousGaveUp_;
}

bool GiveUpScope::gaveUp() const { return threadGaveUp; }

bool lookGivenUp() {
  if (!threadStop || !threadStop->load()) return false;
  threadGaveUp = true;
  return true;
}

void giveUpIfTold(const std::string& operation) {
  // Asked between the calls of a card reader that reads through descriptors of its own.
  noteCardCall(operation.c_str());
  if (lookGivenUp()) throw SystemError(ECANCELED, operation + ": the look at the card was given up");
}

std::shared_ptr<FileSystem> givingUpWhenTold(std::shared_ptr<FileSystem> files) {
  if (!threadStop) return files;
  return std::make_shared<GivingUpFileSystem>(std::move(files));
}

}  // namespace platform
