#pragma once
// What the program reads of a memory card to decide what it writes there, as two digests: the
// way to tell one card from another, with a serial (two cards may share one: a card copied with
// dd, cards formatted with one fixed volume id) and without. Two cards with the same digests hold,
// byte for byte, everything the exporters decide by, so the reservations read from one hold for
// the other.
//
// The management digest, cheap enough for the presence poll every few seconds whatever the size
// of the map on the card, covers
//   - the card's marker (CARDEL.IND);
//   - the map side: \POSITION\VCTMAP\VENDER.DAT, and in every map folder there the names of its
//     entries and the files of its DATA folder (map set, icon definitions, palettes, layer
//     styles, icons) whole;
//   - the search side: \PALM\PROGRAMS\LMP2\LMPMAP.dat whole, and every file under its ADDRSRCH
//     and INSTSRCH folders by its path, its size and the header and prefecture table that a
//     listing of the card reads (the first 2,904 bytes).
// The tiles digest covers every other file of the map folders, the tiles, by path and size: the
// card's listing of them is what the reservations are built from (their bytes are never read
// outside a write). It walks the whole map, thousands of files: read before a run starts on the
// card, and after the program has read the card, never by the poll.
//
// Names are matched in any case, as on a FAT card; entries are taken in name order, so that a
// copy of a card made in another order is the same.

#include <atomic>
#include <string>

namespace convoya {

// The digests of the card whose root folder `root` is (an open descriptor). Throw
// std::system_error when the card cannot be read, and platform::SystemError(ECANCELED) at the next
// call to the card once `stop` (or the calling thread's look, platform/look_give_up.h) is told to
// give up: a slow card's look ends within the call it is in.
std::string CardManagementDigest(int root, const std::atomic<bool>* stop = nullptr);
// How the map folders look to a listing: every file and folder under \POSITION\VCTMAP, each file by
// its path, its size and the moment it was last changed, none of a tile's bytes read. A tile taken
// off or put in by hand, at any depth, changes it, and so does a tile a copy fills: the presence poll
// reads the card's marks again then. What a listing found is kept for the next listing of the same
// `card` (its serial and management digest): a folder whose entries have not changed since is not
// read again, nor its files looked at (unless it or they changed within the last seconds), so that a
// poll of a card of thousands of tiles looks at its folders alone.
std::string CardMapFolderListing(int root, const std::string& card, const std::atomic<bool>* stop = nullptr);
std::string CardTilesDigest(int root, const std::atomic<bool>* stop = nullptr);

}  // namespace convoya
