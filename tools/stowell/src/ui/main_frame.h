#pragma once
// Stowell's main window: menu, status bar and the form.

#include <QMainWindow>
#include <string>
#include <vector>

#include "stowell_view.h"

namespace stowell::ui {

class CMainFrame : public QMainWindow {
 public:
  CMainFrame(CAssocTable& table, CardDriveFinder& drives, QtPrompter& prompter,
             std::vector<std::string> commandLine);
  CStowellView& view() { return *view_; }
  // The program's end begins: whatever works on the card stops where it stands, nothing of an
  // install takes its name from here on, and the process ends within the bound
  // (platform/threads_left_behind.h), whatever the card does. The close of the window begins it.
  void endBegins();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showAbout();

  CAssocTable& table_;
  CardDriveFinder& drives_;
  CStowellView* view_;
};

}  // namespace stowell::ui
