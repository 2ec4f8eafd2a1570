#pragma once
// Names and numbers of the card layout:
//   X:\POSITION\VCTMAP\VENDER.DAT
//   X:\POSITION\VCTMAP\D\L\AB\AB\AB\AB\AB\ab.MAP      (tiles)
//   X:\POSITION\VCTMAP\D\DATA\{MAPMNG.DAT, ICONDEF.DAT, name.CPT, name.LAY, ICON\name.ICO}

#include <cstdint>
#include <string>

namespace tilewright {

inline constexpr int kTileLevels = 36;

// "X:\POSITION\VCTMAP\" for a drive letter.
std::string CardRootFor(char driveLetter);

// Joins two drive-path parts with exactly one backslash.
std::string JoinCardPath(const std::string& folder, const std::string& name);

// "L\x5y5\x4y4\x3y3\x2y2\x1y1\x0y0.MAP" for a level below 36, six decimal digits of x and y
// (higher digits are dropped).
std::string TileRelativePath(int level, std::int32_t x, std::int32_t y);

// Packs "year-month-day" or "year/month/day" as (year7 << 9) | (month << 5) | day: month
// clamped to 1..12, day to 1..31, year7 the year below 100, else (year - 2000) modulo 128.
std::uint16_t PackCardDate(const std::string& dateText);

// Bytes a file of `size` bytes occupies in clusters of `cluster` bytes.
std::int64_t ClusterRounded(std::int64_t size, std::int64_t cluster);

}  // namespace tilewright
