/*
 * Turns fixed-size CP932 fields into text for the screen, falling back to a byte-by-byte rendering
 * when conversion fails.
 */
#include "dialogs/disc_texts.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/text.h"

namespace discora {

QString displayText(const char* bytes, std::size_t size) {
  // The search is bounded by size, so a field filled to its last byte needs no NUL.
  std::size_t length = std::find(bytes, bytes + size, '\0') - bytes;
  while (length > 0 && std::strchr(" \t\r\n", bytes[length - 1]) != nullptr) --length;
  std::string_view text(bytes, length);
  try {
    return QString::fromStdString(platform::cp932ToUtf8(text));
  } catch (const std::exception&) {
    QString shown;
    // Works on bytes, so a two-byte character whose bytes are both 0x80 or above shows as two
    // replacement characters.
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

}  // namespace discora
