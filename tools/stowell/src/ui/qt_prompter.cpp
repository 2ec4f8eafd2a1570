/*
 * Shows the program's messages, yes/no questions and drive choice on the window's thread,
 * whichever thread asks. Results come back through locals captured by reference, so each call
 * holds its caller until the user has answered.
 */
#include "qt_prompter.h"

#include <QApplication>

#include "drive_select_dlg.h"
#include "platform/ui/message_box.h"
#include "string_ids.h"
#include "window_thread.h"

namespace stowell::ui {

namespace pui = platform::ui;

namespace {

QString caption() { return QApplication::applicationDisplayName(); }

}  // namespace

// Does not change threads itself, so call it on the window's thread; showMessage does the switch
// for other callers.
void showString(QWidget* parent, int id) {
  pui::messageBox(parent, qs(loadString(id)), caption(), pui::MB_ICONEXCLAMATION);
}

// Asked from the thread of a command that works on the card too: shown on the window's thread.

void QtPrompter::message(const std::string& text, Icon icon) {
  const unsigned type = icon == Icon::kInformation ? pui::MB_ICONINFORMATION
                        : icon == Icon::kQuestion  ? pui::MB_ICONQUESTION
                                                   : pui::MB_ICONEXCLAMATION;
  onTheWindowThread([&] { pui::messageBox(parent_, qs(text), caption(), type); });
}

Answer QtPrompter::askYesNo(const std::string& text) {
  // No is the starting value and only the Yes button changes it, so a box dismissed in another way
  // counts as No.
  Answer answer = Answer::kNo;
  onTheWindowThread([&] {
    if (pui::messageBox(parent_, qs(text), caption(), pui::MB_YESNO | pui::MB_ICONQUESTION) == pui::IDYES)
      answer = Answer::kYes;
  });
  return answer;
}

void QtPrompter::showMessage(int stringId) {
  onTheWindowThread([&] { showString(parent_, stringId); });
}

std::string QtPrompter::chooseDrive(const std::vector<std::string>& candidates, const std::string& previous) {
  std::string chosen;
  onTheWindowThread([&] {
    CDriveSelectDlg dialog(candidates, previous, parent_);
    pui::runModal(dialog);
    // Copied out while the dialog still exists, since it is destroyed when the lambda ends; empty
    // if no drive was chosen.
    chosen = dialog.chosenDrive();
  });
  return chosen;
}

}  // namespace stowell::ui
