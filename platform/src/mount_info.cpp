#include "platform/mount_info.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace platform {
namespace {

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The byte an escape "\ooo" at `at` stands for; 0 when none starts there (the kernel writes no
// escape of the byte 0, which no name holds).
unsigned char escapedByteAt(std::string_view text, std::size_t at) {
  if (text[at] != '\\' || text.size() - at < 4 ||
      !std::all_of(text.begin() + at + 1, text.begin() + at + 4, isOctalDigit))
    return 0;
  const unsigned value = (text[at + 1] - '0') * 64u + (text[at + 2] - '0') * 8u + (text[at + 3] - '0');
  return value <= 0xFF ? static_cast<unsigned char>(value) : 0;
}

// A field as the kernel writes it: every backslash starts an escape of a byte, and no tab, which the
// kernel always escapes, stands bare. With `unescaped`, the field with its escapes undone.
bool readField(std::string_view field, std::string* unescaped) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\t') return false;
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    const unsigned char byte = escapedByteAt(field, i);
    if (byte == 0) return false;
    out += static_cast<char>(byte);
    i += 3;
  }
  if (unescaped) *unescaped = std::move(out);
  return true;
}

bool readNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool isDeviceNumber(std::string_view text) {
  const std::size_t colon = text.find(':');
  std::uint64_t major = 0, minor = 0;
  return colon != std::string_view::npos && readNumber(text.substr(0, colon), major) &&
         readNumber(text.substr(colon + 1), minor);
}

// The line's fields, apart by single blanks: two blanks in a row hold an empty field between them.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

// Whether a line the table could not read may be the one of the mount with id `id`: its first
// field is that id, or no id at all.
bool mayBeLineOf(std::string_view line, std::uint64_t id) {
  std::uint64_t first = 0;
  return !readNumber(line.substr(0, line.find(' ')), first) || first == id;
}

}  // namespace

std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (const unsigned char byte = escapedByteAt(field, i); byte != 0) {
      out += static_cast<char>(byte);
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

bool parseMountInfoLine(std::string_view line, MountInfoEntry& entry) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  const std::vector<std::string_view> fields = fieldsOf(line);
  constexpr std::size_t kFixed = 6;
  if (fields.size() < kFixed + 4) return false;
  // Optional fields are tags ("shared:1", "unbindable"), never empty and never a lone "-".
  std::size_t separator = kFixed;
  while (separator < fields.size() && fields[separator] != "-") {
    if (fields[separator].empty()) return false;
    ++separator;
  }
  if (fields.size() - separator != 4) return false;
  const std::string_view type = fields[separator + 1], source = fields[separator + 2],
                         superOptions = fields[separator + 3];

  MountInfoEntry read;
  if (!readNumber(fields[0], read.id) || !readNumber(fields[1], read.parentId) ||
      !isDeviceNumber(fields[2]) || !readField(fields[3], &read.fsRoot) || read.fsRoot.empty() ||
      !readField(fields[4], &read.mountPoint) || read.mountPoint.front() != '/' || fields[5].empty() ||
      !readField(fields[5], nullptr) || !readField(type, &read.fsType) || read.fsType.empty() ||
      !readField(source, &read.source) || superOptions.empty() || !readField(superOptions, nullptr))
    return false;
  read.deviceNumber = fields[2];
  read.mountOptions = fields[5];
  read.superOptions = superOptions;
  entry = std::move(read);
  return true;
}

MountTable readMountTable(const std::filesystem::path& file) {
  MountTable table;
  std::ifstream in(file);
  if (!in) return table;
  std::string line;
  while (std::getline(in, line)) {
    MountInfoEntry entry;
    if (parseMountInfoLine(line, entry))
      table.entries.push_back(std::move(entry));
    else
      table.unreadLines.push_back(line);
  }
  table.read = in.eof() && !in.bad();
  return table;
}

MountLookup lookUpMount(const MountTable& table, std::uint64_t id, MountInfoEntry& found) {
  if (!table.read) return MountLookup::kUnknown;
  for (const MountInfoEntry& mount : table.entries)
    if (mount.id == id) {
      found = mount;
      return MountLookup::kFound;
    }
  const bool mayBeUnread = std::any_of(table.unreadLines.begin(), table.unreadLines.end(),
                                       [id](const std::string& line) { return mayBeLineOf(line, id); });
  return mayBeUnread ? MountLookup::kUnknown : MountLookup::kNotListed;
}

MountLookup lookUpMount(std::uint64_t id, MountInfoEntry& found) {
  MountTable table = readMountTable("/proc/thread-self/mountinfo");
  if (!table.read) table = readMountTable("/proc/self/mountinfo");
  return lookUpMount(table, id, found);
}

bool findMount(std::uint64_t id, MountInfoEntry& found) {
  return lookUpMount(id, found) == MountLookup::kFound;
}

}  // namespace platform
