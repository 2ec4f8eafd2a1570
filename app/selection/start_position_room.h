#pragma once
// The room the start-position file takes on a card that lacks it: a write that writes tiles
// leaves \PALM\PROGRAMS\LMP2\LMPMAP.dat there, one cluster, and each of its folders the card
// lacks takes a cluster for its entries. Part of the map's size, which is what the write changes
// on the card.

#include <cstdint>

namespace orlique {

// The clusters the start-position file and its missing folders take on the card in `drive`; 0
// when the file is there, and when the card cannot be looked at (the write finds out then).
std::int64_t startPositionRoom(char drive);

}  // namespace orlique
