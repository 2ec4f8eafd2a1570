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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showAbout();

  CAssocTable& table_;
  CardDriveFinder& drives_;
  CStowellView* view_;
};

}  // namespace stowell::ui
