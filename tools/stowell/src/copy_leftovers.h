#pragma once
// What a copy cut off by a pulled card leaves behind: the temporary file of a handheld file in the
// folder it was going to. It takes room on the card, so it goes when the card is seen again.

#include <string>
#include <vector>

#include "assoc_table.h"

namespace stowell {

// Removes those files from each card folder of `table` and each folder under \PALM\PROGRAMS of
// `drive` ("E:"). Temporary files of other
// kinds of file are left alone: another program may be writing them. A card that refuses keeps
// them (the card tab does not show them). Gives the number removed.
int sweepCopyLeftovers(const std::string& drive, const std::vector<AssocRecord>& table);

}  // namespace stowell
