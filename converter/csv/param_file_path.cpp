/*
 * Turns the name of a parameter file into a path: the name is trimmed, drive and absolute paths
 * leave early, and the rest is joined to the folder from the environment variable or the program's
 * location.
 */
#include "csv/param_file_path.h"

#include <cstdlib>
#include <vector>

#include "platform/program_folders.h"
#include "platform/text.h"
#include "support/shared_string.h"

namespace tilewright {
namespace {

// Backslashes become slashes, except the second bytes of double-byte characters.
std::string toHostSeparators(const SharedString& name) {
  std::string result;
  for (int at = 0; at < name.Length();) {
    const int next = name.NextPosition(at);
    // A backslash byte can be the second half of a double-byte character; NextPosition then moves
    // by two, so such a byte is copied unchanged.
    if (next == at + 1 && name.Text()[at] == '\\') {
      result += '/';
    } else {
      result.append(name.Text() + at, static_cast<std::size_t>(next - at));
    }
    at = next;
  }
  return result;
}

}  // namespace

std::string ParamFolder() {
  if (const char* overridden = std::getenv(kParamDirVariable); overridden && *overridden) {
    // The loop stops at one character, so "/" stays the root instead of becoming empty.
    std::string folder(overridden);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const std::filesystem::path program = platform::programFolder();
  return program.empty() ? std::string() : (platform::installFolderOf(program) / "param").string();
}

std::string ParamFilePath(const std::string& name) {
  SharedString trimmed(name);
  trimmed.Trim(" \t\x81\x40\"");
  if (trimmed.IsEmpty()) return {};
  if (trimmed.Length() >= 2 && trimmed.Text()[1] == ':') return trimmed.Text();
  if (trimmed.Text()[0] == '/') return trimmed.Text();
  const std::string folder = ParamFolder();
  if (folder.empty()) return trimmed.Text();
  SharedString relative(trimmed);
  // Without this the join would double the slash: "\a\b.csv" becomes folder + "/a/b.csv".
  relative.TrimLeft("\\");
  return folder + "/" + toHostSeparators(relative);
}

}  // namespace tilewright
