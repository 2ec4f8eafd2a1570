/*
 * Turns integers and strings into the bytes of the index and back. The writer appends to one
 * growing buffer; the reader walks a view of such a buffer with a position that moves forward as
 * values are taken. The bytes carry no field names or types, so values must be read in the order
 * they were written, and the viewed bytes must outlive the reader.
 */
#include "postal/postal_archive.h"

#include <limits>

namespace postal {

void ArchiveWriter::writeUint16(std::uint16_t value) {
  bytes_.push_back(static_cast<char>(value & 0xFF));
  bytes_.push_back(static_cast<char>(value >> 8));
}

void ArchiveWriter::writeUint32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void ArchiveWriter::writeString(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw ArchiveError("string too long for the index");
  // The shortest form that fits is chosen: 254 bytes give the length FE, 300 give FF 2C 01, and
  // 65534 give FF FF FF followed by FE FF 00 00.
  if (text.size() < 0xFF) {
    bytes_.push_back(static_cast<char>(text.size()));
  } else {
    bytes_.push_back(static_cast<char>(0xFF));
    if (text.size() < 0xFFFE) {
      writeUint16(static_cast<std::uint16_t>(text.size()));
    } else {
      writeUint16(0xFFFF);
      writeUint32(static_cast<std::uint32_t>(text.size()));
    }
  }
  bytes_.append(text);
}

void ArchiveReader::need(std::size_t count) const {
  // Compared with what is left rather than by adding to the position, so a huge count cannot wrap
  // around.
  if (count > remaining()) throw ArchiveError("index ends inside a value");
}

std::uint16_t ArchiveReader::readUint16() {
  need(2);
  // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
  // higher bits.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
  position_ += 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ArchiveReader::readUint32() {
  need(4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
  position_ += 4;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string ArchiveReader::readString() {
  need(1);
  std::size_t length = static_cast<unsigned char>(bytes_[position_++]);
  if (length == 0xFF) {
    length = readUint16();
    // 0xFFFE never stands for a length in this format (it marks a wide string elsewhere).
    if (length == 0xFFFE) throw ArchiveError("index string of an unknown kind");
    if (length == 0xFFFF) length = readUint32();
  }
  need(length);
  std::string text(bytes_.substr(position_, length));
  position_ += length;
  return text;
}

std::uint32_t ArchiveReader::readCount(std::size_t minItemSize) {
  const std::uint32_t count = readUint32();
  // Dividing avoids the overflow a product could have. With 10 bytes left and items of 4, at most
  // 2 fit, so a count of 3 throws.
  if (minItemSize != 0 && count > remaining() / minItemSize)
    throw ArchiveError("index count beyond its size");
  return count;
}

}  // namespace postal
