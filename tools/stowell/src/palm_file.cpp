#include "palm_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"

namespace stowell {

bool isPalmFileName(std::string_view path) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const char* ext : {".prc", ".pdb", ".pqa", ".pnc", ".scp"}) {
    if (lower.find(ext) != std::string::npos) return true;
  }
  return false;
}

std::string readCreatorId(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw platform::SystemError(errno, "open " + file.string());
  char creator[4];
  ssize_t got;
  while ((got = ::pread(fd, creator, sizeof creator, kCreatorOffset)) < 0 && errno == EINTR) {
  }
  const int error = errno;
  ::close(fd);
  if (got < 0) throw platform::SystemError(error, "read " + file.string());
  if (got != static_cast<ssize_t>(sizeof creator)) return {};
  // '%' delimits the fields of a stored association row.
  for (char c : creator) {
    if (c <= ' ' || c > '~' || c == '%') return {};
  }
  return std::string(creator, sizeof creator);
}

std::string fileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

}  // namespace stowell
