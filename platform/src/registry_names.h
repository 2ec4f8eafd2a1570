#pragma once
// Name rules of the registry store: splitting key paths and the case fold used for lookup and
// ordering.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// Upper-cases ASCII letters, leaving the trail bytes of CP932 double-byte characters alone.
std::string foldRegistryName(std::string_view name);

// Splits "A\B\C" into its components. "" is the key itself; one trailing '\' is allowed. Empty
// components, over-long names, NUL bytes or too deep a path give an empty optional.
std::optional<std::vector<std::string>> splitKeyPath(std::string_view path);

bool isValidValueName(std::string_view name) noexcept;

// "A\B" joined with "C" -> "A\B\C", skipping empty sides.
std::string joinKeyPath(std::string_view base, std::string_view child);

}  // namespace platform::detail
