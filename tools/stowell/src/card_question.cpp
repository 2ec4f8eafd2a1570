/*
 * Describes a card as text before and after a box, and compares the two to tell whether the answer
 * still concerns the same card. seeHeldCard walks from the held root down the path, one open
 * folder at a time, adding a listing for each level. boxOffCard takes the first description, lets
 * go of the card, runs the box, then holds the drive's card again and takes the second. Folders
 * and files are opened relative to an open descriptor, so the walk stays on the held card.
 */
#include "card_question.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "card_path.h"
#include "platform/card_hold.h"
#include "platform/file_descriptor.h"
#include "platform/volume_serial.h"

namespace stowell {
namespace {

struct Entry {
  std::string name;
  struct stat seen {};
};

// The entries of an open folder but "." and "..", in name order; false when it cannot be read.
bool listFolder(int folder, std::vector<Entry>& entries) {
  // Opening "." anew gives the listing its own read position, and closedir closes only this
  // descriptor: the caller's stays open for the next step down.
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  entries.clear();
  bool read = true;
  // readdir returns null both at the end and on a failure, and only errno tells them apart. It is
  // cleared before each call because the calls in between may set it.
  errno = 0;
  while (const dirent* found = ::readdir(dir)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name)};
    // A symbolic link is described as itself, not as its target, and so gets the kind 'o'.
    if (::fstatat(::dirfd(dir), found->d_name, &entry.seen, AT_SYMLINK_NOFOLLOW) != 0) {
      read = false;
      break;
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  if (read && errno != 0) read = false;
  ::closedir(dir);
  // Descriptions are compared as text, so the order in which the folder happens to yield its
  // entries must not count.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return read;
}

void describe(const std::vector<Entry>& entries, std::string& into) {
  for (const Entry& entry : entries) {
    const char kind = S_ISDIR(entry.seen.st_mode) ? 'd' : S_ISREG(entry.seen.st_mode) ? 'f' : 'o';
    into += entry.name;
    // A file name cannot contain a zero byte, so the name's end is unambiguous even when it holds
    // spaces or line breaks.
    into += '\0';
    into += kind;
    into += ' ' + std::to_string(entry.seen.st_size) + ' ' + std::to_string(entry.seen.st_mtim.tv_sec) + '.' +
            std::to_string(entry.seen.st_mtim.tv_nsec) + '\n';
  }
}

// Adds up to the first 64 KB of the file `name` in `folder`; false when it cannot be read.
bool readHead(int folder, const std::string& name, std::string& into) {
  const platform::FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return false;
  std::string bytes(64 * 1024, '\0');
  std::size_t have = 0;
  // One read may give less than was asked for, so it goes on until the buffer is full or the file
  // ends.
  while (have < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  into += "bytes ";
  into.append(bytes, 0, have);
  return true;
}

// The names of a card path below its drive.
std::vector<std::string> namesOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find_first_of(kCardPathSeparators), path.size());
    // Doubled or trailing separators give no empty names: "E:\PALM\\GAME\" yields "PALM" and
    // "GAME".
    if (end > 0) names.emplace_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return names;
}

}  // namespace

std::optional<CardSeen> seeHeldCard(const platform::CardHold& card, const std::string& about) {
  if (!card.held()) return std::nullopt;
  CardSeen seen;
  seen.serial = platform::volumeSerialOf(card.descriptor());
  platform::FileDescriptor folder(::openat(card.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;
  std::vector<Entry> entries;
  const std::vector<std::string> names = namesOf(about);
  // Lists one folder more than there are names: for "E:\PALM\GAME" the root, PALM and GAME, if
  // both are folders.
  for (std::size_t i = 0;; ++i) {
    if (!listFolder(folder.get(), entries)) return std::nullopt;
    describe(entries, seen.entries);
    if (i == names.size()) return seen;
    // The card's own file system may give the name another case.
    const auto next = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
      return ::strcasecmp(entry.name.c_str(), names[i].c_str()) == 0;
    });
    // A missing name is no failure: the card is described as far as the path goes, and a folder
    // made there meanwhile changes the description.
    if (next == entries.end()) return seen;
    if (S_ISREG(next->seen.st_mode) && i + 1 == names.size()) {
      // The file asked about, by the head of its bytes as well: the same file on two cards is
      // alike in name and size.
      if (!readHead(folder.get(), next->name, seen.entries)) return std::nullopt;
      return seen;
    }
    if (!S_ISDIR(next->seen.st_mode)) return seen;
    seen.entries += "in " + next->name + '\n';
    // The new folder is opened before the assignment replaces the old descriptor, which the call
    // still needs.
    folder = platform::FileDescriptor(
        ::openat(folder.get(), next->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return std::nullopt;
  }
}

CardAtAnswer boxOffCard(std::shared_ptr<const platform::CardHold>& card, const std::string& about,
                        const std::function<void()>& box, const CardWorkRunner& runner) {
  const auto onCard = [&runner](const std::function<void()>& work) {
    if (runner)
      runner(work);
    else
      work();
  };
  const char letter = card ? card->letter() : 0;
  std::optional<CardSeen> before;
  onCard([&] {
    if (card) before = seeHeldCard(*card, about);
  });
  // This drops only the caller's pointer; another copy of it would keep the card held while the
  // box is open.
  card.reset();
  box();
  std::optional<CardSeen> now;
  onCard([&] {
    card = platform::holdCard(letter);
    if (card) now = seeHeldCard(*card, about);
  });
  // Without a first description there is nothing to compare, so even a readable card now counts as
  // gone.
  if (!now || !before) return CardAtAnswer::kGone;
  return *now == *before ? CardAtAnswer::kSame : CardAtAnswer::kChanged;
}

}  // namespace stowell
