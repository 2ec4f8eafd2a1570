#include "cardfiles/card_leftovers.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "cardfiles/card_file.h"
#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"

namespace tilewright {
namespace fs = std::filesystem;
namespace {

bool IsTemporaryName(const std::string& name) {
  static constexpr std::string_view kSuffix = ".partial";
  return name.size() > kSuffix.size() + 1 && name.front() == '.' &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

struct Sweep {
  bool sizeMode;
  std::int64_t cluster;
  std::int64_t bytes = 0;

  // Returns whether the folder is empty (or would be, in size mode) after the sweep.
  bool Folder(const fs::path& folder, bool removeEmptyFolders) {
    bool empty = true;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code statError;
      const fs::file_status status = it->symlink_status(statError);
      if (statError) {
        empty = false;
        continue;
      }
      if (fs::is_directory(status)) {
        if (Folder(it->path(), removeEmptyFolders) && removeEmptyFolders) {
          if (sizeMode || ::rmdir(it->path().c_str()) == 0) continue;
        }
        empty = false;
      } else if (fs::is_regular_file(status) && IsTemporaryName(it->path().filename().string())) {
        const auto size = it->file_size(statError);
        bytes += statError ? 0 : ClusterRounded(static_cast<std::int64_t>(size), cluster);
        if (!sizeMode && ::unlink(it->path().c_str()) != 0) empty = false;
      } else {
        empty = false;
      }
    }
    return empty && !ec;
  }
};

}  // namespace

std::int32_t SweepCardLeftovers(const CardFileSet& card) {
  if (card.Root().IsEmpty()) return 0;
  Sweep sweep{card.SizeMode(), card.ClusterSize()};
  try {
    const fs::path root = ResolveCardPath(card.Root().Text(), false);
    std::error_code ec;
    // The root's own temporary files (VENDER.DAT's); its other folders belong to other maps.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code statError;
      if (!it->is_regular_file(statError) || !IsTemporaryName(it->path().filename().string())) continue;
      const auto size = it->file_size(statError);
      sweep.bytes += statError ? 0 : ClusterRounded(static_cast<std::int64_t>(size), sweep.cluster);
      if (!card.SizeMode()) ::unlink(it->path().c_str());
    }
    if (!card.Directory().IsEmpty()) {
      const fs::path directory =
          ResolveCardPath(JoinCardPath(card.Root().Text(), card.Directory().Text()), false);
      if (fs::is_directory(directory, ec)) sweep.Folder(directory, true);
    }
  } catch (const KDF2Exception&) {
    return 0;
  }
  return static_cast<std::int32_t>(sweep.bytes);
}

}  // namespace tilewright
