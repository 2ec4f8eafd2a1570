#include "testing/support/open_descriptors.h"

#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

std::vector<std::string> descriptorsUnder(const fs::path& folder) {
  const std::string top = fs::weakly_canonical(folder).native();
  std::vector<std::string> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code gone;  // the listing's own descriptor is closed by the time it is read
    const std::string target = fs::read_symlink(entry.path(), gone).native();
    if (gone || target.compare(0, top.size(), top) != 0) continue;
    if (target.size() == top.size() || target[top.size()] == '/') found.push_back(target);
  }
  return found;
}

}  // namespace testsupport
