#pragma once
// ISO 9660 images of a folder, as a disc mounted from a file holds it, made by genisoimage, the
// independent peer for that format.

#include <filesystem>

namespace testsupport {

// Writes the image of `folder` (its files and subfolders, with plain ISO 9660 names) to `image`.
// Throws std::runtime_error when genisoimage is missing or fails.
void writeIsoImage(const std::filesystem::path& folder, const std::filesystem::path& image);

}  // namespace testsupport
