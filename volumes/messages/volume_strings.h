#pragma once
// The volume manager's string resources (UTF-8), keyed by resource id.

#include <string>

namespace discora {

namespace strings {
inline constexpr unsigned kPackFolderName = 8192;     // "\VolumeManager"
inline constexpr unsigned kPathNotAccessible = 8199;  // %1 = the path
inline constexpr unsigned kRebuiltPackSuffix = 8200;  // appended to a rebuilt pack's name
}  // namespace strings

// The text of `id`, empty when there is none.
std::string volumeString(unsigned id);
// The text of `id` with %1 replaced by `argument`.
std::string volumeString(unsigned id, const std::string& argument);

}  // namespace discora
