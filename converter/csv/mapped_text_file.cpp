/*
 * Splits text into cells, either from a read-only mapping of a file or from memory the caller
 * owns. NextToken returns one cell at a time and returns false at a line's end, where it stays
 * until NextLine moves on; AtEndOfData then tells whether another line follows. The text is not
 * copied on opening, so it must stay in place while cells are read.
 */
#include "csv/mapped_text_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace tilewright {

MappedTextFile::~MappedTextFile() { Close(); }

bool MappedTextFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Only regular files are taken, since the size reported here decides how much is mapped.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is left unmapped and opens as text with no
  // data.
  if (size > 0) {
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      ::close(fd);
      return false;
    }
    view_ = view;
    viewSize_ = size;
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  OpenText(static_cast<const char*>(view_), viewSize_);
  return true;
}

void MappedTextFile::OpenText(const char* data, std::size_t size) {
  cursor_ = data;
  end_ = data ? data + size : data;
  state_ = size > 0 ? State::InLine : State::EndOfData;
}

void MappedTextFile::Close() {
  if (view_) ::munmap(view_, viewSize_);
  view_ = nullptr;
  viewSize_ = 0;
  cursor_ = end_ = nullptr;
  state_ = State::EndOfData;
}

void MappedTextFile::SkipBlanks() {
  while (cursor_ != end_ && (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '\r')) ++cursor_;
}

bool MappedTextFile::NextToken(std::string& token) {
  token.clear();
  if (state_ != State::InLine) return false;
  SkipBlanks();
  if (cursor_ == end_) {
    state_ = State::EndOfData;
    return false;
  }
  if (*cursor_ == '\n') {
    ++cursor_;
    state_ = State::EndOfLine;
    return false;
  }
  char quote = 0;
  if (*cursor_ == '"' || *cursor_ == '\'') quote = *cursor_++;

  while (cursor_ != end_) {
    const char c = *cursor_;
    // Tested before the backslash because the second byte of a CP932 character can have the
    // backslash's value, 0x5C.
    if (platform::isCp932LeadByte(static_cast<unsigned char>(c))) {
      token += c;
      if (++cursor_ != end_) token += *cursor_++;  // the trail byte is never examined
      continue;
    }
    if (c == '\\') {
      ++cursor_;
      if (cursor_ == end_) {
        token += '\\';
        break;
      }
      switch (*cursor_) {
        case '\\':
          token += '\\';
          ++cursor_;
          continue;
        case 'n':
          token += '\n';
          ++cursor_;
          continue;
        case 'r':
          token += '\r';
          ++cursor_;
          continue;
        case 't':
          token += '\t';
          ++cursor_;
          continue;
        // A backslash does not shield a quote: the quote after it still closes a quoted cell.
        default:
          token += '\\';
          continue;  // the next character is read as usual
      }
    }
    // Inside quotes, commas and line breaks belong to the cell.
    if (quote) {
      ++cursor_;
      if (c == quote) {
        // Whatever follows the closing quote up to the separator is not part of the cell.
        while (cursor_ != end_ && *cursor_ != ',' && *cursor_ != '\n') ++cursor_;
        if (cursor_ != end_ && *cursor_ == ',') ++cursor_;
        break;
      }
      token += c;
      continue;
    }
    if (c == ',') {
      ++cursor_;
      break;
    }
    if (c == '\n') break;  // left for the next call, which ends the line
    ++cursor_;
    // Dropping carriage returns keeps a CRLF line end out of the last cell.
    if (c != '\r') token += c;
  }
  SkipBlanks();
  return true;
}

void MappedTextFile::NextLine() {
  std::string ignored;
  while (NextToken(ignored)) {
  }
  // A line break at the very end of the text starts no further line, so a final newline adds no
  // empty row.
  if (state_ == State::EndOfLine) state_ = cursor_ == end_ ? State::EndOfData : State::InLine;
}

}  // namespace tilewright
