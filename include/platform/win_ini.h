#pragma once
// The user's WIN.INI profile: an INI file at $XDG_CONFIG_HOME/Vorn/win.ini (ORLIQUE_WININI names
// another file, for tests), with the profile functions' semantics: section and key names match
// without regard to ASCII case, values are read with surrounding blanks and one pair of enclosing
// quotes removed, writing a null value deletes the key and a null key deletes the whole section.
// Every write rewrites the file atomically (a temporary file renamed over it), keeping its other
// lines, comments included, as they stand.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

PLATFORM_EXPORT std::filesystem::path winIniPath();

// The value of `key` in `section`, or `defaultValue` when either is missing.
PLATFORM_EXPORT std::string getProfileString(std::string_view section, std::string_view key,
                                             std::string_view defaultValue = {});

// Writes (or with no value deletes) a key; with no key, deletes the section. Throws SystemError
// when the file cannot be read or replaced.
PLATFORM_EXPORT void writeProfileString(std::string_view section, std::optional<std::string_view> key,
                                        std::optional<std::string_view> value);

class IniDocument;

// Applies several edits to the profile in one atomic rewrite, so that a table of keys is never
// left half-written.
PLATFORM_EXPORT void editProfile(const std::function<void(IniDocument&)>& edit);

// The text of an INI file and the edits the profile functions make on it.
class PLATFORM_EXPORT IniDocument {
 public:
  static IniDocument parse(std::string_view text);
  std::string text() const;

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  void removeKey(std::string_view section, std::string_view key);
  void removeSection(std::string_view section);

 private:
  // [begin, end) of a section's lines, header included; nullopt when absent.
  struct Range {
    std::size_t header, end;
  };
  std::optional<Range> findSection(std::string_view section) const;
  std::optional<std::size_t> findKey(const Range& range, std::string_view key) const;

  std::vector<std::string> lines_;
};

}  // namespace platform
