#include "reg_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/text.h"

namespace basalis::detail {

namespace {

using platform::RegistryRoot;
using platform::RegistryTree;
using platform::RegistryType;
using platform::RegistryValue;

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kLineEnd = "\r\n";
// The editor breaks hex lists once a line passes this width.
constexpr std::size_t kHexLineWidth = 76;

// '\' and '"' escaped; a double-byte character passes whole, its trail byte untouched.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (platform::isCp932LeadByte(c) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += text[i];
  }
  out += '"';
  return out;
}

std::string valueName(std::string_view name) { return name.empty() ? std::string("@") : quoted(name); }

std::string hexByte(unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// The type in lower-case hex without leading zeros, as in "hex(2):".
std::string typeNumber(RegistryType type) {
  auto n = static_cast<std::uint32_t>(type);
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[n & 15]);
    n >>= 4;
  } while (n != 0);
  return digits;
}

// An SZ that a quoted text gives back exactly: one closing NUL and no other, no line break.
bool plainText(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  const std::string_view body(data.data(), data.size() - 1);
  return body.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::string hexList(std::string line, const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    line += hexByte(static_cast<unsigned char>(data[i]));
    if (i + 1 == data.size()) break;
    line += ',';
    if (line.size() > kHexLineWidth) {
      out += line;
      out += '\\';
      out += kLineEnd;
      line = "  ";
    }
  }
  return out + line;
}

std::string valueLine(const std::string& name, const RegistryValue& value) {
  const std::string lead = valueName(name) + "=";
  const std::string& data = value.data;
  if (value.type == RegistryType::Sz && plainText(data))
    return lead + quoted(std::string_view(data.data(), data.size() - 1));
  if (value.type == RegistryType::Dword && data.size() == 4) {
    std::string digits;
    for (int i = 3; i >= 0; --i) digits += hexByte(static_cast<unsigned char>(data[i]));
    return lead + "dword:" + digits;
  }
  if (value.type == RegistryType::Binary) return hexList(lead + "hex:", data);
  return hexList(lead + "hex(" + typeNumber(value.type) + "):", data);
}

void appendKey(std::string& out, const std::string& fullName, const RegistryTree& tree) {
  out += '[';
  out += fullName;
  out += ']';
  out += kLineEnd;
  for (const auto& [name, value] : tree.values) {
    out += valueLine(name, value);
    out += kLineEnd;
  }
  out += kLineEnd;
  for (const RegistryTree& sub : tree.subKeys) appendKey(out, fullName + "\\" + sub.name, sub);
}

// ---- reading ----

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Physical lines joined where a line ends in '\' (a hex list going on).
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string pending;
  bool continued = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only a hex list can end in '\': a text ends in its quote, a section in ']'.
    const bool goesOn = !line.empty() && line.back() == '\\';
    if (goesOn) line.remove_suffix(1);
    if (continued) {
      pending += line;
    } else {
      pending.assign(line);
    }
    continued = goesOn;
    if (!continued) lines.push_back(std::move(pending)), pending.clear();
  }
  if (continued) lines.push_back(std::move(pending));
  return lines;
}

// A quoted text at the start of s; s moves past its closing quote.
std::optional<std::string> unquote(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (platform::isCp932LeadByte(c) && i + 1 < s.size()) {
      out += s[i];
      out += s[++i];
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
      out += s[++i];
    } else {
      out += s[i];
    }
  }
  return std::nullopt;  // no closing quote
}

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l >= 'a' && l <= 'f') return static_cast<unsigned>(l - 'a' + 10);
  return std::nullopt;
}

std::optional<std::string> hexBytes(std::string_view s) {
  std::string out;
  s = trimmed(s);
  if (s.empty()) return out;
  for (;;) {
    s = trimmed(s);
    if (s.size() < 2) return std::nullopt;
    const auto high = hexDigit(s[0]), low = hexDigit(s[1]);
    if (!high || !low) return std::nullopt;
    out += static_cast<char>((*high << 4) | *low);
    s = trimmed(s.substr(2));
    if (s.empty()) return out;
    if (s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
    if (trimmed(s).empty()) return out;  // a trailing comma
  }
}

std::optional<std::uint32_t> hexNumber(std::string_view s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : s) {
    const auto d = hexDigit(c);
    if (!d) return std::nullopt;
    n = (n << 4) | *d;
  }
  return n;
}

// The data after '=': nothing (the value is to be deleted) for "-".
std::optional<std::optional<RegistryValue>> valueData(std::string_view s) {
  s = trimmed(s);
  if (s == "-") return std::optional<RegistryValue>();
  if (!s.empty() && s.front() == '"') {
    auto text = unquote(s);
    if (!text || !trimmed(s).empty()) return std::nullopt;
    text->push_back('\0');
    return std::optional<RegistryValue>(RegistryValue{RegistryType::Sz, std::move(*text)});
  }
  if (s.starts_with("dword:")) {
    const auto n = hexNumber(s.substr(6), 8);
    if (!n) return std::nullopt;
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((*n >> (8 * i)) & 0xFF);
    return std::optional<RegistryValue>(RegistryValue{RegistryType::Dword, std::move(data)});
  }
  RegistryType type = RegistryType::Binary;
  if (s.starts_with("hex(")) {
    const std::size_t close = s.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    const auto n = hexNumber(s.substr(4, close - 4), 8);
    if (!n) return std::nullopt;
    type = static_cast<RegistryType>(*n);
    s.remove_prefix(close + 2);
  } else if (s.starts_with("hex:")) {
    s.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  auto bytes = hexBytes(s);
  if (!bytes) return std::nullopt;
  return std::optional<RegistryValue>(RegistryValue{type, std::move(*bytes)});
}

std::optional<RegistryRoot> rootNamed(std::string_view name) {
  for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    if (equalsIgnoringCase(name, platform::registryRootName(root))) return root;
  }
  return std::nullopt;
}

std::optional<RegFileSection> sectionLine(std::string_view line) {
  line = line.substr(1, line.size() - 2);
  RegFileSection section;
  if (!line.empty() && line.front() == '-') {
    section.deleteKey = true;
    line.remove_prefix(1);
  }
  const std::size_t slash = line.find('\\');
  const auto root = rootNamed(line.substr(0, slash));
  if (!root) return std::nullopt;
  section.root = *root;
  if (slash != std::string_view::npos) section.path = std::string(line.substr(slash + 1));
  if (section.deleteKey && section.path.empty()) return std::nullopt;  // never a whole root
  return section;
}

}  // namespace

std::string formatRegFile(RegistryRoot root, const std::string& keyPath, const RegistryTree& tree) {
  std::string out(kHeader);
  out += kLineEnd;
  out += kLineEnd;
  std::string fullName = platform::registryRootName(root);
  if (!keyPath.empty()) fullName += "\\" + keyPath;
  appendKey(out, fullName, tree);
  return out;
}

std::optional<std::vector<RegFileSection>> parseRegFile(std::string_view text) {
  const std::vector<std::string> lines = logicalLines(text);
  auto line = lines.begin();
  while (line != lines.end() && line->empty()) ++line;
  if (line == lines.end() || *line != kHeader) return std::nullopt;
  std::vector<RegFileSection> sections;
  for (++line; line != lines.end(); ++line) {
    const std::string_view l = *line;
    if (l.empty() || l.front() == ';') continue;
    if (l.front() == '[') {
      if (l.back() != ']') return std::nullopt;
      auto section = sectionLine(l);
      if (!section) return std::nullopt;
      sections.push_back(std::move(*section));
      continue;
    }
    // A value line belongs to the key section before it.
    if (sections.empty() || sections.back().deleteKey) return std::nullopt;
    std::string_view rest = l;
    std::string name;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else {
      auto quotedName = unquote(rest);
      if (!quotedName || quotedName->empty()) return std::nullopt;
      name = std::move(*quotedName);
    }
    rest = trimmed(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    auto data = valueData(rest.substr(1));
    if (!data) return std::nullopt;
    sections.back().values.emplace_back(std::move(name), std::move(*data));
  }
  return sections;
}

}  // namespace basalis::detail
