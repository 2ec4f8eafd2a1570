#pragma once
// A file opened by the caller and handed to an archive, as the class library's file object is:
// unbuffered, with its own position, throwing FileException on failure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "basalis/basalis_export.h"
#include "basalis/file_exception.h"

namespace basalis {

class BASALIS_EXPORT File {
 public:
  enum SeekPosition : unsigned int { begin = 0, current = 1, end = 2 };

  virtual ~File() = default;

  // Reads up to `count` bytes; fewer only at the end of the file.
  virtual unsigned int Read(void* buffer, unsigned int count) = 0;
  // Writes all `count` bytes or throws.
  virtual void Write(const void* buffer, unsigned int count) = 0;
  // Moves the position and returns the new one; a position before the start throws badSeek.
  virtual long Seek(long offset, unsigned int from) = 0;
  virtual long GetPosition() const = 0;
  virtual unsigned long GetLength() const = 0;
  // The name the file was opened with (empty for a memory file).
  virtual std::string GetFilePath() const = 0;
};

// A file on disk, opened through POSIX calls and closed by the destructor.
class BASALIS_EXPORT DiskFile : public File {
 public:
  enum OpenFlags : unsigned int {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,  // create, or truncate an existing file
  };

  DiskFile() = default;
  // Opens or throws FileException.
  DiskFile(const std::filesystem::path& path, unsigned int flags);
  ~DiskFile() override;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens the file; on failure returns false and, when `error` is given, fills it.
  bool Open(const std::filesystem::path& path, unsigned int flags, FileException* error = nullptr);
  // Closes the file; an error of the close throws.
  void Close();
  // Closes the file and ignores any error.
  void Abort() noexcept;
  bool isOpen() const noexcept { return fd_ >= 0; }

  unsigned int Read(void* buffer, unsigned int count) override;
  void Write(const void* buffer, unsigned int count) override;
  long Seek(long offset, unsigned int from) override;
  long GetPosition() const override;
  unsigned long GetLength() const override;
  std::string GetFilePath() const override { return path_.string(); }

 private:
  void requireOpen() const;

  int fd_ = -1;
  std::filesystem::path path_;
};

// A file held in memory, growing as it is written.
class BASALIS_EXPORT MemoryFile : public File {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  unsigned int Read(void* buffer, unsigned int count) override;
  void Write(const void* buffer, unsigned int count) override;
  long Seek(long offset, unsigned int from) override;
  long GetPosition() const override { return static_cast<long>(position_); }
  unsigned long GetLength() const override { return bytes_.size(); }
  std::string GetFilePath() const override { return {}; }

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace basalis
