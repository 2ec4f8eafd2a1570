// Looking at the drives and turning two looks into device notices.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device_watcher_drives.h"

namespace platform {

namespace {

// Bit 0 stands for A, so 'c' folds to 'C' and gives 1u << 2, which is 0x4. Any other character
// gives 0, which changes nothing when it is or-ed into a mask.
std::uint32_t letterBit(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return 1u << (letter - 'A');
}

bool blockDeviceHasMedium(const std::filesystem::path& device) {
  // O_NONBLOCK lets an optical drive open even with no disc in it, so that its status can be asked
  // for.
  int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  // Kept before close(), which may overwrite errno; the test below needs the ioctl's own error.
  int error = errno;
  ::close(fd);
  if (status < 0) {
    // Not an optical drive: a block device that opens holds its medium.
    return error == ENOTTY || error == EINVAL;
  }
  return status == CDS_DISC_OK;
}

// XORs the device and inode numbers with, for anything but a folder, both parts of the change
// time. The result has no order or meaning of its own; it is compared for equality in
// diffDriveSnapshots().
std::uint64_t identityOf(const struct stat& st) {
  std::uint64_t id =
      (static_cast<std::uint64_t>(st.st_dev) << 40) ^ (static_cast<std::uint64_t>(st.st_ino) << 20);
  // A folder's change time moves whenever something is written into it (a card being exported
  // to), so only an image file's tells a rewritten medium.
  if (S_ISDIR(st.st_mode)) return id;
  return id ^ static_cast<std::uint64_t>(st.st_ctim.tv_sec) ^ static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
}

}  // namespace

std::intptr_t deviceNoticeLParam(const DeviceNotice& notice) {
  static_assert(sizeof(std::intptr_t) >= 8, "the notice's fields need a 64-bit lParam");
  // The type goes to bits 48-63, the flags to 32-47 and the unit mask to 0-31: type 2, flags 1 and
  // mask 0x8 pack to 0x0002000100000008. The event is not in here; it travels as wParam.
  std::uint64_t packed = (static_cast<std::uint64_t>(notice.deviceType & 0xFFFF) << 48) |
                         (static_cast<std::uint64_t>(notice.flags) << 32) | notice.unitMask;
  return static_cast<std::intptr_t>(packed);
}

DeviceNotice deviceNoticeFromMessage(std::uintptr_t wParam, std::intptr_t lParam) {
  // Unsigned before shifting, so that a type with its top bit set comes back without sign bits.
  auto packed = static_cast<std::uint64_t>(lParam);
  DeviceNotice notice;
  notice.event = static_cast<std::uint32_t>(wParam);
  notice.deviceType = static_cast<std::uint32_t>(packed >> 48);
  notice.flags = static_cast<std::uint16_t>(packed >> 32);
  notice.unitMask = static_cast<std::uint32_t>(packed);
  return notice;
}

bool driveMediaPresent(const DriveInfo& drive) {
  struct stat st {};
  // The device is asked first. The root decides when there is no device, when its stat fails, or
  // when it is neither a block device nor a regular file.
  if (!drive.device.empty() && ::stat(drive.device.c_str(), &st) == 0) {
    if (S_ISBLK(st.st_mode)) return blockDeviceHasMedium(drive.device);
    if (S_ISREG(st.st_mode)) return true;
  }
  if (!drive.root.empty() && ::stat(drive.root.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return false;
}

DriveState lookAtDrive(const DriveInfo& drive) {
  DriveState state;
  state.drive = drive;
  state.mediaPresent = driveMediaPresent(drive);
  if (state.mediaPresent) {
    struct stat st {};
    // The identity comes from the device where there is one, else from the root folder.
    const std::filesystem::path& where = drive.device.empty() ? drive.root : drive.device;
    // A drive device keeps its inode whatever disc it holds; only image files and folders
    // tell one medium from another this way.
    if (::stat(where.c_str(), &st) == 0 && !S_ISBLK(st.st_mode)) state.mediumId = identityOf(st);
  }
  return state;
}

DriveSnapshot snapshotDrives(const DriveTable& table) {
  DriveSnapshot snapshot;
  snapshot.reserve(table.drives().size());
  for (const DriveInfo& drive : table.drives()) snapshot.push_back(lookAtDrive(drive));
  return snapshot;
}

// Works letter by letter, on drives that hold a medium. A changed medium counts as both removed
// and arrived: if D: holds an image in both looks but its mediumId differs, bit 3 (0x8) is set in
// both masks and two notices result.
std::vector<DeviceNotice> diffDriveSnapshots(const DriveSnapshot& before, const DriveSnapshot& after) {
  auto find = [](const DriveSnapshot& in, char letter) -> const DriveState* {
    for (const DriveState& s : in) {
      if (s.drive.letter == letter) return &s;
    }
    return nullptr;
  };
  auto sameMedium = [](const DriveState& a, const DriveState& b) {
    return a.drive.root == b.drive.root && a.drive.device == b.drive.device && a.mediumId == b.mediumId;
  };
  std::uint32_t removed = 0, arrived = 0;
  for (const DriveState& old : before) {
    if (!old.mediaPresent) continue;
    const DriveState* now = find(after, old.drive.letter);
    if (!now || !now->mediaPresent || !sameMedium(old, *now)) removed |= letterBit(old.drive.letter);
  }
  for (const DriveState& now : after) {
    if (!now.mediaPresent) continue;
    const DriveState* old = find(before, now.drive.letter);
    if (!old || !old->mediaPresent || !sameMedium(*old, now)) arrived |= letterBit(now.drive.letter);
  }
  std::vector<DeviceNotice> notices;
  // Removal goes first, so a swap reads as the old medium leaving before the new one comes. One
  // notice carries the letters of its kind together in a single mask.
  if (removed) notices.push_back({DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, removed, DBTF_MEDIA});
  if (arrived) notices.push_back({DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, arrived, DBTF_MEDIA});
  return notices;
}

}  // namespace platform
