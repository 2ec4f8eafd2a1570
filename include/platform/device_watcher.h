#pragma once
// Device-change notices as WM_DEVICECHANGE gives them: a disc or card arrived in, or was taken
// out of, the drives of a letter mask.
//
// The watcher runs on its own thread. It wakes on changes of /proc/self/mountinfo (POLLPRI), on
// block events of a libudev monitor where the library is there, and on a periodic poll of the
// drives (CDROM_DRIVE_STATUS on drives, presence of image files and folders) as the fallback.
// On each wake it compares the drive table before and after and delivers removal notices, then
// arrival notices, to its callback on the watcher thread. Tests inject notices and ask it to
// rescan a changed table.
//
// Each drive is looked at on a thread of its own, and the watcher waits for a drive's answer only
// a moment: a drive that does not answer (a card whose driver stopped) keeps the state it was last
// seen in and holds only its own notices, told once it answers, never the other drives' (the map
// disc taken out or put in meanwhile).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/drive_table.h"
#include "platform/platform_export.h"

namespace platform {

class UdevBlockMonitor;

inline constexpr std::uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr std::uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr std::uint32_t DBT_DEVTYP_VOLUME = 2;
inline constexpr std::uint16_t DBTF_MEDIA = 0x0001;

struct PLATFORM_EXPORT DeviceNotice {
  std::uint32_t event = DBT_DEVICEARRIVAL;
  std::uint32_t deviceType = DBT_DEVTYP_VOLUME;
  std::uint32_t unitMask = 0;  // bit n: drive 'A' + n
  std::uint16_t flags = DBTF_MEDIA;

  bool operator==(const DeviceNotice&) const = default;
};

// WM_DEVICECHANGE carries the event as wParam and the notice's fields inside lParam itself, so
// that a posted notice holds no pointer that could dangle.
PLATFORM_EXPORT std::intptr_t deviceNoticeLParam(const DeviceNotice& notice);
PLATFORM_EXPORT DeviceNotice deviceNoticeFromMessage(std::uintptr_t wParam, std::intptr_t lParam);

// What the watcher remembers of one drive between two looks.
struct PLATFORM_EXPORT DriveState {
  DriveInfo drive;
  bool mediaPresent = false;
  // Identity of the medium (the image file's or folder's inode and change time) so that a
  // different disc in the same place counts as a removal and an arrival.
  std::uint64_t mediumId = 0;
};
using DriveSnapshot = std::vector<DriveState>;

// Whether the drive holds a medium now: CDROM_DRIVE_STATUS on a drive device, existence of an
// image file or of the root folder otherwise.
PLATFORM_EXPORT bool driveMediaPresent(const DriveInfo& drive);
PLATFORM_EXPORT DriveSnapshot snapshotDrives(const DriveTable& table);
// The notices that lead from `before` to `after`: one removal notice for every letter whose
// medium went away (or changed), then one arrival notice for every letter whose medium came.
PLATFORM_EXPORT std::vector<DeviceNotice> diffDriveSnapshots(const DriveSnapshot& before,
                                                             const DriveSnapshot& after);

class PLATFORM_EXPORT DeviceWatcher {
 public:
  using Callback = std::function<void(const DeviceNotice&)>;

  struct Options {
    bool watchMountInfo = true;
    bool watchUdev = true;
    // Period of the fallback poll; zero turns it off.
    std::chrono::milliseconds pollInterval{2000};
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    // Loads the drive table after a change; by default reloadDrives() then currentDrives().
    std::function<DriveTable()> loadDrives;
  };

  explicit DeviceWatcher(Callback callback);
  DeviceWatcher(Callback callback, Options options);
  // Stops the thread.
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts the thread, which takes its first look at the drives, and returns once it has: or, when
  // a drive does not answer (a card that never does), a few seconds at the most after the start.
  void start();
  // Wakes the thread and joins it: or, stuck in the kernel in a look at a drive (a card that never
  // answers), leaves it behind (threads_left_behind.h), delivering nothing more. Notices not yet
  // delivered are dropped.
  void stop();
  bool running() const { return thread_.joinable(); }

  // Delivers `notice` on the watcher thread, in order with everything else it delivers.
  void inject(const DeviceNotice& notice);
  // Looks at the drives again now, as a change event would make it.
  void rescan();
  // Whether the libudev monitor is running (false without libudev or without netlink access).
  bool watchingUdev() const;
  bool watchingMountInfo() const;

 private:
  // Everything the thread uses: a thread stuck in the kernel (its poll of a card's folder) is left
  // behind when the watcher stops, and keeps it.
  struct State;
  struct DriveLook;
  static void run(const std::shared_ptr<State>& state);
  // Asks each drive of the table not being looked at already for a look (`askAgain`), waits a
  // moment for those asked, and gives the notices of what changed; without `askAgain` only takes
  // the answers that came late. Nothing, once the watcher is stopping.
  static std::optional<std::vector<DeviceNotice>> lookAtTheDrives(const std::shared_ptr<State>& state,
                                                                    bool askAgain, bool first);
  static void takeALook(std::shared_ptr<State> state, std::shared_ptr<DriveLook> look);
  static void leaveTheLooks(State& state);
  static void wake(const State& state);
  static DriveTable load(const State& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform
