/*
 * Keeps an INI file as its list of lines and edits those lines in place, so that comments, blank
 * lines and the order of untouched entries survive a round trip. Lookups first find a section's
 * range of lines, then a key within it, and the reading and editing methods build on that pair.
 * The indices found hold only until the next line is inserted or erased.
 */
#include <algorithm>

#include "platform/win_ini.h"

namespace platform {
namespace {

// Lines are split at the line feed alone, so the carriage return of a CRLF file is still at the
// end of each and has to count as blank.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Only ASCII letters are folded, whatever the locale; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  // Text after the first closing bracket is ignored: "[Fonts] x" names "Fonts". A line without one
  // is no header.
  const auto close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(t.substr(1, close - 1));
}

std::optional<std::string_view> keyName(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  // The first equals sign ends the key, so "a=b=c" has the key "a" and the value "b=c".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument doc;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    doc.lines_.emplace_back(text.substr(0, nl));
    // Without a line feed the rest of the text was the last line. A final line feed adds no empty
    // line: "a\nb\n" gives two lines.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return doc;
}

std::string IniDocument::text() const {
  std::string out;
  // Each line gets a line feed, so a file that lacked the last one gains it when stored.
  for (const std::string& line : lines_) out.append(line).append("\n");
  return out;
}

// The range is half-open, from the header to the next header or the end of the file: in the lines
// "[A]", "x=1", "[B]", section A is {0, 2}. Of several sections with one name, the first is used.
std::optional<IniDocument::Range> IniDocument::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = sectionName(lines_[i]);
    if (!name || !sameName(*name, trim(section))) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !sectionName(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

// The first of duplicate keys is used, so reading, setting and removing all reach the same line.
std::optional<std::size_t> IniDocument::findKey(const Range& range, std::string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto name = keyName(lines_[i]);
    if (name && sameName(*name, trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  const auto range = findSection(section);
  if (!range) return std::nullopt;
  const auto line = findKey(*range, key);
  if (!line) return std::nullopt;
  const std::string_view text = lines_[*line];
  std::string_view value = trim(text.substr(text.find('=') + 1));
  // One pair of matching quotes is taken off; the size check keeps a lone quote from counting as
  // both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(trim(key)) + "=" + std::string(value);
  // A line break in a value would start a new line of the file and change its meaning.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  auto range = findSection(section);
  if (!range) {
    // A blank line sets the new section apart, unless the file is empty or already ends in one.
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(trim(section)) + "]");
    lines_.push_back(std::move(line));
    return;
  }
  if (const auto existing = findKey(*range, key)) {
    lines_[*existing] = std::move(line);
    return;
  }
  // After the section's last key, before the blank lines that separate it from the next one.
  std::size_t at = range->end;
  while (at > range->header + 1 && trim(lines_[at - 1]).empty()) --at;
  // With the header at 0, "x=1" at 1, a blank line at 2 and the end at 3, the new line goes in at
  // 2. A section without keys gets it right below its header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniDocument::removeKey(std::string_view section, std::string_view key) {
  const auto range = findSection(section);
  if (!range) return;
  if (const auto line = findKey(*range, key))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
}

// Everything up to the next header goes, comments and blank lines included.
void IniDocument::removeSection(std::string_view section) {
  const auto range = findSection(section);
  if (!range) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
}

}  // namespace platform
