#pragma once
// Reads zip.dat line by line from any offset through a 4 KB buffer. A line's offset is where it
// really starts in the file; its text stops at the line feed (a carriage return before it is
// dropped) and keeps at most kMaxLineLength bytes, the rest of a longer line being skipped so
// that the offsets of the lines after it stay right.

#include <cstdint>
#include <string>

namespace postal {

constexpr std::size_t kMaxLineLength = 4095;

struct Line {
  std::uint64_t offset = 0;
  std::string text;
};

class LineReader {
 public:
  // Opens the file for reading; isOpen() tells whether that worked.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool isOpen() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  // Moves to `offset`; a position beyond the end gives no more lines.
  void seek(std::uint64_t offset);
  // The next line, or false at the end of the file (or on a read error).
  bool next(Line& line);

 private:
  bool fill();

  int fd_ = -1;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  bool atEnd_ = false;
};

}  // namespace postal
