/*
 * Copies a file to a destination, expanding it on the way when it starts with the SZDD signature.
 * lzCopyFile opens the source, looks at its first eight bytes and hands the work either to
 * libmspack or to a plain copy loop; both outcomes come back as an LzCopyResult. No state is kept
 * between calls, and a copy that fails part way can leave an incomplete destination behind.
 */
#include "postal/lz_expand.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include "platform/file_descriptor.h"

namespace postal {
namespace {

constexpr std::array<unsigned char, 8> kSzddSignature = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

using Fd = platform::FileDescriptor;

// A write may take fewer bytes than it was given, so the loop goes on from where the last one
// stopped: of 65536 bytes with 4096 taken, 61440 are still to go.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Reads at offset 0 without moving the descriptor's position. A file shorter than eight bytes
// gives a short read and so counts as plain.
bool hasSzddSignature(int fd) {
  std::array<unsigned char, kSzddSignature.size()> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  return got == static_cast<ssize_t>(head.size()) && head == kSzddSignature;
}

LzCopyResult copyPlain(int source, const std::string& destination) {
  Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return LzCopyResult::WriteFailed;
  char buffer[65536];
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(source, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LzCopyResult::SourceUnreadable;
    if (got == 0) break;
    if (!writeAll(out.get(), buffer, static_cast<std::size_t>(got))) return LzCopyResult::WriteFailed;
    offset += got;
  }
  // Some file systems report a failed write only at close, so its result decides whether the copy
  // is done.
  return out.close() ? LzCopyResult::Done : LzCopyResult::WriteFailed;
}

struct SzddDeleter {
  void operator()(msszdd_decompressor* d) const { mspack_destroy_szdd_decompressor(d); }
};

LzCopyResult expandSzdd(const std::string& source, const std::string& destination) {
  std::unique_ptr<msszdd_decompressor, SzddDeleter> decompressor(mspack_create_szdd_decompressor(nullptr));
  if (!decompressor) return LzCopyResult::WriteFailed;
  msszddd_header* header = decompressor->open(decompressor.get(), source.c_str());
  if (!header) {
    return decompressor->last_error(decompressor.get()) == MSPACK_ERR_OPEN ? LzCopyResult::SourceUnreadable
                                                                           : LzCopyResult::DamagedSource;
  }
  // Copied now because close() frees the header, and the length is needed after it.
  const off_t expected = header->length;
  const int error = decompressor->extract(decompressor.get(), header, destination.c_str());
  decompressor->close(decompressor.get(), header);
  if (error == MSPACK_ERR_OPEN || error == MSPACK_ERR_WRITE) return LzCopyResult::WriteFailed;
  if (error != MSPACK_ERR_OK) return LzCopyResult::DamagedSource;
  struct stat info;
  if (::stat(destination.c_str(), &info) != 0) return LzCopyResult::WriteFailed;
  // An extraction that libmspack accepts must still have produced the length recorded in the
  // header.
  return info.st_size == expected ? LzCopyResult::Done : LzCopyResult::DamagedSource;
}

}  // namespace

bool lzCanOpen(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat info;
  // A directory can also be opened read-only, hence the check for a regular file.
  return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

LzCopyResult lzCopyFile(const std::string& source, const std::string& destination) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return LzCopyResult::SourceUnreadable;
  if (hasSzddSignature(in.get())) return expandSzdd(source, destination);
  return copyPlain(in.get(), destination);
}

}  // namespace postal
