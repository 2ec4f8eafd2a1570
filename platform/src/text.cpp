#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/system_error.h"

namespace platform {
namespace {

// 0x80 and 0xA0 are unassigned in iconv's CP932 table, yet disc texts carry them as single
// bytes; they travel as U+0080 / U+00A0 so that a round trip gives the same bytes back.
bool isPassByte(unsigned char c) noexcept { return c == 0x80 || c == 0xA0; }

// What a lenient conversion puts in place of a character it cannot convert, and how many bytes
// of the rest of the input that character takes.
struct Replacement {
  std::string_view text;
  std::size_t (*skip)(std::string_view rest);
};

// One conversion descriptor per thread and direction: iconv_t is not safe to share, and opening
// one per call costs more than most of the strings we convert.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw SystemError(errno, std::string("iconv_open ") + from + " -> " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Appends the conversion of `in` to `out`. Bad input throws std::invalid_argument, or, with a
  // replacement, becomes its text while the bytes it names are skipped.
  void append(std::string_view in, std::string& out, const char* what, const Replacement* replacement) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      const int error = errno;
      if (replacement) {
        const std::size_t skip = std::clamp<std::size_t>(replacement->skip({inPtr, inLeft}), 1, inLeft);
        out += replacement->text;
        inPtr += skip;
        inLeft -= skip;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      const std::size_t at = in.size() - inLeft;
      throw std::invalid_argument(
          std::string(what) +
          (error == EINVAL ? ": truncated character at byte " : ": invalid byte sequence at byte ") +
          std::to_string(at));
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  }

 private:
  iconv_t cd_;
};

Converter& toUtf8() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

Converter& toCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

std::size_t utf8SequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte: iconv reports it
}

}  // namespace

std::size_t cp932PrefixLength(std::string_view text, std::size_t maxBytes) noexcept {
  std::size_t i = 0;
  const std::size_t limit = std::min(maxBytes, text.size());
  while (i < limit) {
    const std::size_t length = cp932CharLength(text, i);
    if (i + length > limit) break;
    i += length;
  }
  return i;
}

namespace {

std::size_t badCp932Length(std::string_view rest) {
  if (rest.size() < 2 || !isCp932LeadByte(static_cast<unsigned char>(rest[0]))) return 1;
  // An unassigned pair goes as one character; a lead byte before something that cannot be a
  // trail byte goes alone, so that what follows still converts.
  const auto trail = static_cast<unsigned char>(rest[1]);
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 1;
}

std::size_t badUtf8Length(std::string_view rest) {
  const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(rest[0]));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= rest.size() || (static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return i;
  }
  return length;
}

std::string decodeCp932(std::string_view cp932, const Replacement* replacement) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < cp932.size()) {
    const auto c = static_cast<unsigned char>(cp932[i]);
    if (isPassByte(c)) {
      toUtf8().append(cp932.substr(runStart, i - runStart), out, "CP932 text", replacement);
      out.push_back(static_cast<char>(0xC2));
      out.push_back(static_cast<char>(c));
      runStart = ++i;
    } else {
      i += cp932CharLength(cp932, i);
    }
  }
  if (runStart < cp932.size()) toUtf8().append(cp932.substr(runStart), out, "CP932 text", replacement);
  return out;
}

std::string encodeCp932(std::string_view utf8, const Replacement* replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC2 && i + 1 < utf8.size() && isPassByte(static_cast<unsigned char>(utf8[i + 1]))) {
      toCp932().append(utf8.substr(runStart, i - runStart), out, "UTF-8 text", replacement);
      out.push_back(utf8[i + 1]);
      i += 2;
      runStart = i;
    } else {
      i += utf8SequenceLength(c);
    }
  }
  if (runStart < utf8.size()) toCp932().append(utf8.substr(runStart), out, "UTF-8 text", replacement);
  return out;
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932) { return decodeCp932(cp932, nullptr); }

std::string utf8ToCp932(std::string_view utf8) { return encodeCp932(utf8, nullptr); }

std::string cp932ToUtf8Lossy(std::string_view cp932) {
  static constexpr Replacement kReplacement{"\xEF\xBF\xBD", badCp932Length};  // U+FFFD
  return decodeCp932(cp932, &kReplacement);
}

std::string utf8ToCp932Lossy(std::string_view utf8) {
  static constexpr Replacement kReplacement{"?", badUtf8Length};
  return encodeCp932(utf8, &kReplacement);
}

int compareNoCaseAscii(std::string_view a, std::string_view b) noexcept {
  const auto fold = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(a[i]);
    const unsigned char y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform
