#pragma once
// The content of one card file: it writes itself big-endian into a card output. A date or
// version of 0 is filled from the card file set before writing.

#include <cstdint>

#include "cardfiles/card_codec.h"

namespace tilewright {

class CardFileContent {
 public:
  virtual ~CardFileContent() = default;
  virtual void Serialise(CardOutput& out) const = 0;

  std::uint16_t date = 0;    // packed (year7 << 9 | month << 5 | day)
  std::int32_t version = 0;  // written as 16 bits; the converter sets 256
};

inline constexpr std::int32_t kCardFileVersion = 256;

}  // namespace tilewright
