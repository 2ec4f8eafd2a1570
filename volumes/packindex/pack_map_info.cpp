/*
 * Gets a map's identity either from the reader's map information or from the raw bytes of a map
 * ID. Both ways give a PackMapIdentity whose texts have their full field lengths, so entries
 * filled from one can be matched against the other. The disc map reader's function is handed out
 * through mapReaderIdentity as the fallback for readPackIdentity.
 */
#include <cstring>

#include "packindex/pack_index.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"

namespace discora {
namespace {

// The identity's texts as they lie in the 450 bytes of a TerravaMapID: offset and length.
struct IdentityField {
  std::size_t offset;
  std::size_t length;
};
// The fields follow the two version bytes without gaps: 2 + 32 = 34, 34 + 128 = 162, and so on up
// to 434 + 16 = 450. Their order must be that of PackIndexEntry::TextIndex, which indexes this
// table.
constexpr IdentityField kIdentityFields[PackIndexEntry::textCount] = {{2, 32},    {34, 128}, {162, 128},
                                                                      {290, 128}, {418, 16}, {434, 16}};

std::string* identityText(PackMapIdentity& id, int index) {
  // Same order as kIdentityFields; swapping two entries would put a text into the wrong field.
  std::string* texts[PackIndexEntry::textCount] = {&id.title, &id.text1,      &id.text2,
                                                   &id.text3, &id.shortText1, &id.shortText2};
  return texts[index];
}

PackMapIdentity fromMapID(const TerravaMapID& mapID) {
  PackMapIdentity id;
  id.majorVersion = mapID.bytes[0];
  id.minorVersion = mapID.bytes[1];
  for (int i = 0; i < PackIndexEntry::textCount; ++i) {
    identityText(id, i)->assign(reinterpret_cast<const char*>(mapID.bytes) + kIdentityFields[i].offset,
                                kIdentityFields[i].length);
  }
  return id;
}

// Opens the pack with the disc map reader and takes its identity; the handle is closed again in
// every case, and the reader's exception passes on.
std::optional<PackMapIdentity> readWithMapReader(const std::string& path) {
  // Opened outside the try block: when opening throws there is no handle to close.
  const std::int16_t handle = terrava_open(path.c_str(), TerravaOpenMode::read);
  try {
    std::optional<PackMapIdentity> identity;
    if (const TerravaMapInfo* info = terrava_getMapInfo(handle))
      identity = PackMapIdentity::fromMapInfo(*info);
    terrava_close(handle);
    return identity;
  } catch (...) {
    terrava_close(handle);
    throw;
  }
}

}  // namespace

PackMapIdentity PackMapIdentity::fromMapInfo(const TerravaMapInfo& info) {
  PackMapIdentity id;
  id.majorVersion = info.majorVersion;
  id.minorVersion = info.minorVersion;
  // The explicit size copies the whole field with its padding, and needs no terminating NUL.
  id.title.assign(info.title, sizeof info.title);
  id.text1.assign(info.text1, sizeof info.text1);
  id.text2.assign(info.text2, sizeof info.text2);
  id.text3.assign(info.text3, sizeof info.text3);
  id.shortText1.assign(info.shortText1, sizeof info.shortText1);
  id.shortText2.assign(info.shortText2, sizeof info.shortText2);
  return id;
}

PackIdentityReader mapReaderIdentity() { return readWithMapReader; }

}  // namespace discora

void PackIndexEntry::FillFromMapInfo(const TerravaMapInfo& info) {
  FillFromIdentity(discora::PackMapIdentity::fromMapInfo(info));
}

bool PackIndexEntry::MatchesMapID(const TerravaMapID& id) const {
  // Goes through the same comparison as MatchesIdentity, so a map ID and map information with
  // equal fields give the same answer.
  return MatchesIdentity(discora::fromMapID(id));
}
