#pragma once
// Which card is in the card drive, so that the card the reservations and the exporters' view were
// read from is known again, and any other card is known as another.
//
// A card is told by its file system's serial (platform/volume_serial.h) when its drive's folder is
// the root of a file system that keeps one. Without a serial (a folder standing in for a card, a
// tmpfs, FUSE, a file system no query answers for), by what the program reads of it
// (card_contents.h): such a card pulled out and put back is the same card only while all of that
// is unchanged, byte for byte. Never by device, inode, mount id or folder: a reader gives the next
// card the same device and folder, a FAT root has the same inode on every card, and the kernel
// hands a freed mount id to the next mount.

#include <optional>
#include <string>

namespace convoya {

struct CardIdentity {
  std::string serial;    // the file system's serial; empty when it has none
  std::string contents;  // without a serial: the digest of what the program reads of the card

  bool operator==(const CardIdentity&) const = default;
};

// The card in drive `letter`; nullopt when the drive has no folder or the card cannot be read.
std::optional<CardIdentity> IdentifyCard(char letter);
// The card whose root folder `root` is (an open descriptor, such as a run holds).
std::optional<CardIdentity> IdentifyCardAt(int root);

// Whether `card` is the card `seen` before: the same serial, or, both without one, the same
// contents. A card that could not be identified is no card seen before.
bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen);

}  // namespace convoya
