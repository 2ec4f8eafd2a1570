// The narrow and wide strings differ only in their character type; both are written once here.

#include "tulbase/str_holder.h"

#include <cstring>
#include <string>
#include <string_view>

#include "tulbase/exceptions.h"

namespace tul {

namespace {

unsigned checkedLength(std::size_t length) {
  if (length > 0xFFFFFFFFu) throw no_memory("string too long");
  return static_cast<unsigned>(length);
}

// Compares two texts up to their terminating zeros; a missing text is the empty text.
template <class Char>
bool sameText(Char const* a, Char const* b) {
  static constexpr Char empty[1] = {};
  return std::basic_string_view<Char>(a ? a : empty) == std::basic_string_view<Char>(b ? b : empty);
}

}  // namespace

// Work shared by both strings that depends on the character type.
template <class Holder, class Char>
struct str_ops {
  static void assign(Holder& h, Char const* text, std::size_t length) {
    auto* b = Holder::make_block(checkedLength(length), sizeof(Char));
    if (length) std::memcpy(Holder::chars(b), text, length * sizeof(Char));
    h.replace(b);
  }

  static void append(Holder& h, Holder const& other) {
    std::size_t left = h.size();
    std::size_t right = other.size();
    if (left + right == 0) return;
    auto* b = Holder::make_block(checkedLength(left + right), sizeof(Char));
    auto* out = static_cast<Char*>(Holder::chars(b));
    // Copied by length, so a text with an embedded zero keeps every character it counts.
    if (left) std::memcpy(out, h.c_str(), left * sizeof(Char));
    if (right) std::memcpy(out + left, other.c_str(), right * sizeof(Char));
    h.replace(b);
  }
};

str_holder::str_holder(char const* text) {
  if (text) str_ops<str_holder, char>::assign(*this, text, std::strlen(text));
}
str_holder::str_holder(char const* text, unsigned length) {
  if (text) str_ops<str_holder, char>::assign(*this, text, length);
}
str_holder::str_holder(char const* begin, char const* end) {
  if (begin) str_ops<str_holder, char>::assign(*this, begin, end > begin ? end - begin : 0);
}

bool str_holder::equals(str_holder const& other) const {
  return same_block(other) || sameText(c_str(), other.c_str());
}
bool str_holder::equals(char const* text) const { return sameText(c_str(), text); }
void str_holder::append(str_holder const& other) { str_ops<str_holder, char>::append(*this, other); }

wstr_holder::wstr_holder(char16_t const* text) {
  if (text) str_ops<wstr_holder, char16_t>::assign(*this, text, std::char_traits<char16_t>::length(text));
}
wstr_holder::wstr_holder(char16_t const* text, unsigned length) {
  if (text) str_ops<wstr_holder, char16_t>::assign(*this, text, length);
}
wstr_holder::wstr_holder(char16_t const* begin, char16_t const* end) {
  if (begin) str_ops<wstr_holder, char16_t>::assign(*this, begin, end > begin ? end - begin : 0);
}

bool wstr_holder::equals(wstr_holder const& other) const {
  return same_block(other) || sameText(c_str(), other.c_str());
}
bool wstr_holder::equals(char16_t const* text) const { return sameText(c_str(), text); }
void wstr_holder::append(wstr_holder const& other) { str_ops<wstr_holder, char16_t>::append(*this, other); }

}  // namespace tul
