#pragma once
// The file error that archives and the files under them throw: a cause in the class library's
// terms, the system's error number (-1 when there is none) and the file's name (empty when none).

#include <stdexcept>
#include <string>

#include "basalis/basalis_export.h"

namespace basalis {

class BASALIS_EXPORT FileException : public std::runtime_error {
 public:
  enum Cause {
    none = 0,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  FileException(Cause cause, long osError, std::string fileName);

  // Maps an errno value to the cause of a failed file operation (Cause::generic when none fits).
  static Cause causeFromErrno(int errorNumber) noexcept;
  // Throws the exception for a failed system call on `fileName`.
  [[noreturn]] static void throwErrno(int errorNumber, const std::string& fileName);

  Cause cause() const noexcept { return cause_; }
  long osError() const noexcept { return osError_; }
  const std::string& fileName() const noexcept { return fileName_; }

  // The standard text shown to the user for this error (UTF-8; the file name as given).
  std::string standardMessage() const;

 private:
  Cause cause_;
  long osError_;
  std::string fileName_;
};

}  // namespace basalis
