#pragma once
// The dialogs about the map disc: taken out while open, missing at start-up, and the two read
// errors that end the program.

#include <cstdint>

#include "discora/volume_prompter.h"
#include "platform/ui/template_dialog.h"

namespace discora {

// Shown from the removal of the open map disc until the disc comes back, another disc arrives
// (both end it with IDCANCEL through the volume manager), or the user closes the map (IDOK).
class DiscEjectedDialog : public platform::ui::TemplateDialog {
 public:
  explicit DiscEjectedDialog(QWidget* parent = nullptr);
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  // Escape does not end it: the map stays open only when its disc is back. The end of the
  // session does, with the map still open, so that the close remembers it.
  void onCancel() override {
    if (platform::ui::programEnding()) done(platform::ui::IDCANCEL);
  }
};

// Asks for a map disc: ends with IDCANCEL and the disc's code when a disc arrives, with IDOK
// when the user gives up.
class MapDiscMissingDialog : public platform::ui::TemplateDialog {
 public:
  explicit MapDiscMissingDialog(QWidget* parent = nullptr);
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  std::uint16_t foundDiscCode() const { return foundDiscCode_; }

 protected:
  // Escape gives up like OK; only an arriving disc ends the dialog with IDCANCEL.
  void onCancel() override { done(platform::ui::IDOK); }

 private:
  std::uint16_t foundDiscCode_ = 0;
};

// The read-error notice (dialog 8208 for the disc, 8206 for map data), modal; the user can only
// confirm it.
void showReadErrorDialog(ReadErrorKind kind, QWidget* parent);

}  // namespace discora
