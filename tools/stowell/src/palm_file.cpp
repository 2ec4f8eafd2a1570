/*
 * Judges a handheld file by its name and reads the creator ID from its header. The name checks
 * work on the text alone, and only readCreatorId opens the file.
 */
#include "palm_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace stowell {

bool isPalmFileName(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view ext : {".prc", ".pdb", ".pqa", ".pnc", ".scp"}) {
    // The strict > refuses a bare ".prc" and keeps the substr below from starting before the name.
    if (name.size() > ext.size() &&
        platform::compareNoCaseAscii(name.substr(name.size() - ext.size()), ext) == 0)
      return true;
  }
  return false;
}

bool isCopyLeftoverName(std::string_view name) {
  if (!platform::ReplacingFile::isTemporaryName(name)) return false;
  // ".NAME.partial": the temporary name keeps the extension of the file it stands for.
  name.remove_prefix(1);
  // ".app.prc.partial" is down to "app.prc" here and counts; ".notes.txt.partial" leaves
  // "notes.txt" and does not.
  name.remove_suffix(std::string_view(".partial").size());
  return isPalmFileName(name);
}

std::string readCreatorId(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw platform::SystemError(errno, "open " + file.string());
  char creator[4];
  ssize_t got;
  while ((got = ::pread(fd, creator, sizeof creator, kCreatorOffset)) < 0 && errno == EINTR) {
  }
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (got < 0) throw platform::SystemError(error, "read " + file.string());
  // A file of 66 bytes gives only 2 of the 4 bytes at offset 64, and so no ID.
  if (got != static_cast<ssize_t>(sizeof creator)) return {};
  // '%' delimits the fields of a stored association row.
  for (char c : creator) {
    // Bytes from 0x80 up fail whether char is signed (below ' ') or unsigned (above '~'). A space
    // is refused too.
    if (c <= ' ' || c > '~' || c == '%') return {};
  }
  return std::string(creator, sizeof creator);
}

// Unlike isPalmFileName, a path without "/" gives an empty name here, not the whole path.
std::string fileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

}  // namespace stowell
