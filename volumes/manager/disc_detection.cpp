#include "disc_detection.h"

#include <algorithm>
#include <cstring>

#include "../messages/ignored_errors.h"
#include "platform/text.h"
#include "terrava/terrava_exception.h"

namespace discora {

DiscList detectDiscs() { return DiscList(terrava_detectNewDisc()); }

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

QString displayText(const char* bytes, std::size_t size) {
  std::size_t length = std::find(bytes, bytes + size, '\0') - bytes;
  while (length > 0 && std::strchr(" \t\r\n", bytes[length - 1]) != nullptr) --length;
  std::string_view text(bytes, length);
  try {
    return QString::fromStdString(platform::cp932ToUtf8(text));
  } catch (const std::exception&) {
    QString shown;
    for (char c : text)
      shown += static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
    return shown;
  }
}

QString displayText(const std::string& bytes) { return displayText(bytes.data(), bytes.size()); }

QString mapTitle(const TerravaMapID& id) {
  // The identity's layout: major and minor version, then the 32-byte title.
  return displayText(reinterpret_cast<const char*>(id.bytes + 2), 32);
}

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
