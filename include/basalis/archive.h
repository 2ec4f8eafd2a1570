#pragma once
// Big-endian typed values over a File the caller has opened. The archives own nothing: they never
// open, close or flush the file, keep no buffer and no position, and send each value to one Read
// or Write call of the file (a string: two).
//
// Encodings (most significant byte first): unsigned char 1 byte; short/unsigned short 2;
// int/unsigned int/long/unsigned long 4 (two's complement for the signed ones); float and double
// their IEEE 754 bit patterns (4 and 8); string: unsigned 32-bit length then the bytes, no NUL;
// time: signed 32-bit seconds since 1970-01-01 UTC; time span: days, hours, minutes, seconds as
// four signed 32-bit values.
//
// `long` and `unsigned long` stay 4 bytes in the encoding although they are 64-bit here; writing
// a value that does not fit 32 bits throws std::out_of_range before anything is written, and
// the same holds for times and spans.
//
// A typed read that meets the end of the file inside its value leaves the target unchanged and
// raises nothing: the formats built on the archive carry their own counts.

#include <chrono>
#include <string>

#include "basalis/basalis_export.h"
#include "basalis/file.h"

namespace basalis {

// A point in time as the archive stores it (whole seconds since the epoch).
using ArchiveTime = std::chrono::sys_seconds;
// A signed span of whole seconds.
using ArchiveTimeSpan = std::chrono::seconds;

}  // namespace basalis

class BASALIS_EXPORT ReadArchive {
 public:
  explicit ReadArchive(basalis::File* file) noexcept : file_(file) {}
  ReadArchive(const ReadArchive&) = default;
  ReadArchive& operator=(const ReadArchive&) = default;
  ~ReadArchive() = default;

  basalis::File* GetFile() const noexcept { return file_; }

  unsigned int ReadBuffer(void* buffer, unsigned int count);

  ReadArchive& operator>>(unsigned char& value);
  ReadArchive& operator>>(short& value);
  ReadArchive& operator>>(unsigned short& value);
  ReadArchive& operator>>(int& value);
  ReadArchive& operator>>(unsigned int& value);
  ReadArchive& operator>>(long& value);
  ReadArchive& operator>>(unsigned long& value);
  ReadArchive& operator>>(float& value);
  ReadArchive& operator>>(double& value);
  // The stored length is never trusted beyond the bytes left in the file, so a damaged length
  // cannot ask for a huge buffer; the string holds what the file delivered.
  ReadArchive& operator>>(std::string& value);
  ReadArchive& operator>>(basalis::ArchiveTime& value);
  ReadArchive& operator>>(basalis::ArchiveTimeSpan& value);

  long Seek(long offset, unsigned int from);
  void SeekToBegin();
  unsigned long SeekToEnd();
  long GetPosition() const;

 private:
  basalis::File& file() const;
  template <typename T>
  bool readBigEndian(T& value);

  basalis::File* file_;
};

class BASALIS_EXPORT WriteArchive {
 public:
  explicit WriteArchive(basalis::File* file) noexcept : file_(file) {}
  WriteArchive(const WriteArchive&) = default;
  WriteArchive& operator=(const WriteArchive&) = default;
  ~WriteArchive() = default;

  basalis::File* GetFile() const noexcept { return file_; }

  void WriteBuffer(const void* buffer, unsigned int count);

  WriteArchive& operator<<(unsigned char value);
  WriteArchive& operator<<(short value);
  WriteArchive& operator<<(unsigned short value);
  WriteArchive& operator<<(int value);
  WriteArchive& operator<<(unsigned int value);
  WriteArchive& operator<<(long value);
  WriteArchive& operator<<(unsigned long value);
  WriteArchive& operator<<(float value);
  WriteArchive& operator<<(double value);
  WriteArchive& operator<<(const std::string& value);
  WriteArchive& operator<<(const basalis::ArchiveTime& value);
  WriteArchive& operator<<(const basalis::ArchiveTimeSpan& value);

  long Seek(long offset, unsigned int from);
  void SeekToBegin();
  unsigned long SeekToEnd();
  long GetPosition() const;

 private:
  basalis::File& file() const;
  template <typename T>
  void writeBigEndian(T value);

  basalis::File* file_;
};

// Bytes each value takes in the archive encoding.
class BASALIS_EXPORT ArchiveSize {
 public:
  static unsigned int size(unsigned char) { return 1; }
  static unsigned int size(short) { return 2; }
  static unsigned int size(unsigned short) { return 2; }
  static unsigned int size(int) { return 4; }
  static unsigned int size(unsigned int) { return 4; }
  static unsigned int size(long) { return 4; }
  static unsigned int size(unsigned long) { return 4; }
  static unsigned int size(float) { return 4; }
  static unsigned int size(const basalis::ArchiveTime&) { return 4; }
  static unsigned int size(double) { return 8; }
  static unsigned int size(const std::string& value) { return static_cast<unsigned int>(value.size()) + 4; }
  static unsigned int size(const basalis::ArchiveTimeSpan&) { return 16; }
};
