/*
 * Lets the user pick one of several drives: the caller passes the candidates and the drive used
 * before, runs the dialog, then reads the choice from it.
 */
#pragma once
// The drive dialog: the handheld drives found, one to choose.

#include <string>
#include <vector>

#include "platform/ui/template_dialog.h"

class QTreeWidget;

namespace stowell::ui {

inline constexpr int IDD_DRIVE_SELECT = 136;
inline constexpr int IDC_DRIVE_LIST = 1033;

class CDriveSelectDlg : public platform::ui::TemplateDialog {
 public:
  CDriveSelectDlg(std::vector<std::string> candidates, std::string previous, QWidget* parent = nullptr);
  // Empty until OK finds a selected row, so a caller must be ready for an empty string.
  const std::string& chosenDrive() const { return chosen_; }

 protected:
  void onOK() override;

 private:
  QTreeWidget* list_;
  std::vector<std::string> candidates_;
  std::string previous_;
  std::string chosen_;
};

}  // namespace stowell::ui
