#pragma once
// Cards as file systems of their own, coming and going at one folder as the cards of a reader do:
// ext4 images on loop devices, mounted in a mount namespace of the test's own so that nothing of
// it reaches the machine's mounts. Needs root, loop devices and mkfs.ext4; a test skips without.
//
// A reader keeps its device for every card put in: the next card is mounted from the loop device
// of the card before whenever that device is free again. It is not while the card before is
// still held open (a run holding its card keeps the card's file system alive after the pull, as
// the kernel does for a pulled card's lazily unmounted file system): the next card then comes
// from another loop device.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// Moves the calling thread into a mount namespace of its own with private propagation: the cards
// it mounts from then on are seen by it and by the threads it starts afterwards, never by the
// machine. False, with the reason, where that cannot be done.
bool enterOwnMountNamespace(std::string& why);

// Makes an image of `megabytes` with an empty ext4 file system; false when that fails.
bool makeCardImage(const std::filesystem::path& image, int megabytes = 16);

class CardReader {
 public:
  explicit CardReader(std::filesystem::path folder);
  // Unmounts the card in the folder and gives the loop devices back.
  ~CardReader();
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Puts the card of `image` in: mounts it at the folder (once the image's file system from an
  // earlier insertion is gone, held as it may still be). False when that fails.
  bool insert(const std::filesystem::path& image);
  // Takes the card out as a desktop does when a card is pulled: its file system unmounted, lazily
  // when something still holds it open, and its loop device given back (at once, or when the
  // last holder lets go).
  void pull();
  // Makes the mounted card fail every operation with EIO, as a card pulled while its file system
  // is still mounted does (ext4's shutdown).
  bool failAsPulled();
  // The loop device of the card in the folder, and whether it is the one of the card before.
  const std::string& device() const { return device_; }
  bool sameDeviceAsBefore() const { return !previousDevice_.empty() && device_ == previousDevice_; }

 private:
  std::filesystem::path folder_;
  std::string device_;
  std::string previousDevice_;
  bool mounted_ = false;
};

}  // namespace testsupport
