// Finding the volume to open: at start-up, by the user's choice, and by a remembered identity.
#include <cstring>
#include <new>

#include "disc_detection.h"
#include "discora/user_messages.h"
#include "terrava/terrava_exception.h"
#include "volume_manager_impl.h"

namespace discora {

namespace {

// Detection where a failure of the file layer is reported and anything else counts as no disc.
DiscList detectReportingFileErrors() {
  // The reader's own exception must be caught first: it is also a std::exception, and the second
  // handler would show it to the user.
  try {
    return detectDiscs();
  } catch (const TerravaException&) {
  } catch (const std::exception& error) {
    showUserMessage(error.what());
  }
  return noDiscs();
}

// Pairs with the new[] in copyPath. Nulling the pointers keeps the caller from using or freeing
// them again.
void clearPaths(char** mapPath, char** infoPath) {
  delete[] * mapPath;
  delete[] * infoPath;
  *mapPath = *infoPath = nullptr;
}

// Copies the paths of a map pack and of its companion (each only when not empty). False when a
// copy could not be made (reported, and nothing is copied).
bool copyPackPaths(const PackIndexList& list, const PackIndexEntry& entry, char** mapPath, char** infoPath) {
  // Both pointers must be null on entry: a failed copy frees whatever they hold. An entry with an
  // empty path still gives true with *mapPath null, so callers that need a map test the pointer as
  // well.
  try {
    if (!entry.path.empty()) *mapPath = copyPath(entry.path);
    const PackIndexEntry* companion = list.FindCompanion(&entry);
    if (companion && !companion->path.empty()) *infoPath = copyPath(companion->path);
    return true;
  } catch (const std::bad_alloc& error) {
    showUserMessage(error.what());
    clearPaths(mapPath, infoPath);
    return false;
  }
}

}  // namespace

// Without folders the list is emptied, so packs from an earlier load do not linger.
bool VolumeManagerImpl::loadPackList() {
  std::vector<std::string> folders;
  GetPackFolders(folders);
  if (folders.empty()) {
    packList_.RemoveAll();
    return false;
  }
  return LoadPackIndex(packList_, folders);
}

// On 0, *discCode is left as it was.
short VolumeManagerImpl::AskForMapDisc(unsigned short* discCode) {
  std::uint16_t found = 0;
  if (!prompter_ || !prompter_->askForMapDisc(found)) return 0;
  *discCode = found;
  return 1;
}

// A missing prompter, an exception or a cancelled choice all leave kVolumeUnchanged with null
// paths. *discCode is written only when a map disc is chosen.
void VolumeManagerImpl::SelectVolume(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) {
  *mapPath = *infoPath = nullptr;
  *kind = kVolumeUnchanged;
  if (!prompter_) return;
  std::optional<VolumeChoice> choice;
  try {
    // Loaded before the prompter runs, because the choice comes back as a position in packList_.
    // The result is ignored, so the user is still asked when there are no packs.
    loadPackList();
    choice = prompter_->chooseVolume();
  } catch (const std::exception& error) {
    showUserMessage(error.what());
    return;
  }
  if (!choice) return;

  *kind = choice->kind;
  if (*kind == kVolumeMapDisc) *discCode = choice->discCode;
  if (*kind != kVolumeDataPack) return;
  // A position without an entry becomes kVolumeNone, so the caller is not told of a pack that has
  // no path.
  const PackIndexEntry* entry = packList_.EntryAt(choice->packPosition);
  if (!entry) {
    *kind = kVolumeNone;
    return;
  }
  if (!copyPackPaths(packList_, *entry, mapPath, infoPath)) *kind = kVolumeNone;
}

void VolumeManagerImpl::CloseVolumeDialog() {
  if (prompter_ && prompter_->choosingVolume()) prompter_->endVolumeChoice();
}

// Looks for the remembered identity on the discs first and in the packs second, so a disc wins
// when both carry the same map. The whole identity must match, byte for byte on a disc.
short VolumeManagerImpl::FindInitialVolume(const TerravaMapID* id, unsigned short* discCode, char** mapPath,
                                           char** infoPath) {
  DiscList discs = detectReportingFileErrors();
  *mapPath = *infoPath = nullptr;
  for (int i = 0; i < discs->count; ++i) {
    if (std::memcmp(discs->entries[i].mapID.bytes, id->bytes, sizeof id->bytes) == 0) {
      *discCode = discs->entries[i].discCode;
      return kVolumeMapDisc;
    }
  }
  discs.reset();

  std::vector<std::string> folders;
  GetPackFolders(folders);
  // A local list leaves packList_ and the positions in it untouched by this search.
  PackIndexList own;
  if (!LoadPackIndex(own, folders)) return kVolumeNone;
  const PackMapIdentity wanted = packIdentityOf(*id);
  for (const auto& entry : own.entries()) {
    if (!(entry->isMapPack() || entry->isCombinedPack()) || !entry->MatchesIdentity(wanted)) continue;
    // The first matching pack settles the search: if its path is empty or cannot be copied, the
    // result is kVolumeNone and later matches are not tried.
    if (!copyPackPaths(own, *entry, mapPath, infoPath)) return kVolumeNone;
    return *mapPath ? kVolumeDataPack : kVolumeNone;
  }
  return kVolumeNone;
}

// Takes the first disc found, whatever its identity. Without a disc, a single map pack is taken
// unasked, several lead to SelectVolume, and none leaves kVolumeNone.
void VolumeManagerImpl::DetectDisc(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) {
  *kind = kVolumeNone;
  *mapPath = *infoPath = nullptr;
  DiscList discs = detectReportingFileErrors();
  if (discs->count > 0) {
    *kind = kVolumeMapDisc;
    *discCode = discs->entries[0].discCode;
    return;
  }
  discs.reset();

  loadPackList();
  int first = -1;
  int count = packList_.CountMapPacks(first);
  if (count == 1) {
    const PackIndexEntry* entry = packList_.EntryAt(first);
    if (entry && copyPackPaths(packList_, *entry, mapPath, infoPath) && *mapPath) *kind = kVolumeDataPack;
  } else if (count > 1) {
    // SelectVolume sets all results anew, so a cancelled choice turns the kind from kVolumeNone
    // into kVolumeUnchanged.
    SelectVolume(kind, discCode, mapPath, infoPath);
  }
}

// The result is the path of the pack's companion, or empty when the load fails, no map pack has
// exactly this path, or it has no companion. The call reloads packList_, so entries taken from it
// earlier should not be kept across it.
std::string VolumeManagerImpl::GetVolumeName(const std::string& mapPath) {
  if (!loadPackList()) return {};
  for (const auto& entry : packList_.entries()) {
    if (!(entry->isMapPack() || entry->isCombinedPack()) || entry->path != mapPath) continue;
    const PackIndexEntry* companion = packList_.FindCompanion(entry.get());
    return companion ? companion->path : std::string();
  }
  return {};
}

}  // namespace discora
