#include "platform/ui/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/ui/modal_loops.h"

namespace platform::ui {

// The hooks have external linkage on purpose: platform_ui is linked statically into several
// shared libraries, and the dynamic linker binds them all to one definition, so that a hook a
// test installs is the one every library sees.
namespace detail {

MessageBoxHandler& messageBoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

ModalHook& modalHook() {
  static ModalHook hook;
  return hook;
}

}  // namespace detail

using detail::messageBoxHandler;
using detail::modalHook;

namespace {

// Set from a signal's notice on the user-interface thread and read by every box and dialog.
std::atomic<bool> programEndingFlag{false};

struct ButtonMap {
  QMessageBox::StandardButton button;
  int id;
};

std::vector<ButtonMap> buttonsFor(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

// A box's text wraps only where a line may break, and a long file name or path has no such place:
// the box would cut it off. A zero-width space after each folder separator and within each long
// run gives it those places, unseen, never between the two halves of a character beyond the
// basic plane (a rare kanji of a name).
QString breakable(const QString& text) {
  constexpr int kLongestRun = 24;
  static const QChar kBreak(0x200B);
  QString out;
  int run = 0;
  for (const QChar c : text) {
    out += c;
    if (c.isSpace()) {
      run = 0;
    } else if (c == u'\\' || c == u'/' || (++run >= kLongestRun && !c.isHighSurrogate())) {
      out += kBreak;
      run = 0;
    }
  }
  return out;
}

QMessageBox::Icon iconFor(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The answer that stops what a box asks about, as Escape gives it: Cancel where there is one, No
// for a yes-or-no question, Abort for abort, retry or ignore, a lone OK. Always one of its buttons.
int stopAnswer(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

void setProgramEnding(bool ending) { programEndingFlag = ending; }

bool programEnding() { return programEndingFlag; }

int messageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
  // Nobody is there to answer any more: a box would only hold the end up.
  if (programEnding()) return stopAnswer(type);
  // A box is up for as long as its answer is awaited, whoever gives it.
  const ModalLoopScope loop;
  if (const MessageBoxHandler& handler = messageBoxHandler()) return handler({text, caption, type});

  QMessageBox box(iconFor(type), caption, breakable(text), QMessageBox::NoButton, parent);
  std::vector<ButtonMap> buttons = buttonsFor(type);
  for (const ButtonMap& b : buttons) box.addButton(b.button);
  std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].button);
  // Escape means cancel where there is one; a lone OK answers Escape too.
  for (const ButtonMap& b : buttons) {
    if (b.id == IDCANCEL || buttons.size() == 1) box.setEscapeButton(b.button);
  }
  if (!parent) box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  auto* clicked = box.clickedButton();
  for (const ButtonMap& b : buttons) {
    if (clicked == box.button(b.button)) return b.id;
  }
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

int appMessageBox(const QString& text, unsigned type) {
  QString caption = QApplication::applicationDisplayName();
  if (caption.isEmpty()) caption = QApplication::applicationName();
  return messageBox(QApplication::activeWindow(), text, caption, type);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler)
    : previous_(std::exchange(messageBoxHandler(), std::move(handler))) {}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { messageBoxHandler() = std::move(previous_); }

void handToTheModalHook(QDialog& dialog) {
  if (ModalHook hook = modalHook()) {
    QPointer<QDialog> target(&dialog);
    QTimer::singleShot(0, &dialog, [target, hook] {
      if (target) hook(*target);
    });
  }
}

int runModal(QDialog& dialog) {
  handToTheModalHook(dialog);
  const ModalLoopScope loop;
  return dialog.exec();
}

ScopedModalHook::ScopedModalHook(ModalHook hook) : previous_(std::exchange(modalHook(), std::move(hook))) {}

ScopedModalHook::~ScopedModalHook() { modalHook() = std::move(previous_); }

}  // namespace platform::ui
