/*
 * Builds drive paths and packs numbers from the arguments alone, without looking at the card or
 * keeping state. Levels, coordinates and dates out of range are clamped or reduced by a remainder,
 * not refused.
 */
#include "cardfiles/card_paths.h"

#include <algorithm>

#include "support/shared_string.h"

namespace tilewright {

std::string CardRootFor(char driveLetter) { return std::string(1, driveLetter) + ":\\POSITION\\VCTMAP\\"; }

std::string JoinCardPath(const std::string& folder, const std::string& name) {
  SharedString head(folder);
  head.TrimRight("\\");
  SharedString tail(name);
  tail.TrimLeft("\\");
  return std::string(head.View()) + "\\" + std::string(tail.View());
}

// Level 10 with x 123456 and y 654321 gives A\16\25\34\43\52\61.MAP.
std::string TileRelativePath(int level, std::int32_t x, std::int32_t y) {
  static constexpr char kLevelChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto digits = [](std::int32_t value) {
    std::string text(6, '0');
    // The unsigned cast keeps the remainder from going negative, so each character stays a digit:
    // -1 becomes 967295.
    std::uint32_t rest = static_cast<std::uint32_t>(value) % 1'000'000u;
    for (int i = 5; i >= 0; --i, rest /= 10)
      text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    return text;
  };
  const std::string dx = digits(x);
  const std::string dy = digits(y);
  std::string path(1, kLevelChars[std::clamp(level, 0, kTileLevels - 1)]);
  for (int i = 0; i < 5; ++i) {
    path += '\\';
    path += dx[static_cast<std::size_t>(i)];
    path += dy[static_cast<std::size_t>(i)];
  }
  path += '\\';
  path += dx[5];
  path += dy[5];
  return path + ".MAP";
}

std::uint16_t PackCardDate(const std::string& dateText) {
  SharedString rest(dateText);
  const int year = DecimalValue(SplitAtFirst(rest, "-/"));
  const int month = std::clamp(DecimalValue(SplitAtFirst(rest, "-/")), 1, 12);
  const int day = std::clamp(DecimalValue(SplitAtFirst(rest, "-/")), 1, 31);
  const long long shifted = (static_cast<long long>(year) - 2000) % 128;
  // Years before 2000 leave a negative remainder, which adding 128 brings back into 0..127: 1999
  // gives 127, 2024 gives 24.
  const int year7 = year >= 0 && year < 100 ? year : static_cast<int>((shifted + 128) % 128);
  return static_cast<std::uint16_t>(year7 << 9 | month << 5 | day);
}

std::int64_t ClusterRounded(std::int64_t size, std::int64_t cluster) {
  if (size <= 0) return 0;
  if (cluster <= 0) return size;
  // Rounds up to whole clusters: with clusters of 32768, 1 byte takes 32768 and 32769 bytes take
  // 65536.
  return (size + cluster - 1) / cluster * cluster;
}

}  // namespace tilewright
