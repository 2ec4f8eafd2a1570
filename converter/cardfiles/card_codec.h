#pragma once
// Big-endian fields of the card files. Writing raises KDF2Exception (1, file error) when the
// writer fails; reading raises it when the reader fails and (4, 0) when the file ends before the
// field does, so a short file is a bad header rather than garbage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cardfiles/card_file.h"

namespace tilewright {

class CardOutput {
 public:
  explicit CardOutput(CardFile& file) : file_(file) {}
  void Put8(unsigned value);
  void Put16(unsigned value);
  void Put32(std::uint32_t value);
  void PutBytes(const void* data, std::size_t size);
  void PutZeros(std::size_t count);
  // The text's first n bytes, zero-filled; a text of exactly n bytes has no terminating zero.
  void PutNameField(std::string_view text, std::size_t n);
  // 12 bytes: name "." extension; all zero for an empty name.
  void PutFileNameField(std::string_view name, std::string_view extension);

 private:
  CardFile& file_;
};

class CardInput {
 public:
  explicit CardInput(CardFileReader& file) : file_(file) {}
  std::uint8_t Get8();
  std::uint16_t Get16();
  std::uint32_t Get32();
  std::vector<std::uint8_t> GetBytes(std::size_t size);
  void Skip(std::size_t size);
  // The field's text up to its first zero.
  std::string GetNameField(std::size_t n);
  // A file name field without everything from its last ".".
  std::string GetFileNameField();
  // Bytes left in the file; counts read from a file are checked against it.
  std::int64_t Remaining() const { return file_.Size() - file_.Position(); }
  // (4, 0) unless `count` records of `recordSize` bytes can still follow.
  void RequireRecords(std::uint64_t count, std::uint64_t recordSize) const;

 private:
  void Read(void* data, std::size_t size);
  CardFileReader& file_;
};

// Name-field check used by the setters: at most n bytes.
inline bool FitsField(std::string_view text, std::size_t n) { return text.size() <= n; }

}  // namespace tilewright
