/*
 * Ties a run on the current thread to the card its drive letter led to when the run began. CardRun
 * puts a PinnedCard in the thread-local threadCard, and heldToRunCard wraps a file system so that
 * each change first calls require, which marks the drive again and compares that with the first
 * mark. Reads go straight through. The wrapper shares ownership of the card it was made with, so
 * it keeps checking that one even after the run ends or another begins. Other threads have their
 * own threadCard and do not see this run.
 */
#include "platform/pinned_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "run_card.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local std::shared_ptr<const PinnedCard> threadCard;

// Lets every change through only while the run's card is in place; reading is not held to it.
class RunCardFileSystem final : public FileSystem {
 public:
  RunCardFileSystem(std::shared_ptr<FileSystem> inner, std::shared_ptr<const PinnedCard> card)
      : inner_(std::move(inner)), card_(std::move(card)) {}

  EntryStatus status(const fs::path& path) const override { return inner_->status(path); }
  std::vector<FolderEntry> list(const fs::path& folder) const override { return inner_->list(folder); }
  FileSystemSpace space(const fs::path& folder) const override { return inner_->space(folder); }
  bool isWriteProtected(const fs::path& folder) const override {
    card_->require("probe " + folder.string());  // the probe writes a file
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<ReadableFile> openForRead(const fs::path& path) const override {
    return inner_->openForRead(path);
  }
  std::unique_ptr<WritableFile> openForWrite(const fs::path& path) override {
    card_->require("create " + path.string());
    return inner_->openForWrite(path);
  }
  bool createFolder(const fs::path& folder) override {
    card_->require("mkdir " + folder.string());
    return inner_->createFolder(folder);
  }
  void rename(const fs::path& from, const fs::path& to) override {
    card_->require("rename " + from.string());
    inner_->rename(from, to);
  }
  bool remove(const fs::path& path) override {
    card_->require("unlink " + path.string());
    return inner_->remove(path);
  }
  bool removeFolder(const fs::path& folder) override {
    card_->require("rmdir " + folder.string());
    return inner_->removeFolder(folder);
  }
  // A sync of another card would have the run say done while its own changes may not be on
  // its card.
  void flushFolder(const fs::path& folder) override {
    card_->require("sync " + folder.string());
    inner_->flushFolder(folder);
  }
  void flushTogether(const std::vector<fs::path>& paths) override {
    // An empty list is still checked against the card; only the message then lacks a path.
    card_->require("sync " + (paths.empty() ? std::string() : paths.front().string()));
    inner_->flushTogether(paths);
  }

 private:
  std::shared_ptr<FileSystem> inner_;
  std::shared_ptr<const PinnedCard> card_;
};

// The cast matters because isalpha is undefined for a negative char. 'e' gives 'E', while '1'
// gives 0, which markNow refuses.
char driveLetterOf(char letter) {
  const auto c = static_cast<unsigned char>(letter);
  return std::isalpha(c) ? static_cast<char>(std::toupper(c)) : 0;
}

}  // namespace

// A failed mark does not throw here: pinned_ stays false, so inPlace is false for good, even if a
// card is put in later.
PinnedCard::PinnedCard(char letter) : letter_(driveLetterOf(letter)) { pinned_ = markNow(mark_); }

bool PinnedCard::markNow(Mark& mark) const {
  if (!letter_) return false;
  // Looked up afresh on each call, so a letter since moved to another folder is noticed too.
  const std::optional<DriveInfo> drive = currentDrives().find(letter_);
  if (!drive || drive->root.empty()) return false;
  // The mount's id tells a card put in where another was: a reader gives the next card the same
  // device, and a FAT card's root has the same inode on every card.
  struct statx seen {};
  if (::statx(AT_FDCWD, drive->root.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID, &seen) == 0) {
    if (!(seen.stx_mask & STATX_TYPE) || !S_ISDIR(seen.stx_mode)) return false;
    mark.device = makedev(seen.stx_dev_major, seen.stx_dev_minor);
    mark.inode = seen.stx_ino;
    mark.mount = (seen.stx_mask & STATX_MNT_ID) ? seen.stx_mnt_id : 0;
    return true;
  }
  // Only a kernel without statx falls back to stat; after any other error, such as a missing root,
  // there is no mark.
  if (errno != ENOSYS) return false;
  struct stat plain {};
  if (::stat(drive->root.c_str(), &plain) != 0 || !S_ISDIR(plain.st_mode)) return false;
  mark.device = plain.st_dev;
  mark.inode = plain.st_ino;
  mark.mount = 0;
  return true;
}

bool PinnedCard::inPlace() const {
  Mark now;
  return pinned_ && markNow(now) && now == mark_;
}

void PinnedCard::require(const std::string& operation) const {
  if (inPlace()) return;
  throw SystemError(ENOMEDIUM, operation + ": drive " + std::string(1, letter_ ? letter_ : '?') +
                                   ": no longer leads to the card the run began on");
}

CardRun::CardRun(char letter) : previous_(threadCard) {
  const char drive = driveLetterOf(letter);
  // A nested run on the same letter keeps the outer pin; pinning anew would accept a card swapped
  // since the outer run began. Another letter replaces the pin until this scope ends.
  if (!drive || (threadCard && threadCard->letter() == drive)) return;
  threadCard = std::make_shared<const PinnedCard>(drive);
}

// Restores the outer card even when the constructor changed nothing, so scopes must end in reverse
// order on the thread that opened them.
CardRun::~CardRun() { threadCard = std::move(previous_); }

std::shared_ptr<const PinnedCard> runCard() { return threadCard; }

std::shared_ptr<FileSystem> heldToRunCard(std::shared_ptr<FileSystem> files) {
  if (!threadCard) return files;
  return std::make_shared<RunCardFileSystem>(std::move(files), threadCard);
}

// False without a run, but true for a run that found no card at its start.
bool runCardLost() { return threadCard && !threadCard->inPlace(); }

}  // namespace platform
