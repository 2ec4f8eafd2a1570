#pragma once
// The checks the association dialogs make before they accept an entry.

#include <string>

#include "assoc_table.h"

namespace stowell {

// 0 when the entry dialog may close, else the id of the message that tells what is wrong. The
// checks run in a fixed order: application name, creator ID given, not yet in the table, of
// exactly four letters or digits, card folder given and staying where it is written (no "..").
int checkAssocEntry(const std::string& appName, const std::string& creatorId, const std::string& cardFolder,
                    const CAssocTable& table);
// The same for the new-registration dialog, which has only a name and a folder.
int checkNewEntry(const std::string& appName, const std::string& cardFolder);

// The folder without its drive letter and colon; the rest of the path stays whole.
std::string withoutDrive(const std::string& folder);

}  // namespace stowell
