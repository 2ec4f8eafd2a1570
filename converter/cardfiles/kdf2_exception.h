#pragma once
// Errors of the card files: a file layer error code per failed open, read or write, carried to
// callers in KDF2Exception.

#include <string>

namespace tilewright {

// Codes of the file layer (reader and writer keep the last one).
enum FileError : int {
  kFileOk = 0,
  kFileOutOfMemory = 1,
  kFileInvalidName = 2,
  kFileEmptyName = 3,
  kFileNotReady = 4,  // the card was removed
  kFileAlreadyOpen = 5,
  kFileNotOpen = 6,
  kFileAccessDenied = 7,
  kFileInvalidDrive = 8,  // no such drive letter
  kFileWriteProtected = 9,
  kFileDiskFull = 10,
  kFileOtherError = 18,
  kFileLayerClosed = 19,
  kFileNotFound = 21,
};

// The file layer code of an errno; `writer` tells which side asks (a reader sees an unknown
// drive as a missing file, and a card that is not ready, protected or full as another error).
FileError FileErrorFromErrno(int errorNumber, bool writer);

// Thrown by value. Codes: (1, file layer error) a card file could not be opened, read or
// written; (3, 1) an argument out of range; (3, 2) no root or directory selected; (4, 0) a file
// read from the card has a bad header; (5, 0) a tile cell too large.
struct KDF2Exception {
  int code = 0;
  int subcode = 0;
  bool operator==(const KDF2Exception&) const = default;
};

inline KDF2Exception BadHeader() { return KDF2Exception{4, 0}; }

// A card file that opens but cannot be read whole (cut short, as a copy stopped halfway leaves it, or
// with a header no writer makes): the (4, 0) of the file at `path`, a drive path.
struct DamagedCardFile : KDF2Exception {
  std::string path;
};

// The vendor list damaged so that it cannot be made whole without losing the record of another map
// folder on the card (CardFileSet::MendVendorList).
struct SharedCardFileDamaged : DamagedCardFile {};

}  // namespace tilewright
