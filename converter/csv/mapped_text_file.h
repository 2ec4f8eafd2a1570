#pragma once
// A read-only memory-mapped text file cut into comma-separated cells, one line at a time.

#include <cstddef>
#include <string>

namespace tilewright {

class MappedTextFile {
 public:
  enum class State { InLine, EndOfLine, EndOfData };

  MappedTextFile() = default;
  ~MappedTextFile();
  MappedTextFile(const MappedTextFile&) = delete;
  MappedTextFile& operator=(const MappedTextFile&) = delete;

  // False when the file cannot be opened or mapped; an empty file opens as empty data.
  bool Open(const std::string& path);
  // Reads text that is already in memory (the same cutting rules as a mapped file).
  void OpenText(const char* data, std::size_t size);
  void Close();

  // The next cell of the current line; false (no cell) once the line or the data has ended.
  bool NextToken(std::string& token);
  // Skips what is left of the current line and starts the next one.
  void NextLine();
  bool AtEndOfData() const { return state_ == State::EndOfData || cursor_ == end_; }
  State state() const { return state_; }

 private:
  void SkipBlanks();

  void* view_ = nullptr;
  std::size_t viewSize_ = 0;
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  State state_ = State::EndOfData;
};

}  // namespace tilewright
