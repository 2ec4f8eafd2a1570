#pragma once
// The card a run pinned (pinned_card.h), and the file system a thread running on it is given:
// every change it asks for is made only while the drive still leads to the run's card.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace platform {

class PinnedCard {
 public:
  // Pins what drive `letter` leads to now. A drive without a folder, or whose folder cannot be
  // looked at, pins no card: no card that comes later is the run's.
  explicit PinnedCard(char letter);

  char letter() const { return letter_; }
  // Whether the drive still leads to the pinned card.
  bool inPlace() const;
  // Throws SystemError(ENOMEDIUM) naming `operation` unless the card is in place.
  void require(const std::string& operation) const;

 private:
  struct Mark {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // the mount's id where the system tells it, else 0
    bool operator==(const Mark&) const = default;
  };
  // The mark of the folder drive `letter_` leads to now; false when there is none.
  bool markNow(Mark& mark) const;

  char letter_;
  bool pinned_ = false;
  Mark mark_;
};

// The card the calling thread's run began on; null outside a run.
std::shared_ptr<const PinnedCard> runCard();

// `files` as the calling thread may use it: held to its run's card, or `files` itself outside a
// run.
std::shared_ptr<FileSystem> heldToRunCard(std::shared_ptr<FileSystem> files);

}  // namespace platform
