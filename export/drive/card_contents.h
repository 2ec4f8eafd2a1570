#pragma once
// What the program reads of a memory card, as one digest: for a card whose file system has no
// serial, the only way to know it again. Two cards with the same digest hold, byte for byte,
// everything the exporters decide by, so the reservations read from one hold for the other.
//
// It covers:
//   - the card's marker (CARDEL.IND);
//   - the map side: \POSITION\VCTMAP\VENDER.DAT, and in every map folder there the files of its
//     DATA folder (map set, icon definitions, palettes, layer styles, icons) whole, and every
//     other file by its path and size (the tiles: the card's listing of them is what the
//     reservations are built from; their bytes are never read outside a write);
//   - the search side: \PALM\PROGRAMS\LMP2\LMPMAP.dat whole, and every file under its ADDRSRCH and
//     INSTSRCH folders by its path, its size and the header and prefecture table that a listing
//     of the card reads (the first 2,904 bytes).
// Names are matched in any case, as on a FAT card; entries are taken in name order, so that a
// copy of a card made in another order is the same.
//
// Reading it costs a walk of the map folders and a few small reads: cheap enough for the presence
// poll every few seconds, and nothing at all for a card with a serial, which is never asked.

#include <string>

namespace convoya {

// The digest of what the program reads of the card whose root folder `root` is (an open
// descriptor). Throws std::system_error when the card cannot be read.
std::string CardContentsDigest(int root);

}  // namespace convoya
