#pragma once
// The hold a thread runs under (card_hold.h), as the rest of the platform layer meets it: drive
// paths resolve under the held folder, and the host's file system makes the operations of a held
// file system relative to the held descriptor.

#include <filesystem>
#include <memory>
#include <optional>

#include "beneath.h"
#include "platform/card_hold.h"
#include "platform/file_system.h"

namespace platform {

// The folder the calling thread resolves drive `letter`'s paths under while it runs under a
// hold that is at that letter (CardHold::isAt): the folder the card was held at. Nothing when the
// thread runs under no hold or the letter leads elsewhere. Throws SystemError(ENOMEDIUM) when the
// run began with no card at that letter: no card put in later is the run's.
std::optional<std::filesystem::path> heldFolderOf(char letter);

// `files` as a run under `hold` uses it: every operation on a path below the card's root is made
// relative to the held descriptor, without following a symbolic link out of the card; a change
// of a path that is not on the card fails with ENOMEDIUM, as on a card that is not in the drive;
// a sync fails with ENOMEDIUM when the card is gone. The decorators in front of the host's file
// system see the same host paths as before and need not know of the hold: it is in force for the
// host's file system below them for the length of each call.
std::shared_ptr<FileSystem> heldToCard(std::shared_ptr<FileSystem> files,
                                       std::shared_ptr<const CardHold> hold);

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
