/*
 * Plays a card slot whose device stays the same while cards change. A CardSlot binds one loop
 * device to its own slot image; insert() copies a card's image into that and mounts it, and
 * takeOut() unmounts and copies the content back to the card's image. Mounting relies on the
 * calling thread having its own mount namespace, which the CardSlot constructor and mountTmpfs()
 * set up on first use.
 */
#include "testing/support/mounted_cards.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Per thread, as unshare() moves only the calling thread. A thread started later inherits the
// namespace but not this flag, so calling useOwnMountNamespace() there moves it into yet another
// one.
thread_local bool ownNamespace = false;

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Truncates and rewrites the target in place, which keeps the slot image the same file the loop
// device is bound to. An empty source throws, since inserting no characters sets the stream's
// failbit.
void copyBytes(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.flush();
  if (!in || !out) throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
}

}  // namespace

bool useOwnMountNamespace() {
  if (ownNamespace) return true;
  if (::geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Nothing mounted from here on travels back to the machine's mounts.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  ownNamespace = true;
  return true;
}

// Asking already moves the calling thread into its own namespace when it can.
bool mountsAvailable() { return useOwnMountNamespace() && ::access("/dev/loop-control", R_OK | W_OK) == 0; }

void makeExt4Card(const fs::path& image, const std::string& uuid, int megabytes) {
  std::ofstream(image, std::ios::binary | std::ios::trunc).close();
  // Widened before the shift: 16 gives 16777216 bytes, and 2048 or more would not fit an int.
  fs::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
  const std::string command = "mkfs.ext4 -q -F -U " + uuid + " '" + image.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("mkfs.ext4 failed on " + image.string());
}

CardSlot::CardSlot(fs::path folder, fs::path work)
    : folder_(std::move(folder)), slotImage_(work / "slot.img") {
  if (!useOwnMountNamespace()) throw std::runtime_error("no mount namespace of the test's own");
  fs::create_directories(folder_);
  std::ofstream(slotImage_, std::ios::binary | std::ios::trunc).close();
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) fail("open /dev/loop-control");
  // Another process may take the free device first: ask again.
  for (int attempt = 0; attempt < 20 && device_ < 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    const std::string path = "/dev/loop" + std::to_string(number);
    const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int backing = ::open(slotImage_.c_str(), O_RDWR | O_CLOEXEC);
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    // The device goes when its last user does: this object, or the process when a test dies.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (device >= 0 && backing >= 0 && ::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
      // Kept open for the slot's lifetime: with autoclear set, the device would otherwise be
      // released while no card is mounted.
      device_ = device;
      devicePath_ = path;
    } else if (device >= 0) {
      ::close(device);
    }
    // The loop driver holds its own reference to the slot image, so this descriptor can go in
    // either case.
    if (backing >= 0) ::close(backing);
  }
  ::close(control);
  if (device_ < 0) fail("no free loop device");
}

// A card still inserted is detached without being copied back; only takeOut() carries its changes
// to the card's image.
CardSlot::~CardSlot() {
  if (!inserted_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  if (device_ >= 0) {
    ::ioctl(device_, LOOP_CLR_FD, 0);
    ::close(device_);
  }
}

void CardSlot::insert(const fs::path& image) {
  if (!inserted_.empty()) takeOut();
  copyBytes(image, slotImage_);
  // The device's size follows the new slot image, and nothing it kept of the card before stays.
  if (::ioctl(device_, LOOP_SET_CAPACITY, 0) != 0) fail("LOOP_SET_CAPACITY " + devicePath_);
  if (::ioctl(device_, BLKFLSBUF, 0) != 0) fail("BLKFLSBUF " + devicePath_);
  if (::mount(devicePath_.c_str(), folder_.c_str(), "ext4", 0, nullptr) != 0)
    fail("mount " + devicePath_ + " at " + folder_.string());
  // Set only once the mount has succeeded, so a failed insert leaves the slot counted as empty.
  inserted_ = image;
}

void CardSlot::takeOut() {
  if (inserted_.empty()) return;
  // Throws while a file on the card is still open; the card then stays inserted. The order
  // matters: unmounting and flushing bring the last writes into the slot image before it is
  // copied.
  if (::umount(folder_.c_str()) != 0) fail("umount " + folder_.string());
  if (::ioctl(device_, BLKFLSBUF, 0) != 0) fail("BLKFLSBUF " + devicePath_);
  copyBytes(slotImage_, inserted_);
  inserted_.clear();
}

// The content lives in memory, at most 16 MB of it, and is gone after unmounting.
void mountTmpfs(const fs::path& folder) {
  if (!useOwnMountNamespace()) throw std::runtime_error("no mount namespace of the test's own");
  fs::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m") != 0)
    fail("mount tmpfs at " + folder.string());
}

void unmountFolder(const fs::path& folder) {
  if (::umount(folder.c_str()) != 0) fail("umount " + folder.string());
}

}  // namespace testsupport
