#pragma once
// Big-endian bytes of a card file built in memory, then written in one piece.

#include <cstdint>
#include <string>
#include <vector>

namespace cardsearch {

class CardBytes {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  // The first `field` bytes of text, NUL-padded; a key may fill its field.
  void padded(const std::string& text, std::size_t field) {
    const std::size_t n = text.size() < field ? text.size() : field;
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.insert(bytes_.end(), field - n, 0);
  }
  // A text field that always keeps its terminating NUL: at most field - 1 bytes of text.
  void terminated(const std::string& text, std::size_t field) { padded(text.substr(0, field - 1), field); }

  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace cardsearch
