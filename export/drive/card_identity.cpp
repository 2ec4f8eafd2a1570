#include "card_identity.h"

#include <exception>

#include "card_contents.h"
#include "platform/look_give_up.h"
#include "platform/volume_serial.h"

namespace convoya {

std::optional<CardIdentity> IdentifyCardAt(int root, bool withTiles, const std::atomic<bool>* stop) {
  if (root < 0) return std::nullopt;
  try {
    // Every part of it gives up once the look is told to: its serial, its management files, its tiles.
    const platform::GiveUpScope givingUp(stop);
    CardIdentity card;
    card.serial = platform::volumeSerialOf(root);
    card.management = CardManagementDigest(root, stop);
    card.mapFolder = CardMapFolderListing(root, card.serial + " " + card.management, stop);
    if (withTiles) card.tiles = CardTilesDigest(root, stop);
    return card;
  } catch (const std::exception&) {
    return std::nullopt;  // a card that cannot be read is no card known
  }
}

bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen) {
  if (!card || !seen || card->serial != seen->serial || card->management != seen->management) return false;
  return !card->tiles || !seen->tiles || *card->tiles == *seen->tiles;
}

bool IsSameWholeCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen) {
  return IsSameCard(card, seen) && card->tiles && seen->tiles;
}

}  // namespace convoya
