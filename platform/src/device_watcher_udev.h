#pragma once
// A libudev monitor of block devices (discs and cards coming and going). Without libudev, or
// where netlink is closed to the process, open() fails and the watcher does without it.

namespace platform {

class UdevBlockMonitor {
 public:
  UdevBlockMonitor();
  ~UdevBlockMonitor();
  UdevBlockMonitor(const UdevBlockMonitor&) = delete;
  UdevBlockMonitor& operator=(const UdevBlockMonitor&) = delete;

  bool open();
  // The descriptor to poll for input; -1 when not open.
  int fd() const;
  // Reads every pending event; true when there was at least one.
  bool drain();

 private:
  struct Handles;
  Handles* handles_;
};

}  // namespace platform
