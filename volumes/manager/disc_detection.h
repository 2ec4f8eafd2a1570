#pragma once
// The disc lists of the disc map reader as the volume manager uses them.

#include <memory>
#include <optional>
#include <string>

#include "packindex/pack_index.h"
#include "terrava/disc_detection.h"

namespace discora {

using DiscList = std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter>;

// terrava_detectNewDisc; its exceptions pass on.
DiscList detectDiscs();
// The same, with any exception counted as no disc: an empty list.
DiscList detectDiscsOrNone();
// An empty list.
DiscList noDiscs();

// The whole 452-byte entries are equal: disc code and map identity.
bool sameDiscEntry(const TerravaDiscEntry& a, const TerravaDiscEntry& b);
// An entry of `list` with the disc code and identity of `entry`.
bool listHasEntry(const TerravaDiscList* list, const TerravaDiscEntry& entry);

// A map identity as the pack index keeps it: format version and the six texts at full length.
PackMapIdentity packIdentityOf(const TerravaMapID& id);

// A new[] copy with its terminating NUL, for the paths handed to the main program.
char* copyPath(const std::string& path);

}  // namespace discora
