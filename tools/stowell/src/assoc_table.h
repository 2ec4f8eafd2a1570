#pragma once
// The table that maps a handheld application's creator ID to its folder on the card and to the
// name shown for it. It lives in WIN.INI, section "Stowell": "cnum" rows "clist0", "clist1", ...,
// each "%creator% %folder% %name%".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowell {

inline constexpr std::size_t kCreatorIdSize = 16;
inline constexpr std::size_t kCardFolderSize = 256;
inline constexpr std::size_t kAppNameSize = 256;
inline constexpr const char* kDefaultCardFolder = "\\PALM\\PROGRAMS\\CLFILES";

struct AssocRecord {
  std::string creatorId;   // at most kCreatorIdSize - 1 bytes
  std::string cardFolder;  // without drive, e.g. "\PALM\PROGRAMS\CLFILES"
  std::string appName;
  bool operator==(const AssocRecord&) const = default;
};

// What the new-registration dialog gives back when the user confirms it.
struct Registration {
  std::string appName;
  std::string cardFolder;
};
// Shows the new-registration dialog for `creatorId`, its folder preset to `presetFolder`, with
// `currentFile` shown; nullopt when the user cancels.
using RegistrationPrompt = std::function<std::optional<Registration>(
    const std::string& creatorId, const std::string& presetFolder, const std::string& currentFile)>;

class CAssocTable {
 public:
  // Loads the table from WIN.INI, or writes the default table when WIN.INI has none.
  CAssocTable();

  void Load();
  void Save();
  void Reset();
  void Append(const std::string& creatorId, const std::string& cardFolder, const std::string& appName);
  void Remove(const std::string& creatorId);
  bool Contains(const std::string& creatorId) const;
  void SetCurrentFile(const std::string& fileName) { currentFile_ = fileName; }
  const std::string& currentFile() const { return currentFile_; }
  // The card folder of `creatorId`; for an unknown ID the user is asked to register it, and the
  // answer is empty when they do not.
  std::string LookupFolder(const std::string& creatorId);
  void ForEach(const std::function<void(const AssocRecord&)>& callback);

  const std::vector<AssocRecord>& records() const { return records_; }
  void setRegistrationPrompt(RegistrationPrompt prompt) { prompt_ = std::move(prompt); }

  static const std::vector<AssocRecord>& defaultRecords();
  // One row as the profile holds it, and back.
  static std::string formatRow(const AssocRecord& record, bool trailingBlank);
  static std::optional<AssocRecord> parseRow(std::string_view row);

 private:
  std::vector<AssocRecord> records_;
  std::string currentFile_;
  RegistrationPrompt prompt_;
};

// The program's one table, made when the program starts.
CAssocTable& assocTable();

}  // namespace stowell
