/*
 * Normalizes and splits card paths purely as text, without looking at a card.
 */
#include "card_path.h"

#include <algorithm>

namespace stowell {

bool isCardName(std::string_view name) {
  return name.find_first_of(kCardPathSeparators) == std::string_view::npos;
}

std::string normalCardPath(std::string_view path) {
  std::string normal(path);
  std::replace(normal.begin(), normal.end(), '/', '\\');
  const bool hasDrive = normal.size() >= 2 && normal[1] == ':';
  // "E:\PALM\\" becomes "E:\PALM", while "E:\" keeps its three characters and a lone "\" its one.
  const std::size_t keep = hasDrive ? 3 : 1;
  while (normal.size() > keep && normal.back() == '\\') normal.pop_back();
  return normal;
}

std::pair<std::string, std::string> splitCardPath(std::string_view path) {
  const auto at = path.find_last_of(kCardPathSeparators);
  if (at == std::string_view::npos) return {std::string(path), std::string()};
  // "E:\PALM" gives "E:" and "PALM": the parent comes without the root's separator.
  return {std::string(path.substr(0, at)), std::string(path.substr(at + 1))};
}

}  // namespace stowell
