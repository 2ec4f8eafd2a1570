/*
 * Reads and writes card files through the platform's file system and turns its exceptions into
 * FileError codes, which callers fetch after a false or -1 result. Opening and transferring real
 * files works only while the file layer is started. The buffered writer keeps the whole content in
 * memory and hands it to the plain writer at Close, which then commits the file. In size mode it
 * only adds up byte counts and opens no file.
 */
#include "cardfiles/card_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/drive_folders.h"
#include "tulbase/fixed_block_allocator.h"

namespace tilewright {
namespace {

std::atomic<int> layerUsers{0};
std::atomic<bool> layerClosed{true};

}  // namespace

FileError FileErrorOf(const platform::SystemError& error, bool writer) {
  return FileErrorFromErrno(error.errorNumber(), writer);
}

FileError FileErrorFromErrno(int errorNumber, bool writer) {
  // Errors that concern writing alone become the general code for a reader: EROFS is
  // kFileWriteProtected for a writer and kFileOtherError for a reader.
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
    case EIO:
    case ENOTCONN:
    case ESHUTDOWN:
      // A card pulled out, its file system perhaps still mounted for a moment: not ready for
      // whoever meets it, so that a run tells the user the card went rather than anything else.
      return kFileNotReady;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kFileAccessDenied;
    case ENODEV:
      // A writer names the drive; a reader meets the card's device gone like any other pull.
      return writer ? kFileInvalidDrive : kFileNotReady;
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
  // fetch_add returns the value before the addition, so 0 marks the first user; in Stop, 1 marks
  // the last. After two starts and one stop the layer is still open.
  if (layerUsers.fetch_add(1) == 0) layerClosed = false;
}

void FileLayer::Stop() {
  if (layerUsers.fetch_sub(1) == 1) layerClosed = true;
}

bool FileLayer::IsClosed() { return layerClosed; }

std::filesystem::path ResolveCardPath(const std::string& drivePath, bool writer) {
  if (drivePath.empty()) throw KDF2Exception{1, kFileEmptyName};
  try {
    return platform::DriveFolders().find(drivePath);
  } catch (const platform::SystemError& error) {
    // Thrown rather than returned because the result is a path; the Open methods of the reader and
    // the plain writer catch it and pass the subcode to Fail.
    throw KDF2Exception{1, FileErrorOf(error, writer)};
  }
}

// --- reader ---------------------------------------------------------------------------------

CardFileReader::~CardFileReader() { Close(); }

bool CardFileReader::Open(const std::string& drivePath) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  try {
    return OpenHost(ResolveCardPath(drivePath, false));
  } catch (const KDF2Exception& error) {
    return Fail(static_cast<FileError>(error.subcode));
  }
}

bool CardFileReader::OpenHost(const std::filesystem::path& host) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  try {
    file_ = platform::currentFileSystem()->openForRead(host);
  } catch (const platform::SystemError& error) {
    return Fail(FileErrorOf(error, false));
  }
  // The size is taken once, at opening; later reads do not refresh it.
  size_ = static_cast<std::int64_t>(file_->size());
  position_ = 0;
  lastError_ = kFileOk;
  return true;
}

int CardFileReader::Transfer(void* data, int n) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed), -1;
  if (!IsOpen()) return Fail(kFileNotOpen), -1;
  if (n <= 0) return 0;
  std::size_t done = 0;
  try {
    done = file_->read(data, static_cast<std::size_t>(n));
  } catch (const platform::SystemError& error) {
    return Fail(FileErrorOf(error, false)), -1;
  }
  // Advances by the bytes really read, which at the end of the file may be fewer than n, so the
  // caller must compare the count.
  position_ += static_cast<std::int64_t>(done);
  return static_cast<int>(done);
}

bool CardFileReader::Close() {
  // The layer is not consulted here, so a file can still be released after the last Stop.
  if (!IsOpen()) return Fail(kFileNotOpen);
  file_.reset();
  return true;
}

int CardMemoryWriter::Transfer(void* data, int n) {
  if (n <= 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + n);
  return n;
}

// --- plain writer ---------------------------------------------------------------------------

PlainCardFileWriter::~PlainCardFileWriter() = default;  // an uncommitted file goes with it

bool PlainCardFileWriter::Open(const std::string& drivePath) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  try {
    return OpenHost(ResolveCardPath(drivePath, true));
  } catch (const KDF2Exception& error) {
    return Fail(static_cast<FileError>(error.subcode));
  }
}

bool PlainCardFileWriter::OpenHost(const std::filesystem::path& host, platform::ReplacingFileBatch* batch) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (IsOpen()) return Fail(kFileAlreadyOpen);
  try {
    file_ = batch ? std::make_unique<platform::ReplacingFile>(platform::currentFileSystem(), host, *batch)
                  : std::make_unique<platform::ReplacingFile>(platform::currentFileSystem(), host);
  } catch (const platform::SystemError& error) {
    return Fail(FileErrorOf(error, true));
  }
  failed_ = false;
  lastError_ = kFileOk;
  return true;
}

int PlainCardFileWriter::Transfer(void* data, int n) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed), -1;
  if (!IsOpen()) return Fail(kFileNotOpen), -1;
  try {
    if (n > 0) file_->write(data, static_cast<std::size_t>(n));
  } catch (const platform::SystemError& error) {
    // Stays set until the next opening, so one failed write makes Close drop the file even if
    // later writes succeed.
    failed_ = true;
    return Fail(FileErrorOf(error, true)), -1;
  }
  return n;
}

bool PlainCardFileWriter::Close() {
  if (!IsOpen()) return Fail(kFileNotOpen);
  // Moved to a local first, so the writer gives up the file on every path from here, and an
  // uncommitted file is destroyed on return.
  const auto file = std::move(file_);
  if (failed_) return false;  // the file goes uncommitted
  try {
    file->commit();
  } catch (const platform::SystemError& error) {
    failed_ = true;
    return Fail(FileErrorOf(error, true));
  }
  return true;
}

// --- buffered writer ------------------------------------------------------------------------

void CardFileWriter::Reset(int clusterSize, bool sizeMode) {
  bytes_ = 0;
  cluster_ = clusterSize;
  sizeMode_ = sizeMode;
  buffer_.clear();
}

bool CardFileWriter::Open(const std::string& drivePath, int clusterSize, bool sizeMode) {
  if (sizeMode) return OpenForSize(clusterSize);
  Reset(clusterSize, false);
  return PlainCardFileWriter::Open(drivePath);
}

bool CardFileWriter::OpenHost(const std::filesystem::path& host, int clusterSize,
                              platform::ReplacingFileBatch* batch) {
  Reset(clusterSize, false);
  return PlainCardFileWriter::OpenHost(host, batch);
}

bool CardFileWriter::OpenForSize(int clusterSize) {
  if (FileLayer::IsClosed()) return Fail(kFileLayerClosed);
  if (open_) return Fail(kFileAlreadyOpen);
  Reset(clusterSize, true);
  // No file exists in this mode, so a flag of its own tells whether the writer is open.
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
    // Starts at 65535 bytes and doubles, so many small writes cause few copies. If that falls
    // short, twice the need is taken: 200000 bytes into an empty buffer reserve 400000.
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
  // Taken over the whole content while the buffer still holds it.
  if (takeDigest_) digest_ = DigestOf(buffer_.data(), buffer_.size());
  // An empty buffer skips the write but still goes on to the commit, which leaves an empty file.
  const int written =
      buffer_.empty() ? 0 : PlainCardFileWriter::Transfer(buffer_.data(), static_cast<int>(buffer_.size()));
  buffer_.clear();
  buffer_.shrink_to_fit();
  // Kept aside, since closing may overwrite the last error and the write error is the one to
  // report.
  const FileError writeError = LastError();
  if (written < 0) {
    PlainCardFileWriter::Close();  // discards the temporary file
    lastError_ = writeError;
    return false;
  }
  bytes_ = written;
  // The commit decides the result: content that was written but could not be committed still makes
  // Close fail.
  return PlainCardFileWriter::Close();
}

}  // namespace tilewright
