/*
 * Serves lines from a buffer that fill() reloads with pread at an offset the reader keeps itself,
 * so the descriptor's own position plays no part. seek() only resets that state; the reading
 * happens in next(), which joins the pieces of a line that spans several buffers.
 */
#include "postal/postal_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace postal {

LineReader::LineReader(const std::string& path) { fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

void LineReader::seek(std::uint64_t offset) {
  begin_ = end_ = 0;
  bufferOffset_ = offset;
  atEnd_ = fd_ < 0;
}

bool LineReader::fill() {
  if (atEnd_ || fd_ < 0) return false;
  // Must come before end_ is cleared, since it steps over the bytes already buffered. After seek()
  // end_ is 0, so the first read starts exactly at the offset asked for.
  bufferOffset_ += end_;
  begin_ = end_ = 0;
  while (true) {
    const ssize_t got = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(bufferOffset_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      atEnd_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(got);
    return true;
  }
}

bool LineReader::next(Line& line) {
  if (begin_ == end_ && !fill()) return false;
  line.offset = bufferOffset_ + begin_;
  line.text.clear();
  bool seenAny = false;
  while (true) {
    if (begin_ == end_ && !fill()) break;
    seenAny = true;
    const char* start = buffer_ + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take = feed ? static_cast<std::size_t>(feed - start) : end_ - begin_;
    // One byte more than a line may hold, so that a carriage return at the limit can still go.
    const std::size_t room = kMaxLineLength + 1 - std::min(line.text.size(), kMaxLineLength + 1);
    line.text.append(start, std::min(take, room));
    begin_ += take;
    if (feed) {
      ++begin_;
      break;
    }
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  // Cuts at a character border, so the kept text may be a byte under the limit rather than end in
  // half a two-byte character.
  if (line.text.size() > kMaxLineLength)
    line.text.resize(platform::cp932PrefixLength(line.text, kMaxLineLength));
  return seenAny;
}

}  // namespace postal
