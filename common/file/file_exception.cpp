/*
 * Describes file failures as a cause, a system error number and a file name. Code that has an
 * errno value calls throwErrno, which maps it to a cause and throws; other code constructs the
 * exception with a cause of its own choosing. The constructor builds the English what() text
 * through describe, while standardMessage produces a separate Japanese sentence on request.
 */
#include "basalis/file_exception.h"

#include <cerrno>

namespace basalis {
namespace {

std::string describe(FileException::Cause cause, long osError, const std::string& fileName) {
  std::string text = fileName.empty() ? std::string("file") : fileName;
  text += ": ";
  // There is no default branch, so a cause added to the enum needs its own case or the text ends
  // after the colon.
  switch (cause) {
    case FileException::none:
      text += "no error";
      break;
    case FileException::generic:
      text += "unspecified error";
      break;
    case FileException::fileNotFound:
      text += "file not found";
      break;
    case FileException::badPath:
      text += "bad path";
      break;
    case FileException::tooManyOpenFiles:
      text += "too many open files";
      break;
    case FileException::accessDenied:
      text += "access denied";
      break;
    case FileException::invalidFile:
      text += "invalid file";
      break;
    case FileException::removeCurrentDir:
      text += "cannot remove the current folder";
      break;
    case FileException::directoryFull:
      text += "folder full";
      break;
    case FileException::badSeek:
      text += "bad seek";
      break;
    case FileException::hardIO:
      text += "hardware I/O error";
      break;
    case FileException::sharingViolation:
      text += "sharing violation";
      break;
    case FileException::lockViolation:
      text += "lock violation";
      break;
    case FileException::diskFull:
      text += "disk full";
      break;
    case FileException::endOfFile:
      text += "unexpected end of file";
      break;
  }
  // -1 stands for "no system error" and is left out. Access denied with number 13 on a.txt gives
  // "a.txt: access denied (error 13)".
  if (osError != -1) text += " (error " + std::to_string(osError) + ")";
  return text;
}

}  // namespace

// The base class is initialised before the members, so describe reads fileName before it is moved
// from.
FileException::FileException(Cause cause, long osError, std::string fileName)
    : std::runtime_error(describe(cause, osError, fileName)),
      cause_(cause),
      osError_(osError),
      fileName_(std::move(fileName)) {}

// Several errno values share a cause, so the original number has to be kept beside it to tell them
// apart. Unlisted values, 0 included, become generic; none and endOfFile do not come from here and
// must be given explicitly.
FileException::Cause FileException::causeFromErrno(int errorNumber) noexcept {
  switch (errorNumber) {
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    // DiskFile::Open does not use this mapping for folders it detects itself: it passes
    // accessDenied together with EISDIR.
    case EISDIR:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case EBUSY:
    case ETXTBSY:
      return sharingViolation;
    case EDEADLK:
    case ENOLCK:
      return lockViolation;
    case ENOSPC:
    case EDQUOT:
    // A quota or file size limit stops a write from growing the file just as a full disk does, so
    // all three are reported alike.
    case EFBIG:
      return diskFull;
    case EIO:
    case ENXIO:
    case ENOMEDIUM:
      return hardIO;
    case EINVAL:
    case ESPIPE:
      return badSeek;
    default:
      return generic;
  }
}

// Does not return. The number is a parameter so that errno is read at the call, before later work
// can alter it.
void FileException::throwErrno(int errorNumber, const std::string& fileName) {
  throw FileException(causeFromErrno(errorNumber), errorNumber, fileName);
}

// The name is placed directly in front of the rest of the sentence, so an empty one is replaced by
// the Japanese word for "file" to keep the grammar whole. The error number is not included.
std::string FileException::standardMessage() const {
  const std::string name = fileName_.empty() ? std::string("ファイル") : fileName_;
  switch (cause_) {
    case fileNotFound:
      return name + " が見つかりません。";
    case badPath:
      return name + " のパスが正しくありません。";
    case tooManyOpenFiles:
      return name + " を開けません。開いているファイルが多すぎます。";
    case accessDenied:
      return name + " にアクセスできません。";
    case sharingViolation:
    case lockViolation:
      return name + " は他のプログラムが使用中です。";
    case diskFull:
      return name + " を書き込めません。ディスクの空き容量が足りません。";
    case hardIO:
      return name + " の読み書き中にハードウェアのエラーが発生しました。";
    case endOfFile:
      return name + " を読み込めません。ファイルが途中で終わっています。";
    // These causes have no wording of their own and leave the switch for the general message at
    // the end.
    case invalidFile:
    case badSeek:
    case generic:
    case none:
    case removeCurrentDir:
    case directoryFull:
      break;
  }
  return name + " にアクセス中に予期しないエラーが発生しました。";
}

}  // namespace basalis
