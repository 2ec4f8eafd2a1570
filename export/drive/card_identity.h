#pragma once
// Which card is in the card drive, so that a card taken out and put back is known as the same
// card and another card as another: the card's file system UUID (the volume serial of a FAT or
// exFAT card, as the system names it under /dev/disk/by-uuid), the folder it is mounted on, and
// the bytes of its card marker. A card reader gives the next card the same folder, and cards of
// one maker the same marker, but never two cards one serial. A card whose file system has no
// serial there (no udev, FUSE, a container, a folder standing in for a card) cannot be told from
// a copy of it or the next card of its maker, and so is never taken for the card seen before.

#include <filesystem>
#include <functional>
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

// Whether `card` is known to be the card `seen` before: both have a serial, and everything
// matches. A card without a serial counts as another card.
bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen);

// Where a file system's serial comes from: the UUID the system names for the file system holding
// `folder`, empty when it names none. Tests put their own in place; an empty function restores
// the system's (/dev/disk/by-uuid).
using VolumeIdLookup = std::function<std::string(const std::filesystem::path& folder)>;
void SetVolumeIdLookup(VolumeIdLookup lookup);

}  // namespace convoya
