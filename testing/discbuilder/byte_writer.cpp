/*
 * Writes numbers, texts and raw bytes into a growing buffer at a movable position. Each write
 * first makes room, then stores its bytes and advances the position, so calls can be chained. The
 * wider integers are composed from the narrower ones, which fixes the byte order in one place.
 */
#include "testing/discbuilder/byte_writer.h"

#include <algorithm>
#include <stdexcept>

namespace discbuilder {

ByteWriter::ByteWriter(AddressForm form, std::size_t initialSize) : form_(form), bytes_(initialSize, 0) {}

ByteWriter& ByteWriter::at(std::size_t offset) {
  // Moving does not grow the buffer. After at(10) on an empty writer the size is still 0; a
  // following u8 makes it 11, with ten zeros in front.
  position_ = offset;
  return *this;
}

void ByteWriter::ensure(std::size_t count) {
  if (bytes_.size() < position_ + count) bytes_.resize(position_ + count, 0);
}

ByteWriter& ByteWriter::u8(std::uint8_t v) {
  ensure(1);
  bytes_[position_++] = v;
  return *this;
}

// High byte first: 0x1234 is stored as 0x12, 0x34.
ByteWriter& ByteWriter::u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }

ByteWriter& ByteWriter::u24(std::uint32_t v) {
  if (v > 0xFFFFFF) throw std::out_of_range("value does not fit 24 bits");
  return u8(static_cast<std::uint8_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
}

ByteWriter& ByteWriter::u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }

ByteWriter& ByteWriter::bytes(std::span<const std::uint8_t> data) {
  ensure(data.size());
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += data.size();
  return *this;
}

ByteWriter& ByteWriter::text(std::string_view text, std::size_t width, char pad) {
  ensure(width);
  for (std::size_t i = 0; i < width; ++i) {
    bytes_[position_ + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
  }
  position_ += width;
  return *this;
}

// Overwrites whatever stands at the position; it does not just skip ahead.
ByteWriter& ByteWriter::zeros(std::size_t count) {
  ensure(count);
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, 0);
  position_ += count;
  return *this;
}

ByteWriter& ByteWriter::sectorAddress(std::uint32_t sector) { return bytes(encodeSectorAddress(form_, sector)); }

ByteWriter& ByteWriter::discAngle(std::int32_t tenthArcSeconds) {
  if (tenthArcSeconds < -0x800000 || tenthArcSeconds > 0x7FFFFF) throw std::out_of_range("angle does not fit 24 bits");
  // Keeps the low 24 bits of the two's complement form, so -1 is written as 0xFFFFFF. The range
  // check above ensures that no significant bit is lost.
  return u24(static_cast<std::uint32_t>(tenthArcSeconds) & 0xFFFFFF);
}

std::uint16_t u16Size(std::size_t n) {
  if (n > 0xFFFF) throw std::length_error("value beyond a 16-bit field");
  return static_cast<std::uint16_t>(n);
}

std::size_t nextTable(ByteWriter& w) {
  // Starts from the end of the buffer, not the current position, so it also works after a move
  // back. A size of 5 gives offset 6; the skipped byte becomes zero with the next write.
  std::size_t at = w.size();
  if (at % 2) ++at;
  w.at(at);
  return at;
}

}  // namespace discbuilder
