/*
 * Opens a block device or a regular file for reading, in fixed-size sectors or at byte offsets.
 * The constructor turns away other kinds of file and drives without a disc, so later calls can
 * start from a medium that was there at opening. Reads either fill the whole request or throw,
 * while sectorCount() reports failure as 0. An interposer, once set, may wrap what open() hands
 * out; the clones made here do not pass through it.
 */
#include "platform/sector_device.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <string>

#include "platform/system_error.h"
#include "platform/file_descriptor.h"

namespace platform {
namespace {

int openReadOnly(const std::filesystem::path& path) {
  // O_NONBLOCK lets a CD/DVD drive open without a disc, so that we can tell "no disc" apart.
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno != EINTR) throw SystemError(errno, "open " + path.string());
  }
}

class PosixSectorDevice final : public SectorDevice {
 public:
  PosixSectorDevice(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw SystemError(errno, "fstat " + path_.string());
    if (S_ISDIR(info.st_mode)) throw SystemError(EISDIR, "open " + path_.string());
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) throw SystemError(ENODEV, "open " + path_.string());
    // Set before mediaPresent() is asked, since that answers true at once while this is false.
    blockDevice_ = S_ISBLK(info.st_mode);
    if (!mediaPresent()) throw SystemError(ENOMEDIUM, "open " + path_.string());
  }

  std::uint64_t sectorCount() const override {
    if (blockDevice_) {
      std::uint64_t bytes = 0;
      if (::ioctl(fd_.get(), BLKGETSIZE64, &bytes) != 0) return 0;
      return bytes / kSectorSize;
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || info.st_size < 0) return 0;
    // Only whole sectors count: a file of two and a half sectors gives 2.
    return static_cast<std::uint64_t>(info.st_size) / kSectorSize;
  }

  bool mediaPresent() const override {
    if (!blockDevice_) return true;
    const int status = ::ioctl(fd_.get(), CDROM_DRIVE_STATUS, CDSL_CURRENT);
    // Block devices that are not CD/DVD drives (loop devices, disks) do not know the request.
    if (status < 0) return true;
    // A drive that gives no information counts as loaded; an open tray, a missing disc or a drive
    // that is not ready does not.
    return status == CDS_DISC_OK || status == CDS_NO_INFO;
  }

  void readSectors(std::uint64_t first, std::uint32_t count, std::byte* out) const override {
    // Past this limit the product below would wrap to a small offset and read the wrong sector.
    if (first > std::numeric_limits<std::uint64_t>::max() / kSectorSize)
      throw SystemError(EIO, "pread " + path_.string() + ": sector beyond the medium");
    readBytes(first * kSectorSize, std::size_t{count} * kSectorSize, out);
  }

  void readBytes(std::uint64_t offset, std::size_t size, void* out) const override {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // The offset is tested first, so that the subtraction cannot wrap.
    if (offset > kMaxOffset || size > kMaxOffset - offset)
      throw SystemError(EIO, "pread " + path_.string() + ": beyond the medium");
    auto* bytes = static_cast<std::byte*>(out);
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop goes on from `done`. Reaching the end early
    // is an error, and `out` may then be partly filled.
    while (done < size) {
      const ssize_t n = ::pread(fd_.get(), bytes + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw SystemError(errno, "pread " + path_.string());
      }
      if (n == 0) throw SystemError(EIO, "pread " + path_.string() + ": short read");
      done += static_cast<std::size_t>(n);
    }
  }

  std::unique_ptr<SectorDevice> clone() const override {
    // Reopening through /proc reaches the same file even if its name has gone since.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fd = openReadOnly(path_);
    // The constructor checks the new descriptor afresh, so cloning a CD/DVD drive whose disc has
    // gone throws ENOMEDIUM.
    return std::make_unique<PosixSectorDevice>(path_, fd);
  }

  const std::filesystem::path& path() const override { return path_; }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;
  bool blockDevice_ = false;
};

std::mutex& interposerMutex() {
  static std::mutex mutex;
  return mutex;
}

SectorDevice::OpenInterposer& interposer() {
  static SectorDevice::OpenInterposer current;
  return current;
}

}  // namespace

std::unique_ptr<SectorDevice> SectorDevice::open(const std::filesystem::path& path) {
  std::unique_ptr<SectorDevice> device = std::make_unique<PosixSectorDevice>(path, openReadOnly(path));
  OpenInterposer wrap;
  {
    // Copied under the lock but called after its release, so a wrapper may itself open devices or
    // set the interposer without deadlocking.
    std::lock_guard lock(interposerMutex());
    wrap = interposer();
  }
  return wrap ? wrap(std::move(device)) : std::move(device);
}

void SectorDevice::setOpenInterposer(OpenInterposer newInterposer) {
  std::lock_guard lock(interposerMutex());
  interposer() = std::move(newInterposer);
}

}  // namespace platform
