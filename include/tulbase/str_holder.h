#pragma once
// Reference-counted immutable-by-default strings. Copies share one block; the count changes
// atomically, so copies of one string may live on several threads (a single string object is
// not safe for concurrent use). str() gives a writable copy of its own first when shared.
//
// Block: {32-bit count, 32-bit length, characters, terminating zero}, from tul::default_ba().

#include <cstdint>

#include "tulbase/tulbase_export.h"

namespace tul {

// The members whose work does not depend on the character width.
class TULBASE_EXPORT str_holder_base {
 public:
  str_holder_base() = default;
  str_holder_base(str_holder_base const& other) noexcept;
  str_holder_base& operator=(str_holder_base const& other) noexcept;
  ~str_holder_base();

  unsigned size() const;
  bool empty() const { return size() == 0; }

 protected:
  template <class Holder, class Char>
  friend struct str_ops;

  struct block;
  // A block of count 1 for length characters of charBytes each, the terminator zeroed.
  static block* make_block(unsigned length, unsigned charBytes);
  static void* chars(block* b);
  void const* raw_chars() const;
  // Makes the block unshared, copying length * charBytes bytes; null when there is no string.
  void* own_chars(unsigned charBytes);
  void replace(block* b) noexcept;
  bool same_block(str_holder_base const& other) const { return block_ == other.block_; }

 private:
  static void release(block* b) noexcept;
  block* block_ = nullptr;
};

class TULBASE_EXPORT str_holder : public str_holder_base {
 public:
  str_holder() = default;
  str_holder(char const* text);  // NOLINT: converts like the C string it holds
  str_holder(char const* text, unsigned length);
  str_holder(char const* begin, char const* end);

  char const* c_str() const { return static_cast<char const*>(raw_chars()); }
  operator char const*() const { return c_str(); }
  char* str() { return static_cast<char*>(own_chars(sizeof(char))); }

  bool equals(str_holder const& other) const;
  bool equals(char const* text) const;
  bool operator==(str_holder const& other) const { return equals(other); }
  bool operator!=(str_holder const& other) const { return !equals(other); }
  bool operator==(char const* text) const { return equals(text); }
  bool operator!=(char const* text) const { return !equals(text); }

  void append(str_holder const& other);
};

// 16-bit characters.
class TULBASE_EXPORT wstr_holder : public str_holder_base {
 public:
  wstr_holder() = default;
  wstr_holder(char16_t const* text);  // NOLINT: converts like the C string it holds
  wstr_holder(char16_t const* text, unsigned length);
  wstr_holder(char16_t const* begin, char16_t const* end);

  char16_t const* c_str() const { return static_cast<char16_t const*>(raw_chars()); }
  operator char16_t const*() const { return c_str(); }
  char16_t* str() { return static_cast<char16_t*>(own_chars(sizeof(char16_t))); }

  bool equals(wstr_holder const& other) const;
  bool equals(char16_t const* text) const;
  bool operator==(wstr_holder const& other) const { return equals(other); }
  bool operator!=(wstr_holder const& other) const { return !equals(other); }
  bool operator==(char16_t const* text) const { return equals(text); }
  bool operator!=(char16_t const* text) const { return !equals(text); }

  void append(wstr_holder const& other);
};

}  // namespace tul
