#include "testing/support/card_images.h"
#include "testing/support/brake_limits.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// ext4's shutdown: every operation of the file system fails with EIO from then on, its journal
// not flushed, as when the card went while mounted.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 2;

// How long a card's file system from an earlier insertion, or a FUSE driver, is waited for: a few
// seconds at the most on a busy machine, longer under the test build's brakes (brake_limits.h),
// which slow the program that holds the card.
constexpr std::chrono::milliseconds kWaitLimit{10'000};
constexpr std::chrono::milliseconds kWaitStep{20};
// How long the reader's loop device is waited for to let its last card go: udev reads every device
// bound anew, and on a busy machine, with the devices of many tests to read, it comes late.
constexpr std::chrono::milliseconds kReleaseLimit{60'000};

// Says on standard error why a step failed, with the errno it failed with; false.
bool failed(const std::string& what) {
  const int error = errno;
  std::fprintf(stderr, "card images: %s: %s\n", what.c_str(), std::strerror(error));
  return false;
}

ino_t mountNamespaceOfThisThread() {
  struct stat seen {};
  return ::stat("/proc/thread-self/ns/mnt", &seen) == 0 ? seen.st_ino : 0;
}

// The namespace that enterOwnMountNamespace made private; a thread started in it shares it.
std::atomic<ino_t> ownMountNamespace{0};

bool inOwnMountNamespace() {
  const ino_t own = ownMountNamespace.load();
  return own != 0 && mountNamespaceOfThisThread() == own;
}

// Whether the calling thread may mount at (or unmount) `folder`: only inside the test's own mount
// namespace, never in the machine's.
bool mayMountAt(const fs::path& folder) {
  if (inOwnMountNamespace()) return true;
  errno = EPERM;
  return failed("nothing is mounted at " + folder.string() +
                " outside the test's own mount namespace (enterOwnMountNamespace)");
}

// The program's path, found where a root shell finds it; empty when it is not installed.
std::string programPath(const std::string& name) {
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin";
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    const std::string path = folder + "/" + name;
    if (!folder.empty() && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::vector<char*> argumentsOf(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to its end with its output discarded; whether it ended well.
bool runQuietly(std::vector<std::string> arguments) {
  std::vector<char*> argv = argumentsOf(arguments);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = -1;
  const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  pid_t seen;
  while ((seen = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return seen == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts a program that lives on beside the test and is ended when the thread that started it
// ends, however the test process goes; its output discarded. Its process id, or -1.
pid_t startBeside(std::vector<std::string> arguments) {
  std::vector<char*> argv = argumentsOf(arguments);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  // Only async-signal-safe calls from here on.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int nothing = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(nothing, fd);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Whether a child has ended (reaped then); a child that is no longer ours counts as ended.
bool ended(pid_t child) {
  int status = 0;
  const pid_t seen = ::waitpid(child, &status, WNOHANG);
  return seen == child || (seen < 0 && errno == ECHILD);
}

// Waits until `done` says so, a few seconds at the most; whether it did.
bool waitFor(const std::function<bool()>& done) { return pollUntil(done, kWaitLimit, kWaitStep); }

// The loop devices are the machine's, shared with every other test process: the lock that the card
// readers of all of them take while they let a device go and bind one, so that no other test takes
// the device a reader lets go before the reader binds it again. Held until it goes; taking it waits
// for as long as another process holds it, which is only ever for one binding.
class LoopDevicesLock {
 public:
  LoopDevicesLock() : lock_(::open("/dev/loop-control", O_RDONLY | O_CLOEXEC)) {
    if (lock_.valid())
      while (::flock(lock_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }

 private:
  platform::FileDescriptor lock_;  // closing it lets the lock go
};

bool isExFatImage(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  char boot[11] = {};
  in.read(boot, sizeof boot);
  return in && std::memcmp(boot + 3, "EXFAT   ", 8) == 0;
}

// Whether a loop device other than `except` is bound to `image`: a file system of it from an
// earlier insertion is still alive.
bool boundElsewhere(const fs::path& image, int except) {
  std::error_code ignored;
  for (const fs::directory_entry& block : fs::directory_iterator("/sys/block", ignored)) {
    const std::string name = block.path().filename().string();
    if (!name.starts_with("loop") || name == "loop" + std::to_string(except)) continue;
    std::ifstream backing(block.path() / "loop" / "backing_file");
    std::string file;
    if (std::getline(backing, file) && fs::equivalent(file, image, ignored)) return true;
  }
  return false;
}

// The calling thread in a mount namespace of the test's own. It counts as the test's own only once
// it is private: a mount in a namespace that still shared the machine's would reach the machine.
bool enterPrivateMountNamespace(std::string& why) {
  if (inOwnMountNamespace()) return true;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    return false;
  }
  ownMountNamespace = mountNamespaceOfThisThread();
  return true;
}

}  // namespace

bool enterOwnMountNamespace(std::string& why) {
  if (::geteuid() != 0) {
    why = "cards of the test's own need root (loop devices and mounts)";
    return false;
  }
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
    why = "no loop devices here";
    return false;
  }
  if (programPath("mkfs.ext4").empty()) {
    why = "mkfs.ext4 is not installed";
    return false;
  }
  return enterPrivateMountNamespace(why);
}

bool enterOwnMountNamespaceForFuse(std::string& why) {
  if (::geteuid() != 0) {
    why = "a FUSE card of the test's own needs root (a mount)";
    return false;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why = "no /dev/fuse here";
    return false;
  }
  return enterPrivateMountNamespace(why);
}

bool makeCardImage(const fs::path& image, std::string& why, const CardImageOptions& options) {
  const bool exFat = options.fileSystem == CardFileSystem::kExFat32K;
  const std::string make = programPath(exFat ? "mkfs.exfat" : "mkfs.ext4");
  if (make.empty()) {
    why =
        std::string(exFat ? "mkfs.exfat" : "mkfs.ext4") + " is not installed (scripts/setup.sh installs it)";
    return false;
  }
  if (exFat && (programPath("mount.exfat-fuse").empty() || ::access("/dev/fuse", R_OK | W_OK) != 0)) {
    why = "exFAT cards are mounted through exfat-fuse: it or /dev/fuse is missing";
    return false;
  }
  if (exFat && !options.uuid.empty()) {
    why = "a card's UUID is given to ext4 cards only";
    return false;
  }
  std::error_code error;
  std::ofstream(image, std::ios::binary | std::ios::trunc).close();
  fs::resize_file(image, std::uintmax_t(options.megabytes) << 20, error);
  // As a card: blocks of 4 KB, none of them kept for root.
  std::vector<std::string> command =
      exFat ? std::vector<std::string>{make, "-c", "32K"}
            : std::vector<std::string>{make, "-q", "-F", "-b", "4096", "-m", "0"};
  if (!options.uuid.empty()) command.insert(command.end(), {"-U", options.uuid});
  command.push_back(image.string());
  if (error || !runQuietly(command)) {
    why = command[0] + " failed on " + image.string();
    return false;
  }
  return true;
}

CardReader::CardReader(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
}

CardReader::~CardReader() {
  pull();
  reapDrivers();
}

bool CardReader::insert(const fs::path& image) {
  pull();
  reapDrivers();
  sameDeviceAsBefore_ = false;
  if (!mayMountAt(folder_)) return false;
  const int deviceBefore = deviceNumber_;
  const bool boundAlready = device_.valid() && boundImage_ == image;
  if (!waitFor([&] { return !boundElsewhere(image, boundAlready ? deviceNumber_ : -1); })) {
    errno = EBUSY;
    return failed(image.string() + " is still held from an earlier insertion");
  }
  if (!boundAlready && !bind(image)) return false;
  if (!mountCard()) return false;
  sameDeviceAsBefore_ = deviceBefore >= 0 && deviceNumber_ == deviceBefore;
  return true;
}

bool CardReader::bind(const fs::path& image) {
  const platform::FileDescriptor backing(::open(image.c_str(), O_RDWR | O_CLOEXEC));
  if (!backing.valid()) return failed("open " + image.string());
  const LoopDevicesLock oneAtATime;
  // The reader's own device: closed, it lets its last card go, and it is bound to this one.
  // Something else that has it open a moment longer (udev reading what the device holds after each
  // binding) keeps the last card on it until it closes the device: that is waited for. A device
  // that a file system of the card before still uses (the card pulled while held) is no longer the
  // reader's, and another device serves.
  const int own = deviceNumber_;
  device_ = platform::FileDescriptor();
  deviceNumber_ = -1;
  boundImage_.clear();
  if (own >= 0 &&
      pollUntil([&] { return bindTo(own, image, backing.get()) || errno != EBUSY; }, kReleaseLimit, kWaitStep) &&
      deviceNumber_ == own)
    return true;
  const platform::FileDescriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control.valid()) return failed("open /dev/loop-control");
  // Another program may take the free device first: ask again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0) break;
    if (bindTo(number, image, backing.get())) return true;
  }
  return failed("no free loop device for " + image.string());
}

bool CardReader::bindTo(int number, const fs::path& image, int backing) {
  platform::FileDescriptor device(::open(("/dev/loop" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC));
  loop_config config{};
  config.fd = static_cast<__u32>(backing);
  // The device goes with its last user: the reader, the card's file system, or the test process.
  config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
  if (!device.valid() || ::ioctl(device.get(), LOOP_CONFIGURE, &config) != 0) {
    // Why, for the caller: EBUSY while the device is bound still.
    const int error = errno;
    device = platform::FileDescriptor();
    errno = error;
    return false;
  }
  // Nothing the device kept of the card before is read as this card's.
  ::ioctl(device.get(), BLKFLSBUF, 0);
  device_ = std::move(device);
  deviceNumber_ = number;
  boundImage_ = image;
  return true;
}

bool CardReader::mountCard() {
  const std::string device = "/dev/loop" + std::to_string(deviceNumber_);
  if (!isExFatImage(boundImage_)) {
    if (::mount(device.c_str(), folder_.c_str(), "ext4", 0, nullptr) != 0)
      return failed("mount " + device + " at " + folder_.string());
    mounted_ = true;
    return true;
  }
  // In the foreground (-d), so that the driver is the reader's child and ends with the test.
  const std::string driver = programPath("mount.exfat-fuse");
  exFatDriver_ = driver.empty() ? -1 : startBeside({driver, "-d", device, folder_.string()});
  if (exFatDriver_ < 0) return failed("start exfat-fuse");
  const auto up = [&] {
    struct statfs seen {};
    return ::statfs(folder_.c_str(), &seen) == 0 && seen.f_type == FUSE_SUPER_MAGIC;
  };
  bool driverEnded = false;
  waitFor([&] { return up() || (driverEnded = ended(exFatDriver_)); });
  if (up()) {
    mounted_ = true;
    return true;
  }
  if (!driverEnded) {
    ::kill(exFatDriver_, SIGTERM);
    driversOfPulled_.push_back(exFatDriver_);
  }
  exFatDriver_ = -1;
  errno = EIO;
  return failed("exfat-fuse did not mount " + device + " at " + folder_.string());
}

void CardReader::pull() {
  if (!mounted_) return;
  mounted_ = false;
  bool held = false;
  const auto unmounted = [&] { return ::umount2(folder_.c_str(), 0) == 0 || errno != EBUSY; };
  if (!unmounted() && !(waitForBriefHolds_ && waitFor(unmounted))) {
    held = true;
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
  if (exFatDriver_ >= 0) {
    // The driver ends once its file system is gone.
    if (held || !waitFor([&] { return ended(exFatDriver_); })) driversOfPulled_.push_back(exFatDriver_);
    exFatDriver_ = -1;
  }
  if (held) {
    // The device stays with the held file system and goes when it does.
    device_ = platform::FileDescriptor();
    deviceNumber_ = -1;
    boundImage_.clear();
  }
}

void CardReader::reapDrivers() { std::erase_if(driversOfPulled_, ended); }

bool CardReader::failAsPulled() {
  if (!mounted_ || exFatDriver_ >= 0) return false;
  const platform::FileDescriptor root(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::uint32_t how = kShutdownNoLogFlush;
  return root.valid() && ::ioctl(root.get(), kExt4Shutdown, &how) == 0;
}

std::unique_ptr<MountedCardImage> MountedCardImage::make(const fs::path& folder, CardFileSystem kind,
                                                         int megabytes, std::string& whyNot) {
  if (!enterOwnMountNamespace(whyNot)) return nullptr;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path image = folder / "card.img";
  CardImageOptions card;
  card.fileSystem = kind;
  card.megabytes = megabytes;
  if (!makeCardImage(image, whyNot, card)) return nullptr;
  std::unique_ptr<MountedCardImage> mounted(new MountedCardImage(folder / "card"));
  if (!mounted->reader_.insert(image)) {
    whyNot = "the image could not be mounted (standard error says why)";
    return nullptr;
  }
  return mounted;
}

std::uint64_t MountedCardImage::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(mountPoint().c_str(), &info) != 0) return 0;
  return std::uint64_t(info.f_bavail) * info.f_frsize;
}

bool mountTmpfs(const fs::path& folder) {
  if (!mayMountAt(folder)) return false;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m") == 0 ||
         failed("mount tmpfs at " + folder.string());
}

bool unmountFolder(const fs::path& folder) {
  if (!mayMountAt(folder)) return false;
  return ::umount(folder.c_str()) == 0 || failed("umount " + folder.string());
}

}  // namespace testsupport
