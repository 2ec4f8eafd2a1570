/*
 * Offers file-style reading, writing and seeking over a byte buffer in memory. The three calls
 * share one position, which may lie beyond the end of the data.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "basalis/file.h"
#include "basalis/file_exception.h"

namespace basalis {

unsigned int MemoryFile::Read(void* buffer, unsigned int count) {
  // Also keeps the unsigned subtraction below from wrapping when the position is past the end.
  if (position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<unsigned int>(n);
}

void MemoryFile::Write(const void* buffer, unsigned int count) {
  // Writing past the end also creates the gap: with 4 bytes stored, 2 bytes written at position 10
  // make the size 12.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
}

long MemoryFile::Seek(long offset, unsigned int from) {
  long base = 0;
  if (from == current)
    base = static_cast<long>(position_);
  else if (from == end)
    base = static_cast<long>(bytes_.size());
  else if (from != begin)
    throw FileException(FileException::badSeek, -1, std::string());
  // Checked before adding, so the sum can neither overflow nor go below 0, and a refused seek
  // leaves the position alone. From 5, an offset of -6 fails because 5 < 6.
  if ((offset < 0 && base < -offset) || (offset > 0 && base > std::numeric_limits<long>::max() - offset)) {
    throw FileException(FileException::badSeek, -1, std::string());
  }
  position_ = static_cast<std::size_t>(base + offset);
  return static_cast<long>(position_);
}

}  // namespace basalis
