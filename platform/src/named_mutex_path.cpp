#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/named_mutex.h"

namespace platform {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";
// Leaves room for the prefix, a hash and the suffix within NAME_MAX.
constexpr std::size_t kMaxEscapedLength = 200;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Letters, digits, '-' and '_' stay; every other byte (dots and slashes included) becomes %XX,
// so no name can be "..", hidden, or reach another folder.
std::string escape(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// FNV-1a: stable across runs and builds, unlike std::hash.
std::uint64_t stableHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char ch : text) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::filesystem::path userLockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    return std::filesystem::path(runtime) / "orlique";
  }
  return "/tmp/orlique-" + std::to_string(::getuid());
}

}  // namespace

std::filesystem::path namedMutexPath(std::string_view name) {
  std::filesystem::path folder;
  if (startsWith(name, kGlobalPrefix)) {
    name.remove_prefix(kGlobalPrefix.size());
    folder = "/tmp/orlique-global";
  } else {
    if (startsWith(name, kLocalPrefix)) name.remove_prefix(kLocalPrefix.size());
    folder = userLockFolder();
  }
  std::string file = escape(name);
  if (file.size() > kMaxEscapedLength) {
    // Distinct long names must stay distinct after shortening.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(stableHash(name)));
    file = file.substr(0, kMaxEscapedLength) + "~" + hash;
  }
  return folder / ("mutex-" + file + ".lock");
}

}  // namespace platform
