/*
 * Builds the texts Stowell shows about an install, a deletion or a card folder to be made, both
 * the reports and the questions asked first. Each function fetches its fixed wording with
 * loadString and joins it to the names it is given. Where a cause is told, the errno of the failed
 * call goes through cardCause, which sorts card errors by what the user is told. No box is shown
 * here: the finished string goes back to the caller.
 */
#include "install_messages.h"

#include <cerrno>

#include "basalis/file_exception.h"
#include "platform/file_system.h"
#include "string_ids.h"

namespace stowell {

// EIO and ENOENT both read as a card that is gone, since the cases are grouped by wording and not
// by the call that failed. A new errno belongs in the group whose text fits it.
std::string cardCause(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
      return loadString(IDS_CAUSE_CARD_FULL);
    case EFBIG:
      return loadString(IDS_CAUSE_TOO_BIG);
    case EROFS:
    case EACCES:
    case EPERM:
      return loadString(IDS_CAUSE_WRITE_PROTECTED);
    case ENOENT:
    case ENODEV:
    case ENOMEDIUM:
    case ENXIO:
    case EIO:
    case ENOTDIR:
      return loadString(IDS_CAUSE_CARD_GONE);
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
      return loadString(IDS_CAUSE_BAD_NAME);
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      return loadString(IDS_CAUSE_FOLDER_IN_THE_WAY);
    default: {
      std::string text = loadString(IDS_CAUSE_CARD_ERROR);
      return text.replace(text.find("%d"), 2, std::to_string(errorNumber));
    }
  }
}

// Every value but kChanged borrows ENOMEDIUM, so a card not found at the answer reads the same as
// a call that failed with that number.
std::string cardCause(CardAtAnswer found) {
  return found == CardAtAnswer::kChanged ? loadString(IDS_CAUSE_CARD_CHANGED) : cardCause(ENOMEDIUM);
}

std::string readFailureMessage(const std::string& path, int errorNumber) {
  return basalis::FileException(basalis::FileException::causeFromErrno(errorNumber), errorNumber, path)
      .standardMessage();
}

std::string copyFailureMessage(const std::string& name, const std::string& destination,
                               const std::string& source, const CopyResult& result) {
  // sourceFailed tells whose errno this is: the handheld file's, worded with the source path, or
  // the card's. Mixing them up would blame the card for a file that cannot be read.
  return loadString(IDS_COPY_FAILED) + name + " -> " + destination + "\n\n" +
         (result.sourceFailed ? readFailureMessage(source, result.errorNumber)
                              : cardCause(result.errorNumber));
}

namespace {

// Appends to its own copy of the text; an empty list gives the heading alone.
std::string withLines(std::string text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::string installedMessage(const std::vector<std::string>& installed) {
  return withLines(loadString(IDS_INSTALLED), installed);
}

std::string installStoppedMessage(const std::vector<std::string>& notInstalled) {
  return withLines(loadString(IDS_INSTALL_STOPPED), notInstalled);
}

std::string installFailedMessage(const std::vector<std::string>& notInstalled, int errorNumber) {
  // withLines has already ended the last name's line, so this "\n" leaves a blank line before the
  // cause.
  return withLines(loadString(IDS_COPY_FAILED), notInstalled) + "\n" + cardCause(errorNumber);
}

std::string deleteQuestion(const std::string& name, bool isFolder, Deletion deletion) {
  std::string text =
      loadString(deletion == Deletion::kToTrash ? (isFolder ? IDS_TRASH_FOLDER_ASK : IDS_TRASH_FILE_ASK)
                                                : (isFolder ? IDS_DELETE_FOLDER_ASK : IDS_DELETE_FILE_ASK));
  return text.replace(text.find("%s"), 2, name);
}

std::string deleteFailureMessage(const std::string& name, int errorNumber) {
  return loadString(IDS_DELETE_FAILED) + name + "\n\n" + cardCause(errorNumber);
}

std::string deleteFailureMessage(const std::string& name, CardAtAnswer found) {
  return loadString(IDS_DELETE_FAILED) + name + "\n\n" + cardCause(found);
}

std::string trashFailureMessage(const std::string& name) {
  return loadString(IDS_DELETE_FAILED) + name + "\n\n" + loadString(IDS_CAUSE_NOT_TRASHED);
}

namespace {

// The first line of the message, with its line end.
std::string folderNotMade() {
  const std::string text = loadString(IDS_CREATE_FAILED);
  // The + 1 keeps the line end, so that a cause can follow on the next line. Without a line end in
  // the text, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find('\n') + 1);
}

}  // namespace

std::string folderNotMadeMessage(const std::string& destination, int errorNumber) {
  // The message of old names a card that takes no writes.
  if (platform::isWriteProtectionError(errorNumber)) return loadString(IDS_CREATE_FAILED);
  // Tested before cardCause, which words EEXIST as a folder in the way; here a file holds the
  // name, and its path is shown. EISDIR does go on to cardCause.
  if (errorNumber == EEXIST) return folderNotMade() + loadString(IDS_FILE_EXISTS) + destination;
  return folderNotMade() + cardCause(errorNumber);
}

std::string folderNotMadeMessage(CardAtAnswer found) { return folderNotMade() + cardCause(found); }

std::string overwriteQuestion(const std::string& existing) {
  return loadString(IDS_FILE_EXISTS) + existing + loadString(IDS_OVERWRITE_ASK);
}

}  // namespace stowell
