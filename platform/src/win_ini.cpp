/*
 * Reads and edits one INI file of the user's that several threads and processes may share. A read
 * takes the in-process mutex, loads the whole file into an IniDocument and looks up one value. An
 * edit takes the same mutex, then the lock file, and only then loads, changes and stores the
 * document, so that it starts from what the previous edit left.
 */
#include "platform/win_ini.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/system_error.h"
#include "platform/xdg_paths.h"

namespace platform {
namespace {

std::mutex& profileMutex() {
  static std::mutex mutex;
  return mutex;
}

// A file that does not exist reads as an empty document, so lookups give their defaults and the
// first edit creates the file.
IniDocument load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT || !std::filesystem::exists(path)) return {};
    throw SystemError(errno, "open " + path.string());
  }
  std::ostringstream text;
  text << in.rdbuf();
  return IniDocument::parse(text.str());
}

void writeAll(int fd, const std::string& text, const std::string& name) {
  std::size_t done = 0;
  // A write may take fewer bytes than asked for, so each round goes on from the count already
  // written.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemError(errno, "write " + name);
    done += static_cast<std::size_t>(n);
  }
}

// Readers never see a half-written profile: the new text goes to a temporary file beside it,
// which then replaces the old one in a single rename.
void store(const std::filesystem::path& path, const IniDocument& doc) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string temp = path.string() + ".XXXXXX";
  // mkstemp fills in the six X's in place, so temp holds the real name from here on.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw SystemError(errno, "mkstemp " + temp);
  try {
    writeAll(fd, doc.text(), temp);
    // The data must be on disk before the rename, or a crash could leave the profile's name on a
    // file without its text.
    if (::fsync(fd) != 0) throw SystemError(errno, "fsync " + temp);
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) {
      throw SystemError(errno, "close " + temp);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // The unlink may overwrite errno, so the rename's error is kept first.
    const int error = errno;
    ::unlink(temp.c_str());
    throw SystemError(error, "rename " + path.string());
  }
}

// Other processes of the user (Stowell twice, say) edit the same file: a lock file serialises
// their read-modify-write cycles.
class ProfileLock {
 public:
  explicit ProfileLock(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The lock needs a file of its own: store replaces the profile by a rename, and a lock on the
    // profile would stay with the replaced file.
    fd_ = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~ProfileLock() {
    // Closing the descriptor releases the lock; the lock file stays on disk.
    if (fd_ >= 0) ::close(fd_);
  }
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path winIniPath() {
  if (const char* file = std::getenv("ORLIQUE_WININI"); file && *file) return file;
  return xdgConfigHome() / "Vorn" / "win.ini";
}

std::string getProfileString(std::string_view section, std::string_view key, std::string_view defaultValue) {
  std::lock_guard guard(profileMutex());
  const auto value = load(winIniPath()).get(section, key);
  return value ? *value : std::string(defaultValue);
}

// The mutex is not recursive, so the callback must not call getProfileString or start another
// edit. If it throws, nothing is stored.
void editProfile(const std::function<void(IniDocument&)>& edit) {
  std::lock_guard guard(profileMutex());
  const std::filesystem::path path = winIniPath();
  ProfileLock lock(path);
  IniDocument doc = load(path);
  edit(doc);
  store(path, doc);
}

// Without a key the whole section goes, whatever the value is; with a key but no value, only that
// key goes.
void writeProfileString(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value) {
  editProfile([&](IniDocument& doc) {
    if (!key) {
      doc.removeSection(section);
    } else if (!value) {
      doc.removeKey(section, *key);
    } else {
      doc.set(section, *key, *value);
    }
  });
}

}  // namespace platform
