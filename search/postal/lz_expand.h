#pragma once
// The system's LZ expansion (LZOpenFile / LZCopy / LZClose) as the postal database uses it: a
// source in the SZDD format is expanded through libmspack, any other file is copied as it is, as
// those functions pass plain files through.

#include <string>

namespace postal {

enum class LzCopyResult {
  Done,
  SourceUnreadable,  // the source cannot be opened
  DamagedSource,     // SZDD data that does not expand to its recorded length
  WriteFailed,       // the destination cannot be written
};

// Expands (or copies) `source` into `destination`, created or truncated.
LzCopyResult lzCopyFile(const std::string& source, const std::string& destination);

// Whether `path` can be opened for reading.
bool lzCanOpen(const std::string& path);

}  // namespace postal
