#pragma once
// The process's own open descriptors, for tests that must see that the program keeps nothing of a
// card open while it waits for the user: a card a descriptor leads into cannot be unmounted.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The paths that the process's open descriptors lead to at `folder` or below it.
std::vector<std::string> descriptorsUnder(const std::filesystem::path& folder);

}  // namespace testsupport
