// The reader's fixed English messages, by code from 1000.
#include <array>
#include <cstddef>

#include "terrava/terrava_exception.h"

namespace {

#define TERRAVA_ERROR_MESSAGE(code, name, message) message,
constexpr std::array kMessages = {TERRAVA_ERROR_TABLE(TERRAVA_ERROR_MESSAGE)};
#undef TERRAVA_ERROR_MESSAGE

#define TERRAVA_ERROR_CODE(code, name, message) std::uint32_t{code},
constexpr std::array kCodes = {TERRAVA_ERROR_TABLE(TERRAVA_ERROR_CODE)};
#undef TERRAVA_ERROR_CODE

// The lookup indexes by code - 1000, so the table must run without gaps.
constexpr bool codesRunWithoutGaps() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i] != 1000 + i) return false;
  }
  return true;
}
static_assert(codesRunWithoutGaps(), "reader error codes must run from 1000 without gaps");

}  // namespace

const char* terravaMessage(std::uint32_t code) noexcept {
  if (code < 1000 || code - 1000 >= kMessages.size()) return nullptr;
  return kMessages[code - 1000];
}
