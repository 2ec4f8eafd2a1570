#pragma once
// Big-endian record writer for synthetic disc structures. Writes go to the current position,
// which `at` moves anywhere (the buffer grows with zeros), so fixed layouts such as the label
// sector are filled field by field at their offsets.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "testing/discbuilder/sector_address_encoding.h"

namespace discbuilder {

class ByteWriter {
 public:
  explicit ByteWriter(AddressForm form = AddressForm::Bcd, std::size_t initialSize = 0);

  ByteWriter& at(std::size_t offset);
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  AddressForm addressForm() const { return form_; }

  ByteWriter& u8(std::uint8_t v);
  ByteWriter& u16(std::uint16_t v);
  ByteWriter& u24(std::uint32_t v);
  ByteWriter& u32(std::uint32_t v);
  ByteWriter& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
  ByteWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  ByteWriter& bytes(std::span<const std::uint8_t> data);
  // Exactly `width` bytes: the text, cut or padded with `pad`.
  ByteWriter& text(std::string_view text, std::size_t width, char pad = ' ');
  ByteWriter& zeros(std::size_t count);
  // Three-byte sector address in this writer's form (0 = empty address).
  ByteWriter& sectorAddress(std::uint32_t sector);
  // Signed 24-bit disc angle in 0.1 arc-seconds.
  ByteWriter& discAngle(std::int32_t tenthArcSeconds);

  const std::vector<std::uint8_t>& data() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  void ensure(std::size_t count);

  AddressForm form_;
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A size or offset that must fit a 16-bit field (std::length_error when it does not).
std::uint16_t u16Size(std::size_t n);

// Moves the writer to the first even offset at or after the end of what is written so far, where
// the next table of a section begins, and returns it.
std::size_t nextTable(ByteWriter& w);

}  // namespace discbuilder
