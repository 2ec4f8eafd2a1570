/*
 * Checks an entry's texts in turn and returns the message id of the first one that fails, without
 * reading a card.
 */
#include "entry_checks.h"

#include <algorithm>

#include "string_ids.h"

namespace stowell {
namespace {

// Plain ranges keep the answer independent of the locale, and the bytes of accented letters fail.
bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A ".." climbs out of the folder it is written in, and may leave the card: such a folder would be
// stored and fail every later install.
bool climbsOut(const std::string& folder) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    const std::size_t end = std::min(folder.find_first_of("\\/", start), folder.size());
    // Compares whole names, so "\PALM\..\X" is refused while "\PALM\a..b" passes.
    if (folder.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int checkAssocEntry(const std::string& appName, const std::string& creatorId, const std::string& cardFolder,
                    const CAssocTable& table) {
  if (appName.empty()) return IDS_ENTER_APP;
  if (creatorId.empty()) return IDS_ENTER_CREATOR;
  // Looked up before the length and character checks, so an ID already in the table is reported as
  // taken whatever its form.
  if (table.Contains(creatorId)) return IDS_CREATOR_TAKEN;
  if (creatorId.size() != 4) return IDS_BAD_CREATOR;
  for (char c : creatorId) {
    if (!isAsciiLetterOrDigit(c)) return IDS_BAD_CREATOR;
  }
  if (cardFolder.empty()) return IDS_ENTER_FOLDER;
  if (climbsOut(cardFolder)) return IDS_FOLDER_OUTSIDE_CARD;
  return 0;
}

int checkNewEntry(const std::string& appName, const std::string& cardFolder) {
  if (appName.empty()) return IDS_ENTER_APP;
  if (cardFolder.empty()) return IDS_ENTER_FOLDER;
  if (climbsOut(cardFolder)) return IDS_FOLDER_OUTSIDE_CARD;
  return 0;
}

std::string withoutDrive(const std::string& folder) {
  if (folder.size() >= 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'))) {
    // "E:\PALM" becomes "\PALM", and "E:" alone becomes empty, which the checks above report as no
    // folder given.
    return folder.substr(2);
  }
  return folder;
}

}  // namespace stowell
