#include "mount_record_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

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

// The white space strtol passes over before a number (isspace in every locale of the C library).
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the number at the start of `rest` as libmount reads an fstab line's fifth or sixth field,
// and leaves `rest` after it; false when the line is to be passed over. Blanks and tabs before the
// number are the fields' separator, and where the line ends there the field is absent. Then strtol:
// any white space (so a vertical tab, a form feed, a carriage return, and a blank after one of
// these too, which takes the number from the next field), an optional sign and at least one digit.
// A blank, a tab or the line's end must follow the digits; a number too big for a long only the
// line's end.
bool readNumber(std::string_view& rest) {
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return true;
  std::size_t at = 0;
  while (at < rest.size() && isSpace(rest[at])) ++at;
  const bool negative = at < rest.size() && rest[at] == '-';
  if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) ++at;
  const std::size_t digits = at;
  // How far the number's magnitude may go before it is out of a long's range.
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<long>::max()) + (negative ? 1 : 0);
  unsigned long long magnitude = 0;
  bool outOfRange = false;
  for (; at < rest.size() && isDigit(rest[at]); ++at) {
    const unsigned digit = static_cast<unsigned>(rest[at] - '0');
    if (outOfRange || magnitude > (limit - digit) / 10)
      outOfRange = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (at == digits) return false;
  rest.remove_prefix(at);
  return rest.empty() || (!outOfRange && isBlank(rest.front()));
}

// Whether the text after a line's fourth field holds its fifth and sixth fields as libmount reads
// them (each may be absent); what follows them is not read.
bool numbersRead(std::string_view rest) { return readNumber(rest) && readNumber(rest); }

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
    // The fields are views into the line: the numbers are read from the text after the fourth.
    const std::string_view afterOptions =
        fields.size() > 3
            ? line.substr(static_cast<std::size_t>(fields[3].data() + fields[3].size() - line.data()))
            : std::string_view();
    if (!numbersRead(afterOptions)) continue;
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
