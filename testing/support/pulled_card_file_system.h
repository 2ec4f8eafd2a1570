#pragma once
// A card pulled out of its reader at one chosen operation of a run, the way a user pulls it: a
// decorator that counts the operations on paths below the card's folder and, at the chosen one,
// takes the card away before that operation reaches it. How it goes away:
//   - kFolderGone: a desktop that unmounts it takes its mount folder away; every path of the card
//     is missing from then on (ENOENT);
//   - kDriveGone: the drive loses its folder altogether (the drive table no longer has it);
//   - kStillMounted: the file system stays mounted for a moment and fails everything with EIO.
// putBack() puts the same card in again as it was at the pull. Syncs are met as syncs (they fail
// on a card that is gone) but not made: a test runs its write once per operation, and a real sync
// each time would take long. One run at a time; the count is shared with the threads around it
// (a presence check of the user-interface thread).

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"

namespace testsupport {

enum class CardPull { kFolderGone, kDriveGone, kStillMounted };
// Which operations count towards the chosen one: all of them, or only those that change the card
// (a file opened for writing, a folder made, a rename, a removal), so that a run is met once it has
// begun its work on the card, whatever it read before.
enum class CardOperations { kAll, kChanges };

std::string describe(CardPull pull);

class PulledCardFileSystem final : public ForwardingFileSystem {
 public:
  // The card is the folder `card` of drive `letter`; it is pulled at its `at`th operation (from 1).
  PulledCardFileSystem(char letter, std::filesystem::path card, std::size_t at, CardPull pull,
                       CardOperations counted = CardOperations::kAll);

  bool pulled() const { return count_ >= at_; }
  // The operations on the card so far.
  std::size_t operations() const { return count_; }
  void putBack() const;

  platform::EntryStatus status(const std::filesystem::path& p) const override;
  std::vector<platform::FolderEntry> list(const std::filesystem::path& f) const override;
  platform::FileSystemSpace space(const std::filesystem::path& f) const override;
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& p) const override;
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override;
  bool createFolder(const std::filesystem::path& f) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& p) override;
  bool removeFolder(const std::filesystem::path& f) override;
  void flushFolder(const std::filesystem::path& f) override;
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

 private:
  PulledCardFileSystem(char letter, std::filesystem::path card, std::size_t at, CardPull pull,
                       CardOperations counted, std::shared_ptr<FileFaultPlan> faults);
  // Counts an operation on the card, and pulls the card at the chosen one.
  void touch(const std::filesystem::path& path, bool changes = false) const;
  // A sync of what is not there fails, as it does on the card.
  void mustExist(const std::filesystem::path& path) const;
  std::filesystem::path aside() const;

  std::shared_ptr<FileFaultPlan> faults_;
  char letter_;
  std::filesystem::path card_;
  std::size_t at_;
  CardPull pull_;
  CardOperations counted_;
  mutable std::atomic<std::size_t> count_{0};
};

}  // namespace testsupport
