#include "entry_checks.h"

#include "string_ids.h"

namespace stowell {
namespace {

bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int checkAssocEntry(const std::string& appName, const std::string& creatorId, const std::string& cardFolder,
                    const CAssocTable& table) {
  if (appName.empty()) return IDS_ENTER_APP;
  if (creatorId.empty()) return IDS_ENTER_CREATOR;
  if (table.Contains(creatorId)) return IDS_CREATOR_TAKEN;
  if (creatorId.size() != 4) return IDS_BAD_CREATOR;
  for (char c : creatorId) {
    if (!isAsciiLetterOrDigit(c)) return IDS_BAD_CREATOR;
  }
  if (cardFolder.empty()) return IDS_ENTER_FOLDER;
  return 0;
}

int checkNewEntry(const std::string& appName, const std::string& cardFolder) {
  if (appName.empty()) return IDS_ENTER_APP;
  if (cardFolder.empty()) return IDS_ENTER_FOLDER;
  return 0;
}

std::string withoutDrive(const std::string& folder) {
  if (folder.size() >= 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'))) {
    return folder.substr(2);
  }
  return folder;
}

}  // namespace stowell
