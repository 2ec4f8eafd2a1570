#pragma once
// One look of the card tab at the card: whether a card is in the drive, the subfolders of one
// card folder and the entries of another. A look holds the card in the drive as it begins and
// reads only through the hold, so that it can run on a thread of its own while the window goes
// on, and it tells whether the card it read is still the one in the drive as it ends: a list of
// a card taken out meanwhile is of no card the tab shows.

#include <optional>
#include <string>
#include <vector>

#include "assoc_table.h"
#include "card_browser.h"

namespace stowell {

struct CardLook {
  std::string drive;                 // "E:": the drive whose card is held for the look
  bool rootMustHaveEntries = false;  // a card is there only when its root lists an entry
  // When given, the card is seen anew: what copies cut off by pulling it left goes first, in
  // the folders under \PALM\PROGRAMS and those of this table (sweepCopyLeftovers).
  std::optional<std::vector<AssocRecord>> sweepFor;
  std::string base;    // a card folder whose subfolders are listed (cardSubfolders); none when empty
  std::string folder;  // a card folder whose entries are listed (listCardFolder); none when empty
};

struct CardLookResult {
  bool cardThere = false;     // the drive held a card, its root not empty where that was asked
  bool stillInDrive = false;  // the card read is still the one in the drive as the look ends
  std::vector<std::string> subfolders;
  std::optional<std::vector<CardEntry>> entries;
};

// Makes the look on the calling thread, which must run under no hold of its own.
CardLookResult lookAtCard(const CardLook& look);

}  // namespace stowell
