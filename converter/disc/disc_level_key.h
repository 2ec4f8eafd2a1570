#pragma once
// The converter's name of a disc level and view set, by which the level rules, the display
// attribute tables and the sheet data blocks are matched.

#include <cstdint>
#include <string_view>

namespace tilewright {

struct DiscLevelKey {
  std::int16_t level = 0;
  std::int16_t viewSet = 0;

  constexpr DiscLevelKey() = default;
  constexpr DiscLevelKey(int level, int viewSet)
      : level(static_cast<std::int16_t>(level)), viewSet(static_cast<std::int16_t>(viewSet)) {}

  // Level from the high four bits (15 stands for -1), view set from the low four bits.
  static constexpr DiscLevelKey fromByte(std::uint8_t b) {
    return DiscLevelKey((b >> 4) == 15 ? -1 : (b >> 4), b & 15);
  }
  // View-set texts of the configuration: "A" 10, "B" 11, "C" 12, and with an apostrophe the
  // detail forms 1, 2, 3; any other text gives 0.
  static DiscLevelKey fromText(int level, std::string_view viewSet);

  constexpr bool operator==(const DiscLevelKey&) const = default;
  constexpr auto operator<=>(const DiscLevelKey&) const = default;
};

}  // namespace tilewright
