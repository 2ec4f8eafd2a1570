/*
 * Wraps the reader's disc detection in an owning list, compares disc entries, and converts map
 * identities and paths into the forms the volume manager needs. Detection either passes exceptions
 * on or turns failures into an empty list.
 */
#include "disc_detection.h"

#include <algorithm>
#include <cstring>

#include "../messages/ignored_errors.h"
#include "terrava/terrava_exception.h"

namespace discora {

DiscList detectDiscs() { return DiscList(terrava_detectNewDisc()); }

// A null list also falls through to noDiscs, so callers can read count without a null check.
DiscList detectDiscsOrNone() {
  try {
    DiscList list = detectDiscs();
    if (list) return list;
  } catch (const TerravaException&) {
    // No disc in any drive is no error, and neither is a drive that cannot be examined.
  } catch (const std::exception& error) {
    reportIgnoredError("disc detection", error);
  }
  return noDiscs();
}

// calloc zeroes the block, so count is 0 and loops over the entries do not run.
DiscList noDiscs() {
  auto* empty = static_cast<TerravaDiscList*>(std::calloc(1, sizeof(TerravaDiscList)));
  if (!empty) throw std::bad_alloc();
  return DiscList(empty);
}

bool sameDiscEntry(const TerravaDiscEntry& a, const TerravaDiscEntry& b) {
  return a.discCode == b.discCode && std::memcmp(a.mapID.bytes, b.mapID.bytes, sizeof a.mapID.bytes) == 0;
}

bool listHasEntry(const TerravaDiscList* list, const TerravaDiscEntry& entry) {
  if (!list) return false;
  for (int i = 0; i < list->count; ++i) {
    if (sameDiscEntry(list->entries[i], entry)) return true;
  }
  return false;
}

// The texts follow the two version bytes back to back, starting at offsets 2, 34, 162, 290, 418
// and 434 and ending at 450. Assigning by size keeps NULs and padding, so a comparison sees the
// full fields.
PackMapIdentity packIdentityOf(const TerravaMapID& id) {
  const char* bytes = reinterpret_cast<const char*>(id.bytes);
  PackMapIdentity identity;
  identity.majorVersion = id.bytes[0];
  identity.minorVersion = id.bytes[1];
  std::size_t offset = 2;
  for (auto [text, size] : {std::pair{&identity.title, 32},
                            {&identity.text1, 128},
                            {&identity.text2, 128},
                            {&identity.text3, 128},
                            {&identity.shortText1, 16},
                            {&identity.shortText2, 16}}) {
    text->assign(bytes + offset, static_cast<std::size_t>(size));
    offset += static_cast<std::size_t>(size);
  }
  return identity;
}

char* copyPath(const std::string& path) {
  auto* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}

}  // namespace discora
