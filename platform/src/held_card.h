#pragma once
// The hold a thread runs under (card_hold.h), as the rest of the platform layer meets it: drive
// paths resolve under the held folder, and the host's file system makes the operations of a held
// file system relative to the held descriptor.

#include <filesystem>
#include <optional>

#include "beneath.h"
#include "platform/card_hold.h"

namespace platform {

// The folder the calling thread resolves drive `letter`'s paths under while it runs under a
// hold that is at that letter (CardHold::isAt): the folder the card was held at. Nothing when the
// thread runs under no hold or the letter leads elsewhere. Throws SystemError(ENOMEDIUM) when the
// run began with no card at that letter: no card put in later is the run's.
std::optional<std::filesystem::path> heldFolderOf(char letter);

// While alive, the host's file system makes the operations on paths below `hold`'s card relative
// to its descriptor, on the calling thread. The held file system puts it in force for each call.
class HoldInForce {
 public:
  explicit HoldInForce(const CardHold* hold);
  ~HoldInForce();
  HoldInForce(const HoldInForce&) = delete;
  HoldInForce& operator=(const HoldInForce&) = delete;

 private:
  const CardHold* previous_;
};

// Where the host's file system acts for `path`: beneath the card of the hold in force when the
// path is on it, else the path itself.
Place placeOf(const std::filesystem::path& path);

}  // namespace platform
