#pragma once
// The one rule for card paths ("E:\PALM\PROGRAMS\CLFILES") wherever Stowell reads, writes or
// shows them: "\" and "/" both separate names, as the drive table's resolution and the card's own
// file system take them, where neither can stand in a name. A folder path is shown with "\".

#include <string>
#include <string_view>
#include <utility>

namespace stowell {

inline constexpr char kCardPathSeparators[] = "\\/";

// Whether `name` can be one name of a card path: it holds no separator.
bool isCardName(std::string_view name);

// The path with "\" between its names and no separator at its end (the drive's root keeps its
// own: "E:\").
std::string normalCardPath(std::string_view path);

// The parent and the last name of a card path, split at its last separator of either kind; the
// whole path and an empty name when it has none.
std::pair<std::string, std::string> splitCardPath(std::string_view path);

}  // namespace stowell
