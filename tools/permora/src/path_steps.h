#pragma once
// Taking a path apart one component at a time, as a walk from the root does it.

#include <string>
#include <string_view>

namespace permora {

// The next component of `rest` (skipping separators); empty at the end.
inline std::string_view takeComponent(std::string_view& rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::size_t end = rest.find('/');
  const std::string_view name = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return name;
}

inline bool onlySeparators(std::string_view rest) {
  return rest.find_first_not_of('/') == std::string_view::npos;
}

inline std::string joined(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

inline std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace permora
