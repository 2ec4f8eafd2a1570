#pragma once
// Which card is in the card drive, so that the card the reservations and the exporters' view were
// read from is known again, and any other card is known as another.
//
// A card is told by what the program reads of it to decide what it writes (card_contents.h), and,
// when its drive's folder is the root of a file system that keeps one, by that file system's
// serial (platform/volume_serial.h) as well: two cards may share a serial (a card copied with dd,
// cards formatted with one fixed volume id), and are then told apart by what they hold. A card
// pulled out and put back is the same card only while all of that is unchanged, byte for byte.
// Never by device, inode, mount id or folder: a reader gives the next card the same device and
// folder, a FAT root has the same inode on every card, and the kernel hands a freed mount id to
// the next mount.
//
// The management files are read at every look, and the map folders listed (names, sizes and times,
// no tile read); the tiles' digest, thousands of files on a full card, is made only when the card
// must be known whole: after the program has read it, and before a run starts on it.

#include <atomic>
#include <optional>
#include <string>

namespace convoya {

struct CardIdentity {
  std::string serial;                // the file system's serial; empty when it has none
  std::string management;            // the digest of the management files
  std::optional<std::string> tiles;  // the digest of the tiles, when they were read
  // How the map folders look to a listing (CardMapFolderListing): not what tells one card from
  // another, but what tells that the card's tiles changed by hand since it was read.
  std::string mapFolder;

  bool operator==(const CardIdentity&) const = default;
};

// The card whose root folder `root` is (an open descriptor, such as a look or a run holds), with
// its tiles when asked; nullopt when the card cannot be read or `stop` is set meanwhile.
std::optional<CardIdentity> IdentifyCardAt(int root, bool withTiles = false,
                                           const std::atomic<bool>* stop = nullptr);

// Whether `card` is the card `seen` before: the same serial (or none on both) and the same
// management files, and the same tiles where both were read. A card that could not be identified
// is no card seen before.
bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen);
// The same, with the tiles read on both: the check a run passes before it starts.
bool IsSameWholeCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen);

}  // namespace convoya
