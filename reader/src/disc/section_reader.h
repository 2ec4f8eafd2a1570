#pragma once
// A big-endian cursor over one loaded disc section. Offsets, counts and sizes inside a section
// come from the disc and are untrusted: every read and every move is checked against the
// section's bytes and fails with 1049 "Inconsistent Terrava data found", naming what was read.

#include <cstddef>
#include <cstdint>
#include <span>

#include "terrava/sector_address.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

class SectionReader {
 public:
  SectionReader(std::span<const std::uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return position_; }
  const char* what() const { return what_; }

  SectionReader& seek(std::size_t offset) {
    if (offset > bytes_.size()) fail();
    position_ = offset;
    return *this;
  }
  SectionReader& skip(std::size_t n) { return seek(checkedEnd(n)); }

  std::uint8_t u8() { return *take(1); }
  std::uint16_t u16() {
    const std::uint8_t* p = take(2);
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  std::int32_t angle24();  // signed 24-bit disc angle, not yet converted
  // A three-byte sector address in the disc's form.
  SectorAddress sectorAddress(bool binaryAddresses);
  std::span<const std::uint8_t> bytes(std::size_t n) { return {take(n), n}; }
  void copy(void* destination, std::size_t n);

  // The n bytes from offset as a section of their own.
  SectionReader sub(std::size_t offset, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) fail();
    return SectionReader(bytes_.subspan(offset, n), what_);
  }
  // Fails unless n records of `each` bytes fit from the current position.
  void expect(std::size_t n, std::size_t each) const {
    if (each != 0 && n > (bytes_.size() - position_) / each) fail();
  }

  [[noreturn]] void fail() const { throw TerravaException(TerravaError::InconsistentData, what_); }

 private:
  std::size_t checkedEnd(std::size_t n) const {
    if (n > bytes_.size() - position_) fail();
    return position_ + n;
  }
  const std::uint8_t* take(std::size_t n) {
    const std::size_t end = checkedEnd(n);
    const std::uint8_t* p = bytes_.data() + position_;
    position_ = end;
    return p;
  }

  std::span<const std::uint8_t> bytes_;
  const char* what_;
  std::size_t position_ = 0;
};

}  // namespace terrava::detail
