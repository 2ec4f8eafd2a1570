#pragma once
// How failures inside the converter become the manager's result codes.

#include <cstdint>

#include "cardfiles/kdf2_exception.h"
#include "tilewright/tilewright.h"

namespace tilewright {

// A card file error: 8 for a card that is not ready or a drive that does not exist, 1 for a full
// card, 12 for every other file layer error, -1 for a card file that is not a file layer error
// (a damaged file, a limit of the format).
inline std::int32_t ManagerCodeOfFileError(const KDF2Exception& error) {
  if (error.code != 1) return -1;
  switch (error.subcode) {
    case kFileNotReady:
    case kFileInvalidDrive:
      return KDF2MapManagerException::DriveNotFound;
    case kFileDiskFull:
      return KDF2MapManagerException::CardelMemoryExhausted;
    default:
      return KDF2MapManagerException::FileOperationError;
  }
}

}  // namespace tilewright
