#pragma once
// Memory cards as the file systems they are, for tests that must meet cards the way the program
// does: card images (ext4, or exFAT as most cards come) put in turn into a card reader, a card
// whose free space a test measures, and tmpfs cards. Everything is mounted in a mount namespace of
// the test's own, so that no mount reaches the machine's, and goes with the test process however
// it ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace testsupport {

// Moves the calling thread into a mount namespace of its own with private propagation, once: what
// it mounts from then on is seen by it, by the threads it starts afterwards and by the programs
// they run (a FUSE driver), never by the machine. Checks what cards need as well: root, loop
// devices and mkfs.ext4. False, with the reason, where any of that is missing; the test skips with
// it. Nothing here mounts anything before the thread is in a namespace of its own.
bool enterOwnMountNamespace(std::string& why);
// The same for a card through FUSE (slow_card.h), which needs only root and /dev/fuse.
bool enterOwnMountNamespaceForFuse(std::string& why);

enum class CardFileSystem {
  kExt4,      // ext4 with 4 KB blocks, through the kernel
  kExFat32K,  // exFAT with 32 KB clusters, as cards of 256 MB to 32 GB come; through exfat-fuse, this
              // kernel having no exFAT or FAT driver
};

struct CardImageOptions {
  CardFileSystem fileSystem = CardFileSystem::kExt4;
  int megabytes = 16;
  // The file system's UUID, which the program reads as the card's serial
  // ("1b4e28ba-2fa1-11d2-883f-0016d3cca427"); ext4 only. A new one when empty.
  std::string uuid;
};

// Writes the image file of an empty card. False, with the reason, when a tool it needs is missing
// (an exFAT card needs mkfs.exfat, and exfat-fuse to be put in) or the making fails.
bool makeCardImage(const std::filesystem::path& image, std::string& why, const CardImageOptions& options = {});

// A card reader: one folder at which card images are mounted in turn, each from a loop device.
// The next card comes from the device of the card before whenever that device is free, so that
// the device number, the root's inode and, as the kernel hands freed ids on, the mount id are the
// same for every card. It is not free while the card before is still held open after its pull (a
// run holding its card keeps the card's file system alive, as the kernel does for a pulled card's
// lazily unmounted one): the next card then comes from another device. Mounting needs the
// calling thread in its own mount namespace (enterOwnMountNamespace); the driver of an exFAT card
// ends with the thread that put the card in.
class CardReader {
 public:
  explicit CardReader(std::filesystem::path folder);  // makes the folder when it is missing
  // Pulls the card in the reader; its device goes once nothing holds it any more.
  ~CardReader();
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Pulls the card in the reader and puts the card of `image` in: mounted at the folder, ext4
  // through the kernel and exFAT through exfat-fuse, as the image says. An image whose file
  // system from an earlier insertion is still held is waited for: two file systems writing one
  // card would break it. False, saying why on standard error, when that fails.
  bool insert(const std::filesystem::path& image);
  // Takes the card out as a desktop does when a card is pulled: its file system unmounted, lazily
  // when something still holds it open.
  void pull();
  // Makes the card in the reader fail every operation with EIO, as a card pulled while its file
  // system is still mounted does (ext4's shutdown; ext4 cards only).
  bool failAsPulled();
  // Whether the card in the reader came from the device of the card before it: false for the
  // first card, and for a card put in while the one before was still held.
  bool sameDeviceAsBefore() const { return sameDeviceAsBefore_; }
  // From now on a pull waits for whatever holds the card's file system to let it go, a few
  // seconds at the most, before it unmounts lazily: a running program's looks at the card hold it
  // for moments, and the next card then comes from the same device.
  void waitForBriefHolds() { waitForBriefHolds_ = true; }

 private:
  bool bind(const std::filesystem::path& image);
  bool bindTo(int number, const std::filesystem::path& image, int backing);
  bool mountCard();
  void reapDrivers();

  std::filesystem::path folder_;
  // The reader's loop device, kept open from one card to the next: bound to the last card's image
  // after its pull, no other program takes it. Bound with autoclear, it goes with its last user.
  platform::FileDescriptor device_;
  int deviceNumber_ = -1;
  std::filesystem::path boundImage_;
  bool mounted_ = false;
  bool sameDeviceAsBefore_ = false;
  bool waitForBriefHolds_ = false;
  int exFatDriver_ = -1;              // the exfat-fuse process of the card in the reader
  std::vector<int> driversOfPulled_;  // of cards pulled while held, to be reaped once they end
};

// An empty card in a reader of its own: the image `folder`/card.img mounted at `folder`/card, for
// a test that measures what a write takes of a card.
class MountedCardImage {
 public:
  // Null, with `whyNot` set, when the card cannot be made or mounted here.
  static std::unique_ptr<MountedCardImage> make(const std::filesystem::path& folder, CardFileSystem kind,
                                                int megabytes, std::string& whyNot);

  const std::filesystem::path& mountPoint() const { return reader_.folder(); }
  // Bytes free on the card, as statvfs counts them for an unprivileged writer.
  std::uint64_t freeBytes() const;

 private:
  explicit MountedCardImage(std::filesystem::path mountPoint) : reader_(std::move(mountPoint)) {}

  CardReader reader_;
};

// A tmpfs card of 16 MB mounted at `folder` (made when missing), a new file system at every
// mount; and the unmounting of whatever is mounted at a folder. False, saying why on standard
// error, when that fails. Mounting needs the calling thread in its own mount namespace.
bool mountTmpfs(const std::filesystem::path& folder);
bool unmountFolder(const std::filesystem::path& folder);

}  // namespace testsupport
