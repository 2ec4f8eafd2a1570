#pragma once
// Big-endian reads over bytes that came from outside: disc sections, unit layers, index pages.
// Every offset, count and size in such bytes is untrusted, so every read and every move of the
// cursor is checked against the bytes it was given, and a violation goes to the caller's failure
// policy (which names what was being read and throws the caller's own exception). The bytes are
// never copied; the cursor is a view and must not outlive them.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

namespace platform {

// The unsigned value of the N big-endian bytes at p (N = 1..4). The caller has checked that they
// are there: this is the one place the bytes are put together.
template <std::size_t N>
requires(N >= 1 && N <= 4) constexpr std::uint32_t loadBigEndian(const std::uint8_t* p) noexcept {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < N; ++i) v = v << 8 | p[i];
  return v;
}

// The same bytes as a two's-complement number of N bytes, sign-extended.
template <std::size_t N>
requires(N >= 1 && N <= 4) constexpr std::int32_t loadBigEndianSigned(const std::uint8_t* p) noexcept {
  constexpr unsigned kUnused = 32 - 8 * N;
  return static_cast<std::int32_t>(loadBigEndian<N>(p) << kUnused) >> kUnused;
}

// A failure policy is called with no argument when a read or a move leaves the bytes; it must
// not return (it throws). It carries whatever it needs to name the failure.
template <class Policy>
concept ByteCursorFailure = std::copy_constructible<Policy> && requires(const Policy& p) {
  p();
};

template <ByteCursorFailure Failure>
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes, Failure failure = Failure{})
      : bytes_(bytes), failure_(std::move(failure)) {}

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  const Failure& failure() const { return failure_; }

  ByteCursor& seek(std::size_t offset) {
    if (offset > bytes_.size()) fail();
    position_ = offset;
    return *this;
  }
  ByteCursor& skip(std::size_t n) {
    if (n > remaining()) fail();
    position_ += n;
    return *this;
  }

  // Reads at the position, which then moves past what was read.
  std::uint8_t u8() { return static_cast<std::uint8_t>(next<1>()); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(next<2>()); }
  std::uint32_t u24() { return next<3>(); }
  std::uint32_t u32() { return next<4>(); }
  std::int8_t i8() { return static_cast<std::int8_t>(nextSigned<1>()); }
  std::int16_t i16() { return static_cast<std::int16_t>(nextSigned<2>()); }
  std::int32_t i24() { return nextSigned<3>(); }
  std::int32_t i32() { return nextSigned<4>(); }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    const std::uint8_t* p = at(position_, n);
    position_ += n;
    return {p, n};
  }
  // Copies the next n bytes to destination.
  void copy(void* destination, std::size_t n) {
    if (n != 0) std::memcpy(destination, bytes(n).data(), n);
  }

  // Reads at an offset from the first byte; the position does not move.
  std::uint8_t u8(std::size_t offset) const {
    return static_cast<std::uint8_t>(loadBigEndian<1>(at(offset, 1)));
  }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(loadBigEndian<2>(at(offset, 2)));
  }
  std::uint32_t u24(std::size_t offset) const { return loadBigEndian<3>(at(offset, 3)); }
  std::uint32_t u32(std::size_t offset) const { return loadBigEndian<4>(at(offset, 4)); }
  std::int8_t i8(std::size_t offset) const {
    return static_cast<std::int8_t>(loadBigEndianSigned<1>(at(offset, 1)));
  }
  std::int16_t i16(std::size_t offset) const {
    return static_cast<std::int16_t>(loadBigEndianSigned<2>(at(offset, 2)));
  }
  std::int32_t i24(std::size_t offset) const { return loadBigEndianSigned<3>(at(offset, 3)); }
  std::int32_t i32(std::size_t offset) const { return loadBigEndianSigned<4>(at(offset, 4)); }

  // The n bytes at offset, checked; for fields that are not numbers.
  const std::uint8_t* at(std::size_t offset, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) fail();
    return bytes_.data() + offset;
  }
  // The n bytes at offset as a cursor of their own, with the same failure policy.
  ByteCursor sub(std::size_t offset, std::size_t n) const { return ByteCursor({at(offset, n), n}, failure_); }
  // Fails unless n records of `each` bytes fit from the position (without overflowing n * each).
  void expect(std::size_t n, std::size_t each) const {
    if (each != 0 && n > remaining() / each) fail();
  }

  [[noreturn]] void fail() const {
    failure_();
    std::abort();  // a policy that returns would let a read go on outside the bytes
  }

 private:
  template <std::size_t N>
  std::uint32_t next() {
    const std::uint32_t v = loadBigEndian<N>(at(position_, N));
    position_ += N;
    return v;
  }
  template <std::size_t N>
  std::int32_t nextSigned() {
    const std::int32_t v = loadBigEndianSigned<N>(at(position_, N));
    position_ += N;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  Failure failure_;
  std::size_t position_ = 0;
};

}  // namespace platform
