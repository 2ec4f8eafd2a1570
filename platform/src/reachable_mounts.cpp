#include "reachable_mounts.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace platform {
namespace {

// The places a walk from the root passes on its way to `path`, `path` included: "/a/b" is "/",
// "/a", "/a/b".
std::vector<std::string> placesOnTheWayTo(const std::string& path) {
  std::vector<std::string> places = {"/"};
  for (std::size_t at = 1; at < path.size();) {
    const std::size_t slash = path.find('/', at);
    places.push_back(path.substr(0, slash));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return places;
}

class MountTree {
 public:
  explicit MountTree(const std::vector<MountInfoEntry>& entries) : entries_(entries) {
    for (const MountInfoEntry& mount : entries) parents_[mount.id] = mount.parentId;
    // One place of a mount holds one mount; where a table shows two, the later one, the last
    // mounted, is the one there.
    for (const MountInfoEntry& mount : entries) childAt_[{mount.parentId, mount.mountPoint}] = mount.id;
  }

  bool reaches(const MountInfoEntry& mount) const {
    // The walk starts in the mount the table does not list that the mount's parents lead up to:
    // the one the namespace's root is mounted on, or one outside the process's root folder.
    std::uint64_t at = mount.parentId;
    for (std::size_t steps = 0;; ++steps) {
      const auto parent = parents_.find(at);
      if (parent == parents_.end()) break;
      if (steps > entries_.size()) return false;  // parents in a ring: no table the kernel writes
      at = parent->second;
    }
    for (const std::string& place : placesOnTheWayTo(mount.mountPoint)) at = onTop(at, place);
    return at == mount.id;
  }

 private:
  // What a walk standing in mount `at` finds at `place`: the mount there, and whatever is mounted
  // on top of that, as often as that goes.
  std::uint64_t onTop(std::uint64_t at, const std::string& place) const {
    for (std::size_t steps = 0; steps <= entries_.size(); ++steps) {
      const auto child = childAt_.find({at, place});
      if (child == childAt_.end()) break;
      at = child->second;
    }
    return at;
  }

  const std::vector<MountInfoEntry>& entries_;
  std::map<std::uint64_t, std::uint64_t> parents_;
  std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> childAt_;
};

}  // namespace

std::vector<MountInfoEntry> reachableMounts(std::vector<MountInfoEntry> entries) {
  std::vector<bool> reached(entries.size());
  {
    const MountTree tree(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) reached[i] = tree.reaches(entries[i]);
  }
  std::vector<MountInfoEntry> kept;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (reached[i]) kept.push_back(std::move(entries[i]));
  return kept;
}

}  // namespace platform
