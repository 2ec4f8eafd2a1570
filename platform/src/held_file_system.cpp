// A file system held to a card (card_hold.h): the process's file system, decorators and all,
// with the hold in force for each call, so that the host's file system below them makes every
// operation on the card relative to the held descriptor; changes off the card are refused, and a
// sync tells a card that is gone.

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "held_card.h"
#include "platform/card_hold.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class HeldFileSystem final : public FileSystem {
 public:
  HeldFileSystem(std::shared_ptr<FileSystem> inner, std::shared_ptr<const CardHold> hold)
      : inner_(std::move(inner)), hold_(std::move(hold)) {}

  EntryStatus status(const fs::path& path) const override {
    const HoldInForce held(hold_.get());
    return inner_->status(path);
  }
  std::vector<FolderEntry> list(const fs::path& folder) const override {
    const HoldInForce held(hold_.get());
    return inner_->list(folder);
  }
  FileSystemSpace space(const fs::path& folder) const override {
    const HoldInForce held(hold_.get());
    return inner_->space(folder);
  }
  bool isWriteProtected(const fs::path& folder) const override {
    requireOnCard("write probe in", folder);  // the probe writes a file
    const HoldInForce held(hold_.get());
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<ReadableFile> openForRead(const fs::path& path) const override {
    const HoldInForce held(hold_.get());
    return inner_->openForRead(path);
  }
  std::unique_ptr<WritableFile> openForWrite(const fs::path& path) override {
    requireOnCard("create", path);
    const HoldInForce held(hold_.get());
    return inner_->openForWrite(path);
  }
  bool createFolder(const fs::path& folder) override {
    requireOnCard("mkdir", folder);
    const HoldInForce held(hold_.get());
    return inner_->createFolder(folder);
  }
  void rename(const fs::path& from, const fs::path& to) override {
    requireOnCard("rename", from);
    requireOnCard("rename to", to);
    const HoldInForce held(hold_.get());
    inner_->rename(from, to);
  }
  bool remove(const fs::path& path) override {
    requireOnCard("unlink", path);
    const HoldInForce held(hold_.get());
    return inner_->remove(path);
  }
  bool removeFolder(const fs::path& folder) override {
    requireOnCard("rmdir", folder);
    const HoldInForce held(hold_.get());
    return inner_->removeFolder(folder);
  }
  // A sync is where a run looks at its card: a card that is gone takes the run's changes no
  // more as far as its user can tell, and a run that went on would say done of it.
  void flushFolder(const fs::path& folder) override {
    requireOnCard("sync", folder);
    {
      const HoldInForce held(hold_.get());
      inner_->flushFolder(folder);
    }
    requireCardThere("sync", folder);
  }
  void flushTogether(const std::vector<fs::path>& paths) override {
    for (const fs::path& path : paths) requireOnCard("sync", path);
    {
      const HoldInForce held(hold_.get());
      inner_->flushTogether(paths);
    }
    if (!paths.empty()) requireCardThere("sync", paths.front());
  }

 private:
  // A change of a path that is not on the held card would reach whatever is there now.
  void requireOnCard(const char* operation, const fs::path& path) const {
    std::string below;
    if (hold_->below(path, below)) return;
    throw SystemError(ENOMEDIUM, std::string(operation) + " " + path.string() +
                                     ": not on the card in drive " + std::string(1, hold_->letter()) +
                                     ": when the run began");
  }
  void requireCardThere(const char* operation, const fs::path& path) const {
    if (!hold_->gone()) return;
    throw SystemError(ENOMEDIUM, std::string(operation) + " " + path.string() +
                                     ": the card the run began on is no longer in any drive");
  }

  std::shared_ptr<FileSystem> inner_;
  std::shared_ptr<const CardHold> hold_;
};

}  // namespace

std::shared_ptr<FileSystem> heldToCard(std::shared_ptr<FileSystem> files,
                                       std::shared_ptr<const CardHold> hold) {
  if (!hold) return files;
  return std::make_shared<HeldFileSystem>(std::move(files), std::move(hold));
}

}  // namespace platform
