#pragma once
// What a write cut off (a crash, a pulled card) leaves in the search-data folders: temporary
// files (".N.partial", N a search file's name; no other name of that pattern) beside the search files, which
// take room that no listing shows, and number folders that hold nothing else. The next write or delete of the
// kind sweeps them, and the size before it counts them as room it frees.

#include <cstdint>
#include <string>
#include <vector>

namespace cardsearch {

class CardChanges;

// The sizes of the temporary files in the number folders of `kindFolder` ("ADDRSRCH" or
// "INSTSRCH") on the drive. Without `countOnly` each is removed, and with them the folders they
// leave empty, the folders whose entries that changed noted in `changes` for the run's sync. A
// card that cannot be read has none; a file the card refuses to remove stays.
std::vector<std::uint64_t> SweepSearchLeftovers(char drive, const char* kindFolder, bool countOnly,
                                                CardChanges* changes = nullptr);

}  // namespace cardsearch
