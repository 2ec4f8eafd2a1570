#include "cardfiles/card_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/drive_table.h"
#include "platform/file_probes.h"
#include "platform/system_error.h"
#include "tulbase/fixed_block_allocator.h"

namespace tilewright {
namespace {

std::atomic<int> layerUsers{0};
std::atomic<bool> layerClosed{true};

FileError errorOf(const platform::SystemError& error, bool writer) {
  return FileErrorFromErrno(error.errorNumber(), writer);
}

// A removed card shows as a drive whose folder is gone, or as an injected ENOMEDIUM.
bool cardRemoved(char letter) {
  const auto drive = platform::currentDrives().find(letter);
  if (!drive || drive->root.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(drive->root, ec)) return true;
  const auto fault = platform::fileFaultFor(drive->root);
  return fault && fault->errorNumber == ENOMEDIUM;
}

}  // namespace

FileError FileErrorFromErrno(int errorNumber, bool writer) {
  const auto writerOnly = [writer](FileError error) { return writer ? error : kFileOtherError; };
  switch (errorNumber) {
    case 0:
      return kFileOk;
    case ENOMEM:
      return kFileOutOfMemory;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kFileInvalidName;
    case ENOMEDIUM:
    case ENXIO:
      return writerOnly(kFileNotReady);
    case EACCES:
    case EPERM:
    case EISDIR:
      return kFileAccessDenied;
    case ENODEV:
      return writer ? kFileInvalidDrive : kFileNotFound;
    case EROFS:
      return writerOnly(kFileWriteProtected);
    case ENOSPC:
    case EDQUOT:
      return writerOnly(kFileDiskFull);
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    default:
      return kFileOtherError;
  }
}

void FileLayer::Start() {
  tul::fixed_block_allocator::trace_enable(true);
  if (layerUsers.fetch_add(1) == 0) layerClosed = false;
}

void FileLayer::Stop() {
  if (layerUsers.fetch_sub(1) == 1) layerClosed = true;
}

bool FileLayer::IsClosed() { return layerClosed; }

std::filesystem::path ResolveCardPath(const std::string& drivePath, bool writer) {
  if (drivePath.empty()) throw KDF2Exception{1, kFileEmptyName};
  std::filesystem::path host;
  try {
    host = platform::resolveWindowsPath(drivePath);
  } catch (const platform::SystemError& error) {
    throw KDF2Exception{1, errorOf(error, writer)};
  }
  if (cardRemoved(drivePath[0])) throw KDF2Exception{1, FileErrorFromErrno(ENOMEDIUM, writer)};
  return host;
}

// --- reader ---------------------------------------------------------------------------------

CardFileReader::~CardFileReader() { Close(); }

bool CardFileReader::Open(const std::string& drivePath) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  std::filesystem::path host;
  try {
    host = ResolveCardPath(drivePath, false);
  } catch (const KDF2Exception& error) {
    return Fail(static_cast<FileError>(error.subcode));
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(FileErrorFromErrno(errno, false));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(kFileAccessDenied);
  }
  fd_ = fd;
  size_ = info.st_size;
  position_ = 0;
  lastError_ = kFileOk;
  return true;
}

int CardFileReader::Transfer(void* data, int n) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed), -1;
  if (!IsOpen()) return Fail(kFileNotOpen), -1;
  int done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, static_cast<char*>(data) + done, static_cast<std::size_t>(n - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(FileErrorFromErrno(errno, false)), -1;
    }
    if (got == 0) break;
    done += static_cast<int>(got);
  }
  position_ += done;
  return done;
}

bool CardFileReader::Close() {
  if (!IsOpen()) return Fail(kFileNotOpen);
  ::close(fd_);
  fd_ = -1;
  return true;
}

// --- plain writer ---------------------------------------------------------------------------

PlainCardFileWriter::~PlainCardFileWriter() { Discard(); }

bool PlainCardFileWriter::Open(const std::string& drivePath) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  std::filesystem::path host;
  try {
    host = ResolveCardPath(drivePath, true);
    // A full card still takes a new directory entry; its first write is what fails.
    const auto fault = platform::fileFaultFor(host);
    if (fault && fault->errorNumber != ENOSPC) platform::checkWriteFault(host, "create");
  } catch (const KDF2Exception& error) {
    return Fail(static_cast<FileError>(error.subcode));
  } catch (const platform::SystemError& error) {
    return Fail(errorOf(error, true));
  }
  target_ = host;
  temporary_ = host.parent_path() / ("." + host.filename().string() + ".partial");
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(FileErrorFromErrno(errno, true));
  fd_ = fd;
  failed_ = false;
  lastError_ = kFileOk;
  return true;
}

int PlainCardFileWriter::Transfer(void* data, int n) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed), -1;
  if (!IsOpen()) return Fail(kFileNotOpen), -1;
  try {
    platform::checkWriteFault(target_, "write");
  } catch (const platform::SystemError& error) {
    failed_ = true;
    return Fail(errorOf(error, true)), -1;
  }
  int done = 0;
  while (done < n) {
    const ssize_t put =
        ::write(fd_, static_cast<const char*>(data) + done, static_cast<std::size_t>(n - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return Fail(FileErrorFromErrno(errno, true)), -1;
    }
    done += static_cast<int>(put);
  }
  return done;
}

bool PlainCardFileWriter::Close() {
  if (!IsOpen()) return Fail(kFileNotOpen);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !failed_) {
    failed_ = true;
    Fail(FileErrorFromErrno(errno, true));
  }
  if (failed_ || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    if (!failed_) Fail(FileErrorFromErrno(errno, true));
    ::unlink(temporary_.c_str());
    return false;
  }
  return true;
}

void PlainCardFileWriter::Discard() {
  if (!IsOpen()) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
}

// --- buffered writer ------------------------------------------------------------------------

bool CardFileWriter::Open(const std::string& drivePath, int clusterSize, bool sizeMode) {
  bytes_ = 0;
  cluster_ = clusterSize;
  sizeMode_ = sizeMode;
  buffer_.clear();
  if (!sizeMode) return PlainCardFileWriter::Open(drivePath);
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (open_) return Fail(kFileAlreadyOpen);
  open_ = true;
  return true;
}

int CardFileWriter::Transfer(void* data, int n) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed), -1;
  if (!IsOpen()) return Fail(kFileNotOpen), -1;
  if (sizeMode_) {
    bytes_ += n;
    return n;
  }
  const std::size_t needed = buffer_.size() + static_cast<std::size_t>(n);
  if (needed > buffer_.capacity()) {
    std::size_t capacity = buffer_.capacity() == 0 ? 65535 : 2 * buffer_.capacity();
    if (capacity < needed) capacity = 2 * needed;
    buffer_.reserve(capacity);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + n);
  return n;
}

bool CardFileWriter::Close() {
  if (sizeMode_) {
    if (!open_) return Fail(kFileNotOpen);
    open_ = false;
    return true;
  }
  if (!IsOpen()) return Fail(kFileNotOpen);
  const int written =
      buffer_.empty() ? 0 : PlainCardFileWriter::Transfer(buffer_.data(), static_cast<int>(buffer_.size()));
  buffer_.clear();
  buffer_.shrink_to_fit();
  const FileError writeError = LastError();
  if (written < 0) {
    PlainCardFileWriter::Close();  // discards the temporary file
    lastError_ = writeError;
    return false;
  }
  bytes_ = written;
  return PlainCardFileWriter::Close();
}

}  // namespace tilewright
