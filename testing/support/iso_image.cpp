/*
 * Runs genisoimage as a child process and waits for it to end, turning a failed start or a bad
 * exit into an exception.
 */
#include "testing/support/iso_image.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

void writeIsoImage(const std::filesystem::path& folder, const std::filesystem::path& image) {
  std::vector<std::string> args = {"genisoimage", "-quiet", "-o", image.string(), folder.string()};
  // These pointers reach into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, "genisoimage", nullptr, nullptr, argv.data(), environ))
    throw std::runtime_error("cannot run genisoimage: " + std::to_string(error));
  int status = 0;
  // A signal can interrupt the wait; EINTR just means waiting again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("genisoimage: lost");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("genisoimage failed for " + folder.string());
}

}  // namespace testsupport
