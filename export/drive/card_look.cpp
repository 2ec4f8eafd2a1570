#include "card_look.h"

#include "drive/card_drive.h"
#include "platform/look_give_up.h"

namespace convoya {

CardLook LookAtCard(char letter, CardLookDepth depth, const std::atomic<bool>* stop) {
  CardLook look;
  look.letter = letter;
  // Told to give up, the look ends at its next call to the card, and what it found so far tells
  // nothing: it holds no card.
  const platform::GiveUpScope givingUp(stop);
  if (platform::lookGivenUp()) return look;
  std::shared_ptr<const platform::CardHold> hold = platform::holdCard(letter);
  if (!hold || !hold->held()) return look;
  {
    // Through the held folder: whether the folder the look opened holds a card.
    const platform::CardRun onCard(hold);
    look.holdsCard = HoldsCard(letter) && !platform::lookGivenUp();
  }
  if (!look.holdsCard) return look;
  look.hold = std::move(hold);
  if (depth != CardLookDepth::kPresence)
    look.card = IdentifyCardAt(look.hold->descriptor(), depth == CardLookDepth::kWholeCard, stop);
  return look;
}

std::optional<CardIdentity> IdentifyHeldCard(const platform::CardHold& hold, const std::atomic<bool>* stop) {
  return hold.held() ? IdentifyCardAt(hold.descriptor(), true, stop) : std::nullopt;
}

int TestHeldCardWriteProtected(const std::shared_ptr<const platform::CardHold>& hold) {
  if (!hold || !hold->held() || platform::lookGivenUp()) return 0;
  // The drive's paths resolve under the held folder, and the probe is made and removed through it.
  const platform::CardRun onCard(hold);
  return TestCardWriteProtected(hold->letter());
}

std::optional<std::uint32_t> HeldFreeSpaceKB(const std::shared_ptr<const platform::CardHold>& hold) {
  if (!hold || !hold->held()) return std::nullopt;
  const platform::CardRun onCard(hold);
  const std::optional<std::uint32_t> kilobytes = FreeSpaceKBOf(hold->root());
  // A card pulled out may still answer through the folder held open: what it says is not the
  // room of a card the user has.
  if (hold->gone()) return std::nullopt;
  return kilobytes;
}

}  // namespace convoya
