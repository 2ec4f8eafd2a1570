#pragma once
// The registry editor's text export format, REGEDIT4: the header line, then one "[ROOT\path]"
// section per key followed by its values, one a line:
//   @="default"  "name"="text"  "n"=dword:0000002a  "b"=hex:01,ff  "e"=hex(2):25,00
// Texts are the store's bytes (CP932) with '\' and '"' escaped; the trail byte of a double-byte
// character is never escaped, as the editor of a Japanese system writes it. A value that a quoted
// text or dword: would not give back byte for byte (a string without its closing NUL, with NULs
// inside or a line break, a DWORD of another size) is written as hex(type): so that reading the
// file restores it exactly. Lines end in CR LF; long hex lists continue on the next line after
// ",\".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace basalis::detail {

// The file text of `tree`, the key root\keyPath with everything below it.
std::string formatRegFile(platform::RegistryRoot root, const std::string& keyPath,
                          const platform::RegistryTree& tree);

// One section of a file: a key to create (with values to set, or to delete when empty) or, for
// "[-ROOT\path]", a key to delete with its subtree.
struct RegFileSection {
  platform::RegistryRoot root = platform::RegistryRoot::CurrentUser;
  std::string path;
  bool deleteKey = false;
  std::vector<std::pair<std::string, std::optional<platform::RegistryValue>>> values;
};

// The sections of a file in order; nothing when the file is not a REGEDIT4 file or any line of
// it cannot be read (so a damaged file imports nothing at all).
std::optional<std::vector<RegFileSection>> parseRegFile(std::string_view text);

}  // namespace basalis::detail
