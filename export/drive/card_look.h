#pragma once
// One look at the card drive: whether it holds a card, that card's root folder as the look found
// it (opened and held, so that what follows from the look reaches that card and no other), and
// which card it is. Looks are made on the looker's thread (manager/card_looker.h), never on the
// user-interface thread: on a slow card they take seconds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "drive/card_identity.h"
#include "platform/card_hold.h"

namespace convoya {

// How far a look goes: whether the drive holds a card; which card it is by its management files
// (the presence poll, cheap whatever the size of the map on the card); or the whole card, its
// tiles too (before a run starts on it, and once the program has read it).
enum class CardLookDepth { kPresence, kManagement, kWholeCard };

struct CardLook {
  char letter = 0;
  // The drive holds a card: its folder is there and, on a removable drive, holds the card marker.
  bool holdsCard = false;
  // The card's root folder, open; null when the drive holds no card.
  std::shared_ptr<const platform::CardHold> hold;
  // Which card it is, when the look went so far and the card could be read.
  std::optional<CardIdentity> card;
  // Its free space in KB, when the look measured it (a look before a run).
  std::optional<std::uint32_t> freeKB;
};

CardLook LookAtCard(char letter, CardLookDepth depth, const std::atomic<bool>* stop = nullptr);

// The card `hold` holds, identified through its root folder (with its tiles); nullopt when it
// cannot be read.
std::optional<CardIdentity> IdentifyHeldCard(const platform::CardHold& hold, const std::atomic<bool>* stop);

// The write test of the card `hold` holds, through its root folder (the card a look identified),
// never by the drive's path: a card put in meanwhile is never written. 1 when the card is
// write-protected, else 0 (also without a card).
int TestHeldCardWriteProtected(const std::shared_ptr<const platform::CardHold>& hold);

// The free space in KB of the card `hold` holds, asked through its root folder, never by the
// drive's path, wherever its letter has gone. Nothing when no card is held, the card is gone or
// its file system cannot be asked.
std::optional<std::uint32_t> HeldFreeSpaceKB(const std::shared_ptr<const platform::CardHold>& hold);

}  // namespace convoya
