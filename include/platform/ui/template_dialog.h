#pragma once
// A modal dialog built from a DialogTemplate, which routes its commands by control id: the
// button with id IDOK (and Enter) calls onOK(), the one with IDCANCEL (and Escape or the close
// box) calls onCancel(), any other push button onCommand(id). The result of exec() is the
// code given to done(): IDOK, IDCANCEL or whatever the subclass ends with.

#include <QDialog>

#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

class PLATFORM_UI_EXPORT TemplateDialog : public MessageTarget<QDialog> {
 public:
  explicit TemplateDialog(const DialogTemplate& tmpl, QWidget* parent = nullptr);

  QWidget* control(int id) const { return findControl(this, id); }
  const DialogUnits& units() const { return units_; }

  void accept() override { onOK(); }
  void reject() override { onCancel(); }

  LRESULT handleMessage(UINT, WPARAM, LPARAM) override { return 0; }

 protected:
  virtual void onOK();
  virtual void onCancel();
  virtual void onCommand(int id) { (void)id; }

 private:
  DialogUnits units_;
};

}  // namespace platform::ui
