#pragma once
// The byte layouts the settings store writes: the 104-byte "MapWindow" value and the 44-byte
// window placement, little-endian, encoded field by field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "preference/map_window.h"

namespace preference {

inline constexpr std::size_t kStoredMapWindowSize = 104;
inline constexpr std::size_t kPlacementBlockSize = 44;
inline constexpr std::int32_t kNoViewMarker = -1;

std::string encodeMapWindow(std::int16_t value, const std::uint8_t* block, const MapWindow& view);

struct StoredMapWindow {
  std::int16_t value = 0;
  std::array<std::uint8_t, kPlacementBlockSize> block{};
  std::int32_t marker = 0;
  MapWindow view;  // only the stored fields are meaningful
};
// Nothing unless the bytes are exactly one stored view.
std::optional<StoredMapWindow> decodeMapWindow(std::string_view bytes);
// Copies the stored fields into `view`, leaving the others as they are.
void applyStoredView(const MapWindow& stored, MapWindow& view);

std::string encodePlacement(const WindowPlacement& placement);
// Nothing when the bytes are fewer than one record; extra bytes are not read.
std::optional<WindowPlacement> decodePlacement(std::string_view bytes);

}  // namespace preference
