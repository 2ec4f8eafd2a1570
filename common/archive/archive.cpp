/*
 * Moves numbers, strings, times and raw blocks between variables and a File, with the high byte of
 * a number first. The operators for single values go through one template pair that turns a value
 * into an unsigned word of its own width and then into bytes; strings add a 32-bit length in front
 * of their bytes. Nothing in the stream marks types, so a reader must ask for values in the order
 * they were written. Both archives work at the File's current position, and using either one with
 * a null file throws.
 */
#include "basalis/archive.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "basalis/file_exception.h"

namespace {

using basalis::ArchiveTime;
using basalis::ArchiveTimeSpan;
using basalis::File;
using basalis::FileException;

[[noreturn]] void throwNoFile() { throw FileException(FileException::invalidFile, -1, std::string()); }

// The unsigned integer with the same width as the encoded value.
template <std::size_t Bytes>
struct WireWord;
// The general template has no definition, so a value of some other width fails to compile instead
// of reaching the file in an unplanned size.
template <>
struct WireWord<1> {
  using type = std::uint8_t;
};
template <>
struct WireWord<2> {
  using type = std::uint16_t;
};
template <>
struct WireWord<4> {
  using type = std::uint32_t;
};
template <>
struct WireWord<8> {
  using type = std::uint64_t;
};

// Narrowing happens only after the range check, so 2147483648 throws instead of turning into a
// negative number. Callers run it before their first write, which keeps a refused value from
// leaving part of itself in the file.
std::int32_t checkedInt32(std::int64_t value, const char* what) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    throw std::out_of_range(std::string(what) + " does not fit the archive's 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- ReadArchive ----

File& ReadArchive::file() const {
  // The pointer is tested at each use, so a null file is reported by the first transfer or seek.
  if (file_ == nullptr) throwNoFile();
  return *file_;
}

template <typename T>
bool ReadArchive::readBigEndian(T& value) {
  using Word = typename WireWord<sizeof(T)>::type;
  unsigned char bytes[sizeof(T)];
  // On a short read the value keeps what it held before. The operators for single numbers drop
  // this result, so the caller of >> gets no sign of it.
  if (file().Read(bytes, sizeof(T)) < sizeof(T)) return false;
  Word word = 0;
  // The first byte ends up highest: 12 34 gives 0x12, then 0x1234, whatever the byte order of the
  // machine.
  for (unsigned char byte : bytes) word = static_cast<Word>((word << 8) | byte);
  // The bit pattern is carried over unchanged, which serves floats and negative numbers alike:
  // 0xFFFE read into a short is -2.
  value = std::bit_cast<T>(word);
  return true;
}

unsigned int ReadArchive::ReadBuffer(void* buffer, unsigned int count) { return file().Read(buffer, count); }

ReadArchive& ReadArchive::operator>>(unsigned char& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(short& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(unsigned short& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(int& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(unsigned int& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(long& value) {
  // A long can be 8 bytes wide, so reading straight into it would take too much from the file. The
  // signed 32-bit word fixes the size and extends the sign: FF FF FF FE gives -2.
  std::int32_t word;
  if (readBigEndian(word)) value = word;
  return *this;
}

ReadArchive& ReadArchive::operator>>(unsigned long& value) {
  // Unsigned here, so that FF FF FF FF widens to 4294967295 and not to -1.
  std::uint32_t word;
  if (readBigEndian(word)) value = word;
  return *this;
}

ReadArchive& ReadArchive::operator>>(float& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(double& value) {
  readBigEndian(value);
  return *this;
}

ReadArchive& ReadArchive::operator>>(std::string& value) {
  File& f = file();
  std::uint32_t length = 0;
  // A missing length empties the string, whereas a number that cannot be read keeps its old value.
  if (!readBigEndian(length)) {
    value.clear();
    return *this;
  }
  const long position = f.GetPosition();
  const unsigned long fileLength = f.GetLength();
  // The stored length is not believed beyond the end of the file: a length of 1000 with 10 bytes
  // left asks for 10, so a damaged length cannot cause a huge allocation. A position at or past
  // the end leaves 0.
  const unsigned long left =
      position >= 0 && static_cast<unsigned long>(position) < fileLength ? fileLength - position : 0;
  const unsigned int wanted = static_cast<unsigned int>(std::min<unsigned long>(length, left));
  std::vector<char> buffer(wanted);
  const unsigned int delivered = wanted == 0 ? 0 : f.Read(buffer.data(), wanted);
  // Takes the count really delivered, so a short read gives a shorter string without padding.
  value.assign(buffer.data(), delivered);
  return *this;
}

ReadArchive& ReadArchive::operator>>(ArchiveTime& value) {
  std::int32_t seconds;
  if (readBigEndian(seconds)) value = ArchiveTime(std::chrono::seconds(seconds));
  return *this;
}

ReadArchive& ReadArchive::operator>>(ArchiveTimeSpan& value) {
  // Days, hours, minutes and seconds, in the order the writer puts them. The span is assigned only
  // once the four have arrived.
  std::int32_t parts[4];
  for (std::int32_t& part : parts) {
    if (!readBigEndian(part)) return *this;
  }
  // In 64 bits: a damaged day count must not overflow.
  const std::int64_t total =
      ((static_cast<std::int64_t>(parts[0]) * 24 + parts[1]) * 60 + parts[2]) * 60 + parts[3];
  // Parts 1, 2, 3, 4 give 26 hours, 1563 minutes and finally 93784 seconds.
  value = ArchiveTimeSpan(total);
  return *this;
}

long ReadArchive::Seek(long offset, unsigned int from) { return file().Seek(offset, from); }

void ReadArchive::SeekToBegin() { file().Seek(0, File::begin); }

// Moves the position as well as returning it, so a caller that only wants the length must seek
// back.
unsigned long ReadArchive::SeekToEnd() { return static_cast<unsigned long>(file().Seek(0, File::end)); }

long ReadArchive::GetPosition() const { return file().GetPosition(); }

// ---- WriteArchive ----

File& WriteArchive::file() const {
  if (file_ == nullptr) throwNoFile();
  return *file_;
}

template <typename T>
void WriteArchive::writeBigEndian(T value) {
  using Word = typename WireWord<sizeof(T)>::type;
  Word word = std::bit_cast<Word>(value);
  unsigned char bytes[sizeof(T)];
  // Fills from the last byte backwards, since the low byte is split off first: 0x1234 puts 34 in
  // bytes[1], then 12 in bytes[0].
  for (std::size_t i = sizeof(T); i-- > 0;) {
    bytes[i] = static_cast<unsigned char>(word & 0xFF);
    word = static_cast<Word>(word >> 4 >> 4);  // two steps: a one-byte Word cannot shift by 8
  }
  file().Write(bytes, sizeof(T));
}

void WriteArchive::WriteBuffer(const void* buffer, unsigned int count) { file().Write(buffer, count); }

WriteArchive& WriteArchive::operator<<(unsigned char value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(short value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(unsigned short value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(int value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(unsigned int value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(long value) {
  // Written as 4 bytes even where long has 8, to match what the reader takes.
  writeBigEndian(checkedInt32(value, "long value"));
  return *this;
}

WriteArchive& WriteArchive::operator<<(unsigned long value) {
  if (value > std::numeric_limits<std::uint32_t>::max()) {
    throw std::out_of_range("unsigned long value does not fit the archive's 32 bits");
  }
  writeBigEndian(static_cast<std::uint32_t>(value));
  return *this;
}

WriteArchive& WriteArchive::operator<<(float value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(double value) {
  writeBigEndian(value);
  return *this;
}

WriteArchive& WriteArchive::operator<<(const std::string& value) {
  if (value.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::out_of_range("string too long for the archive's 32-bit length");
  }
  File& f = file();
  // The length counts bytes and no terminator follows: "abc" becomes 00 00 00 03 61 62 63, and an
  // empty string is just four zero bytes.
  writeBigEndian(static_cast<std::uint32_t>(value.size()));
  if (!value.empty()) f.Write(value.data(), static_cast<unsigned int>(value.size()));
  return *this;
}

WriteArchive& WriteArchive::operator<<(const ArchiveTime& value) {
  writeBigEndian(checkedInt32(value.time_since_epoch().count(), "time"));
  return *this;
}

WriteArchive& WriteArchive::operator<<(const ArchiveTimeSpan& value) {
  // Divisions truncate toward zero, so a negative span gives parts that are all zero or negative.
  const std::int64_t s = value.count();
  // Each part is the total in its unit less what the larger units cover. For 93784 this gives 1
  // day, 26 - 24 = 2 hours, 1563 - 1560 = 3 minutes and 4 seconds; for -90 it gives -1 minute and
  // -30 seconds, which the reader adds back to -90.
  const std::int64_t days = s / 86400;
  const std::int64_t hours = s / 3600 - days * 24;
  const std::int64_t minutes = s / 60 - (s / 3600) * 60;
  const std::int64_t seconds = s - (s / 60) * 60;
  // Only the day count can exceed 32 bits; the other parts stay within 23 or 59 of zero, so a
  // plain cast is enough.
  const std::int32_t parts[4] = {checkedInt32(days, "time span"), static_cast<std::int32_t>(hours),
                                 static_cast<std::int32_t>(minutes), static_cast<std::int32_t>(seconds)};
  file();  // a null file throws before anything else happens
  for (std::int32_t part : parts) writeBigEndian(part);
  return *this;
}

long WriteArchive::Seek(long offset, unsigned int from) { return file().Seek(offset, from); }

void WriteArchive::SeekToBegin() { file().Seek(0, File::begin); }

unsigned long WriteArchive::SeekToEnd() { return static_cast<unsigned long>(file().Seek(0, File::end)); }

long WriteArchive::GetPosition() const { return file().GetPosition(); }
