#pragma once
// The install list: the handheld files the user has gathered for the card, each with the card
// folder its creator ID belongs to, and the copy of them all to the card.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assoc_table.h"
#include "card_copy.h"
#include "card_drive.h"
#include "prompter.h"

namespace stowell {

struct InstallRow {
  std::string name;         // file name
  std::string sizeKb;       // size in KB, rounded down, as decimal text
  std::string destination;  // drive and card folder, e.g. "E:\PALM\PROGRAMS\CLFILES"
  bool operator==(const InstallRow&) const = default;
};

class InstallList {
 public:
  InstallList(CAssocTable& table, CardDriveFinder& drives, Prompter& prompter);

  // Throws platform::SystemError when the file cannot be read: the caller reports it and stops
  // the rest of the user's action.
  void AddInstallFile(const std::string& path);
  int ResolveDestination(const std::string& path, const std::string& drive, std::string& destination);
  int CheckDestFolder(const std::string& destination);
  int CreateFolderPrompt(const std::string& destination);
  void InstallFiles();
  // Removes the rows at `selected` (ascending); tells the user when none is selected.
  void RemoveRows(const std::vector<std::size_t>& selected);

  std::string GetPathAt(std::size_t index) const;
  void RemovePathAt(std::size_t index);

  const std::vector<InstallRow>& rows() const { return rows_; }
  void setQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // Called after an install that copied files, with the destination of the last row examined.
  void setShowCardFolder(std::function<void(const std::string&)> show) { showCardFolder_ = std::move(show); }
  void setOverwritePrompt(OverwritePrompt prompt) { overwrite_ = std::move(prompt); }

 private:
  void removeRow(std::size_t index);

  CAssocTable& table_;
  CardDriveFinder& drives_;
  Prompter& prompter_;
  std::vector<InstallRow> rows_;
  std::vector<std::string> paths_;
  bool quiet_ = false;
  std::function<void(const std::string&)> showCardFolder_;
  OverwritePrompt overwrite_;
};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace stowell
