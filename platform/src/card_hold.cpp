#include "platform/card_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "held_card.h"
#include "platform/card_call_check.h"
#include "platform/card_errors.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local std::shared_ptr<const CardHold> threadHold;
thread_local const CardHold* inForce = nullptr;

char driveLetterOf(char letter) {
  const auto c = static_cast<unsigned char>(letter);
  return std::isalpha(c) ? static_cast<char>(std::toupper(c)) : 0;
}

// The identity of an open folder, or of the folder at a path; false when it cannot be looked at.
bool identityOf(int at, const char* path, int flags, CardHold::Identity& identity,
                std::uint64_t* links = nullptr) {
  struct statx seen {};
  if (::statx(at, path, flags, STATX_TYPE | STATX_INO | STATX_NLINK | STATX_MNT_ID, &seen) == 0) {
    if (!(seen.stx_mask & STATX_TYPE) || !S_ISDIR(seen.stx_mode)) return false;
    identity.device = makedev(seen.stx_dev_major, seen.stx_dev_minor);
    identity.inode = seen.stx_ino;
    identity.mount = (seen.stx_mask & STATX_MNT_ID) ? seen.stx_mnt_id : 0;
    if (links) *links = (seen.stx_mask & STATX_NLINK) ? seen.stx_nlink : 1;
    return true;
  }
  // Missing on an older system, or refused as a sandbox's filter refuses calls it does not know:
  // the plain stat tells all but the mount.
  if (errno != ENOSYS && errno != EPERM) return false;
  struct stat plain {};
  const int done = (flags & AT_EMPTY_PATH) ? ::fstat(at, &plain) : ::fstatat(at, path, &plain, 0);
  if (done != 0 || !S_ISDIR(plain.st_mode)) return false;
  identity.device = plain.st_dev;
  identity.inode = plain.st_ino;
  identity.mount = 0;
  if (links) *links = plain.st_nlink;
  return true;
}

}  // namespace

CardHold::CardHold(char letter, fs::path root, FileDescriptor descriptor, Identity identity)
    : letter_(letter), root_(std::move(root)), descriptor_(std::move(descriptor)), identity_(identity) {
  rootText_ = root_.string();
  while (rootText_.size() > 1 && rootText_.back() == '/') rootText_.pop_back();
}

bool CardHold::leadsHere(const fs::path& folder) const {
  if (!held() || folder.empty()) return false;
  Identity there;
  // Sound while the descriptor is open: the held folder's mount and inode cannot be another's.
  // Where the system tells no mount id a reader's next card could pass for this one (same
  // device, a FAT root's inode is the same on every card); every system this runs on tells it.
  return identityOf(AT_FDCWD, folder.c_str(), 0, there) && there == identity_;
}

bool CardHold::isAt(char letter) const {
  const char drive = driveLetterOf(letter);
  if (!drive) return false;
  if (drive == letter_) return true;
  const std::optional<DriveInfo> info = currentDrives().find(drive);
  return info && !info->root.empty() && leadsHere(info->root);
}

bool CardHold::gone() const {
  if (!held()) return true;
  Identity now;
  std::uint64_t links = 1;
  if (!identityOf(descriptor(), "", AT_EMPTY_PATH, now, &links)) return true;
  // A folder removed (a card's folder taken away with everything in it) has no links left.
  if (links == 0) return true;
  struct statvfs space {};
  if (::fstatvfs(descriptor(), &space) != 0 && isCardGoneError(errno)) return true;
  // The letter the card was held at first, which mostly still leads here; then any other drive
  // that a card can be in (not a disc, not a network share, whose folders may take long to ask).
  const DriveTable drives = currentDrives();
  if (const std::optional<DriveInfo> own = drives.find(letter_); own && leadsHere(own->root)) return false;
  for (const DriveInfo& drive : drives.drives()) {
    if (drive.letter == letter_ || drive.kind == DriveKind::CdRom || drive.kind == DriveKind::Remote)
      continue;
    if (leadsHere(drive.root)) return false;
  }
  return true;
}

bool CardHold::inItsDrive() const {
  if (gone()) return false;
  const std::optional<DriveInfo> own = currentDrives().find(letter_);
  return own && leadsHere(own->root);
}

bool CardHold::below(const fs::path& path, std::string& relative) const {
  if (!held()) return false;
  const std::string& text = path.native();
  if (text.compare(0, rootText_.size(), rootText_) != 0) return false;
  std::size_t at = rootText_.size();
  if (at < text.size() && text[at] != '/' && rootText_ != "/") return false;
  while (at < text.size() && text[at] == '/') ++at;
  relative.assign(text, at, std::string::npos);
  return true;
}

std::shared_ptr<const CardHold> holdCard(char letter) {
  const char drive = driveLetterOf(letter);
  if (!drive) return nullptr;
  const auto noCard = [drive] {
    return std::make_shared<const CardHold>(drive, fs::path(), FileDescriptor(), CardHold::Identity{});
  };
  const std::optional<DriveInfo> info = currentDrives().find(drive);
  if (!info || info->root.empty()) return noCard();
  fs::path root = info->root.lexically_normal();
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // "/media/card/"
  noteCardCall("hold the card's root");
  FileDescriptor descriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  CardHold::Identity identity;
  if (!descriptor.valid() || !identityOf(descriptor.get(), "", AT_EMPTY_PATH, identity)) return noCard();
  return std::make_shared<const CardHold>(drive, std::move(root), std::move(descriptor), identity);
}

std::shared_ptr<const CardHold> currentCardHold() { return threadHold; }

CardRun::CardRun(char letter) : previous_(threadHold) {
  const char drive = driveLetterOf(letter);
  if (!drive || (threadHold && threadHold->isAt(drive))) return;
  threadHold = holdCard(drive);
}

CardRun::CardRun(std::shared_ptr<const CardHold> hold) : previous_(threadHold) {
  if (hold) threadHold = std::move(hold);
}

CardRun::~CardRun() { threadHold = std::move(previous_); }

bool runCardLost() { return threadHold && threadHold->gone(); }

std::optional<fs::path> heldFolderOf(char letter) {
  const CardHold* hold = threadHold.get();
  if (!hold || !hold->isAt(letter)) return std::nullopt;
  if (!hold->held())
    throw SystemError(ENOMEDIUM, std::string("resolve ") + hold->letter() +
                                     ": there was no card in the drive when the run began");
  return hold->root();
}

HoldInForce::HoldInForce(const CardHold* hold) : previous_(inForce) { inForce = hold; }

HoldInForce::~HoldInForce() { inForce = previous_; }

Place placeOf(const fs::path& path) {
  Place place;
  if (inForce && inForce->below(path, place.path)) {
    place.base = inForce->descriptor();
    place.beneath = true;
    return place;
  }
  place.path = path.native();
  return place;
}

}  // namespace platform
