/*
 * Reads a card under one hold taken at the start, so the sweep, the subfolder list and the entry
 * list all concern the same card.
 */
#include "card_look.h"

#include "card_drive.h"
#include "copy_leftovers.h"
#include "platform/card_hold.h"

namespace stowell {

CardLookResult lookAtCard(const CardLook& look) {
  CardLookResult result;
  if (look.drive.empty()) return result;
  const platform::CardRun onCard(look.drive.front());
  const std::shared_ptr<const platform::CardHold> card = platform::currentCardHold();
  if (!card || !card->held()) return result;
  result.cardThere = !look.rootMustHaveEntries || driveRootHasEntries(look.drive);
  if (!result.cardThere) return result;
  if (look.sweepFor) sweepCopyLeftovers(look.drive, *look.sweepFor);
  if (!look.base.empty()) result.subfolders = cardSubfolders(look.base);
  if (!look.folder.empty()) result.entries = listCardFolder(look.folder);
  // Asked last, so that a card pulled during the reads above shows up here.
  result.stillInDrive = card->inItsDrive();
  return result;
}

}  // namespace stowell
