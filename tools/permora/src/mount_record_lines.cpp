#include "mount_record_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"

namespace permora {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A field with its escapes undone. An escape's value beyond a byte keeps its low eight bits; a
// byte 0 ends the field, as it ends the string mount(8) keeps.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char byte = field[i];
    if (byte == '\\' && field.size() - i >= 4 && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2]) &&
        isOctalDigit(field[i + 3])) {
      byte = static_cast<char>(((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')) &
                               0xFF);
      i += 3;
    }
    if (byte == '\0') break;
    out += byte;
  }
  return out;
}

// The line's fields, apart by runs of blanks and tabs.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) return fields;
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    fields.push_back(line.substr(start, at - start));
  }
}

// An optional sign and at least one digit, nothing else: how big does not matter.
bool isWholeNumber(std::string_view field) {
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) field.remove_prefix(1);
  if (field.empty()) return false;
  for (char c : field)
    if (!isDigit(c)) return false;
  return true;
}

// The record's lines without their line ends and the one carriage return before it. A line that
// holds a byte 0 is left out, but the last, which no line end closes, only ends there.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const std::size_t zero = line.find('\0'); zero != std::string_view::npos) {
      if (end != std::string_view::npos) continue;
      line = line.substr(0, zero);
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

bool isCommentOrBlank(const std::vector<std::string_view>& fields) {
  return fields.empty() || fields.front().starts_with('#');
}

}  // namespace

std::vector<FstabLine> fstabLines(std::string_view text) {
  std::vector<FstabLine> lines;
  for (std::string_view line : linesOf(text)) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (isCommentOrBlank(fields) || fields.size() < 3) continue;
    if ((fields.size() > 4 && !isWholeNumber(fields[4])) || (fields.size() > 5 && !isWholeNumber(fields[5])))
      continue;
    lines.push_back({unescaped(fields[0]), unescaped(fields[1]), unescaped(fields[2]),
                     fields.size() > 3 ? unescaped(fields[3]) : std::string()});
  }
  return lines;
}

std::vector<UtabEntry> utabEntries(std::string_view text) {
  std::vector<UtabEntry> entries;
  for (std::string_view line : linesOf(text)) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (isCommentOrBlank(fields)) continue;
    UtabEntry entry;
    for (std::string_view field : fields) {
      const std::size_t equals = field.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = field.substr(0, equals);
      const std::string value = unescaped(field.substr(equals + 1));
      if (key == "ID") entry.id = value;
      if (key == "SRC") entry.source = value;
      if (key == "TARGET") entry.target = value;
      if (key == "OPTS") entry.options = value;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

RecordRead readRecord(const char* path, std::string& text) {
  text.clear();
  const platform::FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno == ENOENT ? RecordRead::kAbsent : RecordRead::kFailed;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return RecordRead::kFailed;
    if (got == 0) return RecordRead::kRead;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace permora
