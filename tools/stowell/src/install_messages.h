#pragma once
// What Stowell tells the user when a file cannot be copied, read or deleted: Japanese texts that
// name the file and the cause, never a system text or a path of the program's own making.

#include <string>
#include <vector>

#include "card_copy.h"
#include "card_question.h"

namespace stowell {

// Why the card could not be written (or read), from the failed call's errno.
std::string cardCause(int errorNumber);
// Why an answer did nothing: the card it was about was not found again in its drive.
std::string cardCause(CardAtAnswer found);

// A handheld file that cannot be read, in the words the class library uses for a file error.
std::string readFailureMessage(const std::string& path, int errorNumber);

// The copy of `name` (read from `source`) into the card folder `destination` failed.
std::string copyFailureMessage(const std::string& name, const std::string& destination,
                               const std::string& source, const CopyResult& result);

// The files an install copied to the card, each "name -> destination".
std::string installedMessage(const std::vector<std::string>& installed);
// The card went during an install, before its files were put in place: the files not installed.
std::string installStoppedMessage(const std::vector<std::string>& notInstalled);
// The files an install copied could not be put in place on the card (`errorNumber`): none of
// them is installed.
std::string installFailedMessage(const std::vector<std::string>& notInstalled, int errorNumber);

// How the card tab deletes: on the card for good (the handheld has no wastebasket), elsewhere into
// the desktop's trash, where the user can undo it.
enum class Deletion { kForGood, kToTrash };

// Asked before `name` in the card tab's folder is deleted, a folder with all it holds; it says
// which deletion it is.
std::string deleteQuestion(const std::string& name, bool isFolder, Deletion deletion);

// `name` in the card tab's folder could not be deleted.
std::string deleteFailureMessage(const std::string& name, int errorNumber);
std::string deleteFailureMessage(const std::string& name, CardAtAnswer found);
// `name` in the card tab's folder could not be moved into the trash (and is still there).
std::string trashFailureMessage(const std::string& name);

// The card folder `destination` the user agreed to could not be made: the card failed with
// `errorNumber` (EEXIST: a file of its name is in the way; EISDIR: a folder of its name is there
// already), or the card asked about was not found again.
std::string folderNotMadeMessage(const std::string& destination, int errorNumber);
std::string folderNotMadeMessage(CardAtAnswer found);

// Asked before the file at the card path `existing` is replaced.
std::string overwriteQuestion(const std::string& existing);

}  // namespace stowell
