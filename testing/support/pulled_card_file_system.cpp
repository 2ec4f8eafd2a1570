/*
 * Passes file operations on to the host's file system through a fault-injecting layer, and counts
 * those on the card on the way. Each override calls touch() first, so the operation that brings
 * the count to the chosen number already meets the card gone. The two sync overrides stop short of
 * the inner file system's flush and only check that the paths exist. putBack() undoes the pull by
 * the same CardPull case that made it.
 */
#include "testing/support/pulled_card_file_system.h"

#include <cerrno>

#include "platform/drive_table.h"
#include "platform/system_error.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string describe(CardPull pull) {
  switch (pull) {
    case CardPull::kFolderGone:
      return "its folder gone";
    case CardPull::kDriveGone:
      return "its drive gone";
    case CardPull::kStillMounted:
      return "still mounted, failing with EIO";
  }
  return "pulled";
}

// Makes the fault plan first, so that the base's fault-injecting layer and faults_ share one plan.
PulledCardFileSystem::PulledCardFileSystem(char letter, fs::path card, std::size_t at, CardPull pull,
                                           CardOperations counted)
    : PulledCardFileSystem(letter, std::move(card), at, pull, counted, std::make_shared<FileFaultPlan>()) {}

// The base is built before the members, so it takes its copy of `faults` before the move empties
// it.
PulledCardFileSystem::PulledCardFileSystem(char letter, fs::path card, std::size_t at, CardPull pull,
                                           CardOperations counted, std::shared_ptr<FileFaultPlan> faults)
    : ForwardingFileSystem(std::make_shared<FaultInjectingFileSystem>(platform::hostFileSystem(), faults)),
      faults_(std::move(faults)),
      letter_(letter),
      card_(std::move(card)),
      at_(at),
      pull_(pull),
      counted_(counted) {}

fs::path PulledCardFileSystem::aside() const { return card_.string() + ".pulled"; }

void PulledCardFileSystem::touch(const fs::path& path, bool changes) const {
  if (counted_ == CardOperations::kChanges && !changes) return;
  const std::string text = path.string();
  const std::string card = card_.string();
  // A whole path component must match: for the card /m/card, /m/card and /m/card/a count, but
  // /m/card2/a and the set-aside /m/card.pulled do not.
  if (text.compare(0, card.size(), card) != 0 || (text.size() > card.size() && text[card.size()] != '/'))
    return;
  // The increment is atomic, so just one of several threads sees the chosen number and pulls the
  // card.
  if (++count_ != at_) return;
  switch (pull_) {
    case CardPull::kFolderGone:
      fs::rename(card_, aside());
      break;
    case CardPull::kDriveGone: {
      // The other drives stay: the map disc is still in its drive.
      const platform::DriveTable drives = platform::currentDrives();
      std::vector<platform::DriveInfo> others;
      for (const platform::DriveInfo& drive : drives.drives())
        if (drive.letter != letter_) others.push_back(drive);
      // Only the drive table changes; the card's folder and files stay on disk.
      platform::setCurrentDrives(platform::DriveTable(std::move(others)));
      break;
    }
    case CardPull::kStillMounted:
      faults_->inject(card_, {EIO, std::nullopt});
      break;
  }
}

// The count is not reset: pulled() stays true, and later operations do not pull the card again.
void PulledCardFileSystem::putBack() const {
  if (!pulled()) return;
  switch (pull_) {
    case CardPull::kFolderGone:
      fs::rename(aside(), card_);
      break;
    case CardPull::kDriveGone: {
      std::vector<platform::DriveInfo> drives = platform::currentDrives().drives();
      // For drive E at /m/card the text parsed is "E=removable:/m/card".
      const platform::DriveTable card =
          platform::DriveTable::parse(std::string(1, letter_) + "=removable:" + card_.string());
      drives.push_back(card.drives().front());
      platform::setCurrentDrives(platform::DriveTable(std::move(drives)));
      break;
    }
    case CardPull::kStillMounted:
      faults_->clear();
      break;
  }
}

void PulledCardFileSystem::mustExist(const fs::path& path) const {
  // Asks inner_ directly, so that this check does not count as an operation.
  if (inner_->status(path).kind == platform::EntryKind::kMissing)
    throw platform::SystemError(ENOENT, "sync " + path.string());
}

platform::EntryStatus PulledCardFileSystem::status(const fs::path& p) const {
  touch(p);
  return inner_->status(p);
}

std::vector<platform::FolderEntry> PulledCardFileSystem::list(const fs::path& f) const {
  touch(f);
  return inner_->list(f);
}

platform::FileSystemSpace PulledCardFileSystem::space(const fs::path& f) const {
  touch(f);
  return inner_->space(f);
}

std::unique_ptr<platform::ReadableFile> PulledCardFileSystem::openForRead(const fs::path& p) const {
  touch(p);
  return inner_->openForRead(p);
}

std::unique_ptr<platform::WritableFile> PulledCardFileSystem::openForWrite(const fs::path& p) {
  touch(p, true);
  return inner_->openForWrite(p);
}

bool PulledCardFileSystem::createFolder(const fs::path& f) {
  touch(f, true);
  return inner_->createFolder(f);
}

void PulledCardFileSystem::rename(const fs::path& from, const fs::path& to) {
  // Counted once, by the source path; `to` is not looked at.
  touch(from, true);
  inner_->rename(from, to);
}

bool PulledCardFileSystem::remove(const fs::path& p) {
  touch(p, true);
  return inner_->remove(p);
}

bool PulledCardFileSystem::removeFolder(const fs::path& f) {
  touch(f, true);
  return inner_->removeFolder(f);
}

void PulledCardFileSystem::flushFolder(const fs::path& f) {
  // A sync is no change: under kChanges it is not counted.
  touch(f);
  mustExist(f);
}

void PulledCardFileSystem::flushTogether(const std::vector<fs::path>& paths) {
  if (paths.empty()) return;
  // The whole group counts as one operation, judged by its first path.
  touch(paths.front());
  for (const fs::path& path : paths) mustExist(path);
}

}  // namespace testsupport
