#pragma once
// The view state of one map, as the map view keeps it and the settings store remembers it per
// map, and the main window's placement record.

#include <cstdint>

#include "terrava/geometry.h"

struct ClientRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct MapWindow {
  ClientRect clientRect;
  MapRectangle drawnRect;
  double scale = 0.0;
  double reserved = 0.0;
  std::int32_t marker = 0;  // a stored record whose marker is -1 carries no view
  double rotation = 0.0;
  double tilt = 0.0;
  std::int32_t viewMode = 0;
  std::int16_t flag = 0;
};

// The main window's placement, as the 44-byte WINDOWPLACEMENT record the store keeps byte for
// byte: length, flags, show command, minimised and maximised positions, normal rectangle, each
// field a little-endian 32-bit integer.
struct WindowPlacement {
  static constexpr std::uint32_t kByteSize = 44;

  std::uint32_t length = kByteSize;
  std::uint32_t flags = 0;
  std::uint32_t showCmd = 0;
  std::int32_t minX = 0, minY = 0;
  std::int32_t maxX = 0, maxY = 0;
  ClientRect normal;
};

// Show commands of the placement record.
inline constexpr std::uint32_t SW_HIDE = 0;
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOWMINIMIZED = 2;
inline constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;
inline constexpr std::uint32_t SW_MAXIMIZE = 3;
inline constexpr std::uint32_t SW_SHOW = 5;
