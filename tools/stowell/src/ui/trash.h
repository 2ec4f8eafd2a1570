#pragma once
// The desktop's trash, for files the user deletes off the card, where a deletion can be undone.

#include <filesystem>

namespace stowell::ui {

// Moves the file or folder at `path` into the user's trash; false when it is still where it was.
bool moveToTrash(const std::filesystem::path& path);

}  // namespace stowell::ui
