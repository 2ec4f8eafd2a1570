#pragma once
// One file on the card, read or written, through platform::currentFileSystem(). Paths are drive
// paths ("E:\POSITION\...") resolved through the drive table, or host paths a card file set
// resolved already. A writer assembles the whole file in memory and, on Close, writes it
// to a temporary name beside the target, syncs it, renames it into place and syncs the folder
// (platform::ReplacingFile), so the card never holds a half-written file and a close that
// succeeded has the file on the card: a failed write leaves the earlier file (or none) and no
// stray bytes. A writer in a batch (platform::ReplacingFileBatch) leaves its file under the
// temporary name at Close, for the batch to put in place with the others.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cardfiles/file_digest.h"
#include "cardfiles/kdf2_exception.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace tilewright {

// The process-wide use count of the file layer: while nothing uses it, every open, read and
// write fails with kFileLayerClosed.
class FileLayer {
 public:
  static void Start();
  static void Stop();
  static bool IsClosed();
};

// Resolves a drive path for the file layer; throws KDF2Exception (1, code) when the drive is
// unknown (kFileInvalidDrive for writers, kFileNotFound for readers) or its card is gone.
std::filesystem::path ResolveCardPath(const std::string& drivePath, bool writer);

// The file layer code of a failed file system operation.
FileError FileErrorOf(const platform::SystemError& error, bool writer);

class CardFile {
 public:
  virtual ~CardFile() = default;
  // Reads or writes n bytes; gives the bytes moved (a reader may give fewer at the end).
  virtual int Transfer(void* data, int n) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  FileError LastError() const { return lastError_; }

 protected:
  bool Fail(FileError error) {
    lastError_ = error;
    return false;
  }
  FileError lastError_ = kFileOk;
};

class CardFileReader : public CardFile {
 public:
  ~CardFileReader() override;
  bool Open(const std::string& drivePath);
  bool OpenHost(const std::filesystem::path& host);
  int Transfer(void* data, int n) override;
  bool Close() override;
  bool IsOpen() const override { return file_ != nullptr; }
  std::int64_t Size() const { return size_; }
  std::int64_t Position() const { return position_; }

 private:
  std::unique_ptr<platform::ReadableFile> file_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

// Collects a file's bytes in memory, to compare them with the card's copy before writing.
class CardMemoryWriter : public CardFile {
 public:
  int Transfer(void* data, int n) override;
  bool Close() override { return true; }
  bool IsOpen() const override { return true; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes straight to the file (its temporary name until Close commits it).
class PlainCardFileWriter : public CardFile {
 public:
  ~PlainCardFileWriter() override;
  virtual bool Open(const std::string& drivePath);
  bool OpenHost(const std::filesystem::path& host, platform::ReplacingFileBatch* batch = nullptr);
  int Transfer(void* data, int n) override;
  // Puts the written file in place; after any failed write it removes it instead. False, with
  // the error, also when the file or its folder cannot be synced.
  bool Close() override;
  bool IsOpen() const override { return file_ != nullptr; }

 private:
  std::unique_ptr<platform::ReplacingFile> file_;
  bool failed_ = false;
};

// The writer of card files: assembles the file in memory (in size mode only counts bytes) and
// writes it with one call on Close.
class CardFileWriter : public PlainCardFileWriter {
 public:
  bool Open(const std::string& drivePath, int clusterSize, bool sizeMode);
  // Writes to a resolved host path (never in size mode, which touches no file), in `batch` when
  // one is given.
  bool OpenHost(const std::filesystem::path& host, int clusterSize,
                platform::ReplacingFileBatch* batch = nullptr);
  // Only counts the bytes.
  bool OpenForSize(int clusterSize);
  int Transfer(void* data, int n) override;
  bool Close() override;
  bool IsOpen() const override { return sizeMode_ ? open_ : PlainCardFileWriter::IsOpen(); }
  int Bytes() const { return bytes_; }
  int Cluster() const { return cluster_; }
  // Close takes the digest of the bytes it writes (for the record of a write under way).
  void TakeDigest() { takeDigest_ = true; }
  const FileDigest& Digest() const { return digest_; }

 private:
  using PlainCardFileWriter::Open;
  using PlainCardFileWriter::OpenHost;
  void Reset(int clusterSize, bool sizeMode);
  std::vector<std::uint8_t> buffer_;
  int bytes_ = 0;
  int cluster_ = 0;
  bool sizeMode_ = false;
  bool open_ = false;
  bool takeDigest_ = false;
  FileDigest digest_{};
};

}  // namespace tilewright
