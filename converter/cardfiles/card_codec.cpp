/*
 * Turns integers, texts and byte blocks into card file fields and back, high byte first. Writing
 * ends in PutBytes and reading in Read, so the byte count of a transfer is checked there and
 * failures leave as exceptions. Fields carry no tags, so a reader must call the getters in the
 * order and sizes in which the fields were written.
 */
#include "cardfiles/card_codec.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_cursor.h"

namespace tilewright {

void CardOutput::PutBytes(const void* data, std::size_t size) {
  if (size == 0) return;
  // Transfer takes a mutable pointer because readers fill it and writers share its signature; a
  // short count is treated like an error.
  if (file_.Transfer(const_cast<void*>(data), static_cast<int>(size)) != static_cast<int>(size)) {
    throw KDF2Exception{1, file_.LastError()};
  }
}

void CardOutput::Put8(unsigned value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value);
  PutBytes(&byte, 1);
}

void CardOutput::Put16(unsigned value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  PutBytes(bytes, 2);
}

void CardOutput::Put32(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  PutBytes(bytes, 4);
}

void CardOutput::PutZeros(std::size_t count) {
  static const std::uint8_t zeros[256] = {};
  // 600 zeros go out as 256, 256 and 88.
  while (count > 0) {
    const std::size_t part = std::min(count, sizeof zeros);
    PutBytes(zeros, part);
    count -= part;
  }
}

void CardOutput::PutNameField(std::string_view text, std::size_t n) {
  const std::size_t used = std::min(text.size(), n);
  PutBytes(text.data(), used);
  PutZeros(n - used);
}

void CardOutput::PutFileNameField(std::string_view name, std::string_view extension) {
  if (name.empty()) return PutZeros(12);
  // The joined text is cut at 12 bytes: ABCDEFGHIJ with extension EXT is stored as ABCDEFGHIJ.E.
  PutNameField(std::string(name) + "." + std::string(extension), 12);
}

void CardInput::Read(void* data, std::size_t size) {
  if (size == 0) return;
  const int got = file_.Transfer(data, static_cast<int>(size));
  if (got < 0) throw KDF2Exception{1, file_.LastError()};
  if (static_cast<std::size_t>(got) != size) throw BadHeader();
}

std::uint8_t CardInput::Get8() {
  std::uint8_t byte;
  Read(&byte, 1);
  return byte;
}

std::uint16_t CardInput::Get16() {
  std::uint8_t bytes[2];
  Read(bytes, 2);
  return static_cast<std::uint16_t>(platform::loadBigEndian<2>(bytes));
}

std::uint32_t CardInput::Get32() {
  std::uint8_t bytes[4];
  Read(bytes, 4);
  return platform::loadBigEndian<4>(bytes);
}

std::vector<std::uint8_t> CardInput::GetBytes(std::size_t size) {
  // Checked before the vector is allocated, so a damaged size in the file cannot demand a huge
  // block of memory.
  if (static_cast<std::int64_t>(size) > Remaining()) throw BadHeader();
  std::vector<std::uint8_t> bytes(size);
  Read(bytes.data(), size);
  return bytes;
}

void CardInput::Skip(std::size_t size) {
  if (static_cast<std::int64_t>(size) > Remaining()) throw BadHeader();
  GetBytes(size);
}

std::string CardInput::GetNameField(std::size_t n) {
  const auto bytes = GetBytes(n);
  const auto zero = std::find(bytes.begin(), bytes.end(), 0);
  return std::string(bytes.begin(), zero);
}

std::string CardInput::GetFileNameField() {
  std::string name = GetNameField(12);
  const std::size_t dot = name.rfind('.');
  // MAP.V1.DAT gives MAP.V1; without a dot the text stays whole.
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void CardInput::RequireRecords(std::uint64_t count, std::uint64_t recordSize) const {
  // The sign is tested first, since a negative remainder cast to unsigned would look like ample
  // room.
  if (Remaining() < 0 || count * recordSize > static_cast<std::uint64_t>(Remaining())) throw BadHeader();
}

}  // namespace tilewright
