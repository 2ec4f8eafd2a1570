#pragma once
// What the postal database asks of its files: the creation time that decides whether zip.dat is
// older than zip.lz, and the identity (last-write time as a Windows file time, length, name) that
// ties zip.idx to the zip.dat it was made from.

#include <cstdint>
#include <optional>
#include <string>

namespace postal {

struct DataFileIdentity {
  std::uint64_t lastWriteTime = 0;  // 100-ns units since 1601-01-01 UTC
  std::uint64_t length = 0;
  std::string name;  // without folder
};

// The identity of an open regular file; nothing when it cannot be read.
std::optional<DataFileIdentity> dataFileIdentity(int fd, const std::string& path);

// Whole seconds of a file's creation: its birth time where the file system keeps one, else the
// time of its last status change (a copied-in or re-expanded file gets a new one either way).
// Nothing when the file's status cannot be read.
std::optional<std::int64_t> creationSeconds(const std::string& path);

// Tests replace how creation times are read (null: the file system's); returns the previous one.
using CreationTimeReader = std::optional<std::int64_t> (*)(const std::string& path);
CreationTimeReader setCreationTimeReader(CreationTimeReader reader) noexcept;

// `folder` joined with a file name.
std::string postalFilePath(const std::string& folder, const char* name);

}  // namespace postal
