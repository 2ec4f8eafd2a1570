/*
 * Sets a dialog up from a template and routes its push buttons' clicks by id: IDOK to onOK,
 * IDCANCEL to onCancel, the rest to onCommand.
 */
#include "platform/ui/template_dialog.h"

#include <QPushButton>

#include "platform/ui/message_box.h"

namespace platform::ui {

TemplateDialog::TemplateDialog(const DialogTemplate& tmpl, QWidget* parent)
    : MessageTarget<QDialog>(parent), units_(applyTemplate(*this, tmpl)) {
  for (const ControlTemplate& c : tmpl.controls) {
    if (c.kind != ControlKind::PushButton && c.kind != ControlKind::DefPushButton) continue;
    auto* button = qobject_cast<QPushButton*>(findControl(this, c.id));
    if (!button) continue;
    // Copied for the lambda, which runs long after the reference to the template's control has
    // ended.
    int id = c.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
      if (id == IDOK) {
        onOK();
      } else if (id == IDCANCEL) {
        onCancel();
      } else {
        onCommand(id);
      }
    });
  }
}

// exec() returns this id, not QDialog::Accepted.
void TemplateDialog::onOK() { done(IDOK); }
void TemplateDialog::onCancel() { done(IDCANCEL); }

}  // namespace platform::ui
