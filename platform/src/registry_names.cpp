/*
 * Checks and splits key paths, folds names so that spellings differing only in ASCII case compare
 * equal, and joins paths as plain text. splitKeyPath tells a bad path, an empty optional, from the
 * key itself, an empty list.
 */
#include "registry_names.h"

#include "platform/text.h"

namespace platform::detail {

std::string foldRegistryName(std::string_view name) {
  std::string folded(name);
  // Stepping by characters never visits a trail byte, which may look like an ASCII letter.
  for (std::size_t i = 0; i < folded.size(); i += cp932CharLength(folded, i)) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (c >= 'a' && c <= 'z') folded[i] = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
  std::vector<std::string> components;
  // Only one is dropped: "A\" is "A", but "A\\" still ends in an empty component and is refused,
  // as is a backslash before the first name.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return components;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > kMaxKeyNameLength) return std::nullopt;
    components.emplace_back(part);
    // The count includes the component just added, so a path of exactly kMaxKeyDepth passes.
    if (components.size() > kMaxKeyDepth) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return components;
}

bool isValidValueName(std::string_view name) noexcept {
  return name.size() <= kMaxValueNameLength && name.find('\0') == std::string_view::npos;
}

// Checks nothing itself: callers split the path first.
std::string joinKeyPath(std::string_view base, std::string_view child) {
  if (!base.empty() && base.back() == '\\') base.remove_suffix(1);
  if (!child.empty() && child.back() == '\\') child.remove_suffix(1);
  if (base.empty()) return std::string(child);
  if (child.empty()) return std::string(base);
  std::string joined(base);
  joined += '\\';
  joined += child;
  return joined;
}

}  // namespace platform::detail
