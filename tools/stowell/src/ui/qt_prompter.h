#pragma once
// Message boxes and the drive dialog on screen, for the logic's seams.

#include <QString>
#include <string>

#include "card_drive.h"
#include "prompter.h"

class QWidget;

namespace stowell::ui {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string utf8(const QString& text) { return text.toStdString(); }

// A message box of the program's string `id` with an exclamation icon.
void showString(QWidget* parent, int id);

class QtPrompter : public Prompter, public CardDriveUi {
 public:
  explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  void message(const std::string& text, Icon icon) override;
  Answer askYesNo(const std::string& text) override;
  void showMessage(int stringId) override;
  std::string chooseDrive(const std::vector<std::string>& candidates, const std::string& previous) override;

 private:
  QWidget* parent_;
};

}  // namespace stowell::ui
