#pragma once
// The card a run began on. A card pulled out and another put in within a moment, or a disk
// mounted meanwhile that takes the card's drive letter, leave the drive path leading somewhere
// else: a run that went on by the path alone would write to, roll back on or delete from that
// other card or disk, where files of the same names may well be. A run therefore pins the card
// its drive leads to as it begins (the drive's folder by its device, inode and mount), and
// checks before each change it makes that the drive still leads there. The check is one look at
// the drive's folder, no read of the card.
//
// A run pins its card for the thread it runs on (CardRun): from then on every call of that
// thread that changes something through currentFileSystem() (opening a file for writing, making,
// renaming or removing a file or folder, syncing) first checks the card, and when the drive leads
// elsewhere changes nothing and fails as a pulled card does: SystemError ENOMEDIUM, which every
// card writer tells as the card removed. DriveFolders::driveGone() answers "gone" then too.

#include <memory>

#include "platform/platform_export.h"

namespace platform {

class PinnedCard;

// While alive, the calling thread runs on the card of drive `letter` as it is now. A run already
// going on this thread on the same drive keeps the card it began on; one on another drive is
// set aside until this one ends. A letter that is no drive letter starts no run.
class PLATFORM_EXPORT CardRun {
 public:
  explicit CardRun(char letter);
  ~CardRun();
  CardRun(const CardRun&) = delete;
  CardRun& operator=(const CardRun&) = delete;

 private:
  std::shared_ptr<const PinnedCard> previous_;
};

// Whether the calling thread runs on a card that its drive no longer leads to (gone, or another
// card or disk in its place); false outside a run.
PLATFORM_EXPORT bool runCardLost();

}  // namespace platform
