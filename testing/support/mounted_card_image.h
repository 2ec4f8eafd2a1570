#pragma once
// A card as a real file system: an image file made with the system's mkfs, attached to a loop
// device and mounted at a folder, in a mount namespace of the calling thread's own (private
// propagation), so that nothing of it is seen outside the test and the machine's mounts are never
// changed. Threads the calling thread starts afterwards (a converter's worker) and the programs it
// runs (a FUSE driver) see the mount too. Needs root, util-linux and the file system's tools;
// where any of that is missing, make() says why and the test skips.

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

enum class CardFileSystem {
  kExFat32K,  // exFAT with 32 KB clusters, as cards of 256 MB to 32 GB come; through exfat-fuse
  kExt4,      // ext4 with 4 KB blocks, through the kernel
};

class MountedCardImage {
 public:
  // An image of `megabytes` under `folder` (card.img), mounted at `folder`/card. Null, with
  // `whyNot` set, when it cannot be made here.
  static std::unique_ptr<MountedCardImage> make(const std::filesystem::path& folder, CardFileSystem kind,
                                                int megabytes, std::string& whyNot);
  ~MountedCardImage();  // unmounts and lets go of the loop device
  MountedCardImage(const MountedCardImage&) = delete;
  MountedCardImage& operator=(const MountedCardImage&) = delete;

  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  // Bytes free on the file system, as statvfs counts them for an unprivileged writer.
  std::uint64_t freeBytes() const;

 private:
  MountedCardImage() = default;

  std::filesystem::path mountPoint_;
  std::string device_;
};

}  // namespace testsupport
