/*
 * Reads the disc label through the map handle's byte stream and cuts two texts from it, each
 * ending at its first zero byte or at its field's limit.
 */
#include <memory>

#include "card/extraction.h"
#include "disc/stream_reads.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace cardsearch {

DiscIdentity readDiscIdentity(short mapHandle, std::uint32_t code) {
  try {
    const std::unique_ptr<TerravaObjectByteStream> s(terrava_newBOBS(mapHandle));
    s->seekgDiscLabel();
    const discsearch::IndexBytes label = discsearch::loadedBytes(*s, "disc label");
    const auto text = [&label](std::size_t offset, std::size_t n) {
      const char* p = reinterpret_cast<const char*>(label.at(label.position() + offset, n));
      return std::string(p, std::find(p, p + n, '\0'));
    };
    return {text(48, 31), text(806, 15)};
  } catch (const TerravaException&) {
    // The code comes from the caller, so the error names the caller's kind of run.
    throw TerravaSrchException(code, "terrava_newBOBS");
  }
}

}  // namespace cardsearch
