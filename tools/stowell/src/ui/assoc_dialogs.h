#pragma once
// The dialogs that edit the association table: the list, the entry of one association, and the
// registration of an unknown creator ID met while adding a file.

#include <optional>
#include <string>

#include "assoc_table.h"
#include "card_drive.h"
#include "platform/ui/template_dialog.h"

class QLineEdit;
class QTreeWidget;

namespace stowell::ui {

inline constexpr int IDD_ASSOC_LIST = 134;
inline constexpr int IDD_ASSOC_ENTRY = 135;
inline constexpr int IDD_NEW_ENTRY = 140;
inline constexpr int IDC_ASSOC_LIST = 1000;
inline constexpr int IDC_ADD = 1010;
inline constexpr int IDC_REMOVE = 1011;
inline constexpr int IDC_DEFAULTS = 1012;
inline constexpr int IDC_BROWSE = 1001;
inline constexpr int IDC_ENTRY_APP = 1011;
inline constexpr int IDC_ENTRY_CREATOR = 1012;
inline constexpr int IDC_ENTRY_FOLDER = 1015;
inline constexpr int IDC_NEW_APP = 1024;
inline constexpr int IDC_NEW_FOLDER = 1025;
inline constexpr int IDC_NEW_FILE = 1030;

// The folder browser of both entry dialogs, opened at the card's \PALM\PROGRAMS: the chosen folder
// as a card path without its drive, or nothing when cancelled or outside every drive.
std::optional<std::string> BrowseCardFolder(QWidget* owner, CardDriveFinder& drives);

class CAssocListDlg : public platform::ui::TemplateDialog {
 public:
  CAssocListDlg(CAssocTable& table, CardDriveFinder& drives, QWidget* parent = nullptr);

 protected:
  void onCommand(int id) override;

 private:
  void fill();
  void removeSelected();

  CAssocTable& table_;
  CardDriveFinder& drives_;
  QTreeWidget* list_;
};

class CAssocEntryDlg : public platform::ui::TemplateDialog {
 public:
  CAssocEntryDlg(const CAssocTable& table, CardDriveFinder& drives, QWidget* parent = nullptr);
  std::string appName, creatorId, cardFolder;

 protected:
  void onOK() override;
  void onCommand(int id) override;

 private:
  const CAssocTable& table_;
  CardDriveFinder& drives_;
};

class CNewEntryDlg : public platform::ui::TemplateDialog {
 public:
  CNewEntryDlg(const std::string& currentFile, const std::string& presetFolder, CardDriveFinder& drives,
               QWidget* parent = nullptr);
  std::string appName, cardFolder;

 protected:
  void onOK() override;
  void onCommand(int id) override;

 private:
  CardDriveFinder& drives_;
};

// The table's registration prompt: runs CNewEntryDlg.
RegistrationPrompt newEntryPrompt(CardDriveFinder& drives, QWidget* parent);

}  // namespace stowell::ui
