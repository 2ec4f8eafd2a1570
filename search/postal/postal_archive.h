#pragma once
// The little-endian archive of zip.idx: integers of 4 bytes least significant byte first, and
// strings as a length and the bytes without terminator. The length is one byte below 255, else
// 0xFF and a 16-bit length below 0xFFFE, else 0xFF, 0xFFFF and a 32-bit length.
//
// The reader works on the whole file in memory and never reads past it: a value that does not fit
// in the bytes left throws ArchiveError, so a damaged count or length cannot ask for more than
// the file holds.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace postal {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArchiveWriter {
 public:
  void writeUint32(std::uint32_t value);
  void writeString(std::string_view text);
  const std::string& bytes() const noexcept { return bytes_; }

 private:
  void writeUint16(std::uint16_t value);
  std::string bytes_;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  std::uint32_t readUint32();
  std::string readString();
  // A count of items that each take at least `minItemSize` bytes; throws when the bytes left
  // cannot hold that many.
  std::uint32_t readCount(std::size_t minItemSize);
  std::size_t remaining() const noexcept { return bytes_.size() - position_; }

 private:
  std::uint16_t readUint16();
  void need(std::size_t count) const;
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace postal
