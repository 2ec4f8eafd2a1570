#pragma once
// A run holds its card, not its drive letter. A card pulled out and another put in within a
// moment, a disk mounted meanwhile that takes the card's letter, leave the letter leading
// somewhere else; a run that went on by the letter's path, or that looked before each change
// whether the path still led to its card, could still reach the other card between the look and
// the change, and would stop a run whose card had only moved to another letter.
//
// So a run opens its card's root folder as it begins and keeps it open to its end (CardHold):
// every change it makes, and every read of the card, is made relative to that descriptor
// (openat2 beneath it, renameat, unlinkat, mkdirat, fsync and syncfs through descriptors), never
// by the drive's path. Drive paths of the run's letter resolve under the held folder whatever
// the drive table says of the letter now, and nothing follows a symbolic link out of the card.
// Nothing can reach another card, whenever it is put in.
//
// One hold serves the whole run, across its threads: the thread that begins the run holds the
// card (CardRun), and a thread it starts adopts that hold (CardRun with the hold) rather than
// holding anew. While a thread runs under a hold, currentFileSystem() gives the process's file
// system held to the card: changes of a path that is not on the held card fail with ENOMEDIUM.
//
// The card itself is gone, the only reason a run stops as removed, when no drive letter leads to
// the held folder any more, when the held folder was removed, or when its file system fails as a
// pulled card's does. A letter that moves is no removal: the run goes on with its card. Runs look
// at the card at their batch boundaries: each sync of the held file system fails with ENOMEDIUM
// once the card is gone, so that no run says done of a card the user no longer has.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/platform_export.h"

namespace platform {

class PLATFORM_EXPORT CardHold {
 public:
  // What tells the held folder from every other while the hold lives. The descriptor keeps its
  // mount and inode from being freed, so none of them is given to another folder meanwhile.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // the mount's id where the system tells it, else 0
    bool operator==(const Identity&) const = default;
  };

  // Use holdCard().
  CardHold(char letter, std::filesystem::path root, FileDescriptor descriptor, Identity identity);
  CardHold(const CardHold&) = delete;
  CardHold& operator=(const CardHold&) = delete;

  // The drive letter the card was held at, in upper case.
  char letter() const { return letter_; }
  // The folder the card's root was opened at: the drive's folder when the run began. Paths under
  // it are the held card's, wherever the card is now; empty when no card was held.
  const std::filesystem::path& root() const { return root_; }
  // The card's root folder, open for as long as the hold lives; -1 when no card was held.
  int descriptor() const { return descriptor_.get(); }
  bool held() const { return descriptor_.valid(); }

  // Whether the card itself is gone: no drive letter leads to the held folder any more, the
  // held folder was removed, or its file system fails as a pulled card's does. Always true when
  // no card was held. One look at the drives' folders, no read of the card.
  bool gone() const;
  // Whether drive `letter` leads to the held card: the hold's own letter always does, another
  // letter when its folder is the held folder.
  bool isAt(char letter) const;
  // Whether the card is still in the drive it was held at: false once it is gone, and once that
  // drive's folder leads elsewhere (another card put in), wherever the card is now. A question
  // asked about the card in a drive acts only while the answer still finds it there.
  bool inItsDrive() const;

  // The path below the card's root of a host path on the card ("" for the root itself), or false
  // when the path is not under the folder the card was held at.
  bool below(const std::filesystem::path& path, std::string& relative) const;

 private:
  bool leadsHere(const std::filesystem::path& folder) const;

  char letter_;
  std::filesystem::path root_;
  std::string rootText_;  // root_ as text, without a trailing separator
  FileDescriptor descriptor_;
  Identity identity_;
};

// Holds the card in drive `letter` now: its folder opened and kept open. A drive without a
// folder, or whose folder cannot be opened, holds no card (held() is false): nothing of that
// letter is the run's, nor is any card put in later. Null for a character that is no drive
// letter.
PLATFORM_EXPORT std::shared_ptr<const CardHold> holdCard(char letter);

// The hold the calling thread runs under; null outside a run.
PLATFORM_EXPORT std::shared_ptr<const CardHold> currentCardHold();

// While alive, the calling thread runs on a held card.
class PLATFORM_EXPORT CardRun {
 public:
  // On the card in drive `letter`: the card the thread holds already when `letter` leads to it
  // (or it was held at that letter), else the card in the drive now, held until this run ends.
  // A character that is no drive letter changes nothing.
  explicit CardRun(char letter);
  // Adopts a hold another thread took, so that one hold serves the whole run across its
  // threads. Null changes nothing.
  explicit CardRun(std::shared_ptr<const CardHold> hold);
  ~CardRun();
  CardRun(const CardRun&) = delete;
  CardRun& operator=(const CardRun&) = delete;

 private:
  std::shared_ptr<const CardHold> previous_;
};

// Whether the calling thread runs on a card that is gone (CardHold::gone); false outside a run.
PLATFORM_EXPORT bool runCardLost();

}  // namespace platform
