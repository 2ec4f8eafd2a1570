// A slow memory card for the tests: a FUSE file system that passes every call on to a folder and,
// while it is slow, answers each one only after a set time, as a card in a slow reader or behind a
// busy USB hub does. A driver that stopped (SIGSTOP) answers nothing at all.
//
//   slow_card [--delay-ms N] [--slow] [--log FILE] [--stop-at FILE] SOURCE MOUNTPOINT
//
// SIGUSR1 makes it slow, SIGUSR2 quick again; it starts quick unless --slow is given. With
// --stop-at FILE, once FILE holds the start of a call as the log writes it ("write /PALM/A.PDB"),
// the next call that begins so stops the driver (SIGSTOP) as it comes in, unanswered, and FILE
// goes: a test stops the card in exactly that call, however busy the machine. With --log,
// each call is written to FILE as one line as it comes in ("getattr /CARDEL.IND 4711 123456": the
// call, its path, the thread that made it and when, in milliseconds), so that a test can tell when
// the program is in the middle of a look. It runs in the foreground, one call at a
// time, and caches nothing in the kernel: every call of the program reaches it. SIGTERM unmounts
// it and ends it.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

int source = -1;
int logFile = -1;
std::string stopAt;
std::atomic<int> delayMs{500};
std::atomic<bool> slow{false};

void onSignal(int signal) { slow = signal == SIGUSR1; }

// Stops the driver in the call the test named, if it is this one.
void stopIfAsked(const char* call, const char* path) {
  if (stopAt.empty() || ::access(stopAt.c_str(), F_OK) != 0) return;
  std::string wanted;
  if (FILE* file = std::fopen(stopAt.c_str(), "r")) {
    char buffer[4096];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    wanted.assign(buffer, got);
  }
  if (wanted.empty() || (std::string(call) + " " + path).rfind(wanted, 0) != 0) return;
  ::unlink(stopAt.c_str());
  ::raise(SIGSTOP);
}

// A call comes in: noted, then answered once the card's delay has passed.
void answerLater(const char* call, const char* path) {
  if (logFile >= 0) {
    // The call, then the thread that made it and when it came (milliseconds, monotonic clock).
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    const std::string line = std::string(call) + " " + path + " " + std::to_string(fuse_get_context()->pid) +
                             " " + std::to_string(ms) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(logFile, line.data(), line.size());
  }
  stopIfAsked(call, path);
  if (!slow) return;
  const int ms = delayMs;
  timespec left{ms / 1000, (ms % 1000) * 1'000'000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The path below the source folder: "." for its root.
std::string below(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

int result(int value) { return value < 0 ? -errno : value; }

int getattrOf(const char* path, struct stat* seen, fuse_file_info* file) {
  answerLater("getattr", path);
  if (file) return result(::fstat(int(file->fh), seen));
  return result(::fstatat(source, below(path).c_str(), seen, AT_SYMLINK_NOFOLLOW));
}

int readdirOf(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
  answerLater("readdir", path);
  const int folder = ::openat(source, below(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -errno;
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    const int error = errno;
    ::close(folder);
    return -error;
  }
  while (const dirent* entry = ::readdir(dir)) {
    struct stat seen {};
    seen.st_ino = entry->d_ino;
    seen.st_mode = DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &seen, 0, fuse_fill_dir_flags(0))) break;
  }
  ::closedir(dir);
  return 0;
}

int openOf(const char* path, fuse_file_info* file) {
  answerLater("open", path);
  const int fd = ::openat(source, below(path).c_str(), file->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = std::uint64_t(fd);
  return 0;
}

int createOf(const char* path, mode_t mode, fuse_file_info* file) {
  answerLater("create", path);
  const int fd = ::openat(source, below(path).c_str(), file->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  file->fh = std::uint64_t(fd);
  return 0;
}

int readOf(const char* path, char* data, size_t size, off_t at, fuse_file_info* file) {
  answerLater("read", path);
  return result(int(::pread(int(file->fh), data, size, at)));
}

int writeOf(const char* path, const char* data, size_t size, off_t at, fuse_file_info* file) {
  answerLater("write", path);
  return result(int(::pwrite(int(file->fh), data, size, at)));
}

int releaseOf(const char* path, fuse_file_info* file) {
  answerLater("release", path);
  ::close(int(file->fh));
  return 0;
}

int fsyncOf(const char* path, int dataOnly, fuse_file_info* file) {
  answerLater("fsync", path);
  return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int unlinkOf(const char* path) {
  answerLater("unlink", path);
  return result(::unlinkat(source, below(path).c_str(), 0));
}

int mkdirOf(const char* path, mode_t mode) {
  answerLater("mkdir", path);
  return result(::mkdirat(source, below(path).c_str(), mode));
}

int rmdirOf(const char* path) {
  answerLater("rmdir", path);
  return result(::unlinkat(source, below(path).c_str(), AT_REMOVEDIR));
}

int renameOf(const char* from, const char* to, unsigned int flags) {
  answerLater("rename", from);
  if (flags != 0) return -EINVAL;
  return result(::renameat(source, below(from).c_str(), source, below(to).c_str()));
}

int truncateOf(const char* path, off_t size, fuse_file_info* file) {
  answerLater("truncate", path);
  if (file) return result(::ftruncate(int(file->fh), size));
  const int fd = ::openat(source, below(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int done = result(::ftruncate(fd, size));
  ::close(fd);
  return done;
}

int statfsOf(const char* path, struct statvfs* seen) {
  answerLater("statfs", path);
  return result(::fstatvfs(source, seen));
}

int utimensOf(const char* path, const timespec times[2], fuse_file_info*) {
  answerLater("utimens", path);
  return result(::utimensat(source, below(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int chmodOf(const char* path, mode_t mode, fuse_file_info*) {
  answerLater("chmod", path);
  return result(::fchmodat(source, below(path).c_str(), mode, 0));
}

int fsyncdirOf(const char* path, int, fuse_file_info*) {
  answerLater("fsyncdir", path);
  return 0;
}

void* initOf(fuse_conn_info*, fuse_config* config) {
  // Nothing is kept in the kernel: every call of the program is a call to the card.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--delay-ms" && i + 1 < argc) {
      delayMs = std::atoi(argv[++i]);
    } else if (arg == "--slow") {
      slow = true;
    } else if (arg == "--stop-at" && i + 1 < argc) {
      stopAt = argv[++i];
    } else if (arg == "--log" && i + 1 < argc) {
      logFile = ::open(argv[++i], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 2) {
    std::fprintf(stderr, "usage: slow_card [--delay-ms N] [--slow] [--log FILE] [--stop-at FILE] SOURCE MOUNTPOINT\n");
    return 2;
  }
  source = ::open(folders[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source < 0) {
    std::fprintf(stderr, "slow_card: %s: %s\n", folders[0].c_str(), std::strerror(errno));
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);

  fuse_operations operations{};
  operations.getattr = getattrOf;
  operations.readdir = readdirOf;
  operations.open = openOf;
  operations.create = createOf;
  operations.read = readOf;
  operations.write = writeOf;
  operations.release = releaseOf;
  operations.fsync = fsyncOf;
  operations.unlink = unlinkOf;
  operations.mkdir = mkdirOf;
  operations.rmdir = rmdirOf;
  operations.rename = renameOf;
  operations.truncate = truncateOf;
  operations.statfs = statfsOf;
  operations.utimens = utimensOf;
  operations.chmod = chmodOf;
  operations.fsyncdir = fsyncdirOf;
  operations.init = initOf;

  std::string name = argv[0];
  std::string foreground = "-f", oneAtATime = "-s", options = "-o", kind = "fsname=slowcard,subtype=slowcard";
  std::vector<char*> args = {name.data(),    foreground.data(), oneAtATime.data(),
                             options.data(), kind.data(),       folders[1].data()};
  return fuse_main(int(args.size()), args.data(), &operations, nullptr);
}
