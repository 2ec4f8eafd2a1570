#pragma once
// Memory cards as real file systems, for tests that must tell cards apart the way the program
// meets them: one card reader's slot (one loop device mounted at one folder) into which card
// images are put in turn, and tmpfs cards. Everything is mounted in the test process's own mount
// namespace, made private, so that no mount reaches the machine's; it goes with the process.
//
// Needs root and loop devices; tests skip when mountsAvailable() says no.

#include <filesystem>
#include <string>

namespace testsupport {

// Moves the calling thread into a mount namespace of its own with private propagation (once per
// thread; the threads it starts afterwards share it). Call it on the thread that runs the test
// before anything is mounted. False when that is not possible (not root).
bool useOwnMountNamespace();

// Whether this test can mount: its own mount namespace, and loop devices.
bool mountsAvailable();

// Writes an empty ext4 file system of `megabytes` with the UUID given ("1b4e28ba-2fa1-11d2-883f-
// 0016d3cca427") as the image file `image`.
void makeExt4Card(const std::filesystem::path& image, const std::string& uuid, int megabytes = 16);

// A card reader's slot: a loop device over a slot image of its own, mounted at `folder`. A card is
// put in by copying its image's bytes into the slot and mounting it, and taken out by unmounting
// and copying the slot's bytes back to the card's image, so that the same device number, the same
// folder and, as the kernel hands freed ids on, the same mount id serve every card.
class CardSlot {
 public:
  CardSlot(std::filesystem::path folder, std::filesystem::path work);
  ~CardSlot();
  CardSlot(const CardSlot&) = delete;
  CardSlot& operator=(const CardSlot&) = delete;

  // Puts the card of `image` into the slot and mounts it (ext4).
  void insert(const std::filesystem::path& image);
  // Unmounts the card in the slot and writes what it holds now back to its image.
  void takeOut();
  bool holdsCard() const { return !inserted_.empty(); }
  const std::string& device() const { return devicePath_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path slotImage_;
  std::filesystem::path inserted_;
  std::string devicePath_;
  int device_ = -1;
};

// A tmpfs mounted at `folder` (made when missing), and its unmounting.
void mountTmpfs(const std::filesystem::path& folder);
void unmountFolder(const std::filesystem::path& folder);

}  // namespace testsupport
