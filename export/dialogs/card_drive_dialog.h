#pragma once
// The modal dialog in which the user picks the card drive: a list of the removable and fixed
// drives with their icons; OK makes the chosen one the card drive (after a warning when it
// holds no card, or no card marker).

#include <functional>

#include "platform/ui/image_list.h"
#include "platform/ui/template_dialog.h"

class QComboBox;

namespace convoya {

class DataExportManagerImpl;

class CardDriveDialog : public platform::ui::TemplateDialog {
 public:
  static constexpr int kDialogId = 4140;
  static constexpr int kDriveList = 4254;

  explicit CardDriveDialog(DataExportManagerImpl& manager);

  // With `suggested`, that drive is chosen in the list when the dialog shows (a card found in it),
  // else the current drive.
  int runModal(char suggested = 0);
  // Fills the list with the drives and selects the suggested or the current one.
  void fillDriveList();
  QComboBox* driveList() const { return list_; }

 protected:
  void onOK() override;
  void onCancel() override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  char selectedLetter() const;
  bool warnNothingSelected();
  // Whether the drive holds a card, and one with the card's marker; looked at off this thread, and
  // `then` called once it is known. The dialog stays up meanwhile, its buttons doing nothing.
  struct DriveSeen {
    bool holdsCard = false;
    bool marked = false;
  };
  void lookAt(char letter, std::function<void(DriveSeen)> then);

  DataExportManagerImpl& manager_;
  char suggested_ = 0;
  bool looking_ = false;
  platform::ui::ImageList icons_;
  QComboBox* list_;
};

}  // namespace convoya
