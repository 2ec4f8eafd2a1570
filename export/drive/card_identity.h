#pragma once
// Which card is in the card drive, so that a card taken out and put back is known as the same
// card and another card as another: the card's file system UUID (the volume serial of a FAT or
// exFAT card, as the system names it under /dev/disk/by-uuid), the folder it is mounted on, and
// the bytes of its card marker. A card reader gives the next card the same folder, and cards of
// one maker the same marker, but never two cards one serial; a card whose file system has no
// name there (a folder standing in for a card) is told by its folder and marker.

#include <optional>
#include <string>

namespace convoya {

struct CardIdentity {
  std::string volumeId;     // empty when the system names no UUID for the file system
  std::string mountFolder;  // the drive's folder
  std::string marker;       // the card marker's bytes (its first 4 KB), empty without one

  bool operator==(const CardIdentity&) const = default;
};

// The card in drive `letter`; nullopt when there is none, or it cannot be read.
std::optional<CardIdentity> IdentifyCard(char letter);

}  // namespace convoya
