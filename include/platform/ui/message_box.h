#pragma once
// Message boxes: a text, a caption, a button set and icon in one flags word, and the pressed
// button as IDOK, IDCANCEL, IDYES... The boxes are QMessageBox.
//
// Tests answer boxes without a person: a ScopedMessageBoxHandler sees every box instead of the
// screen and returns the button. The same for any modal dialog: runModal() lets a
// ScopedModalHook act on the dialog while its modal loop runs.

#include <QString>
#include <functional>

#include "platform/ui/platform_ui_export.h"

class QDialog;
class QWidget;

namespace platform::ui {

// Buttons.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct PLATFORM_UI_EXPORT MessageBoxRequest {
  QString text;
  QString caption;
  unsigned type = MB_OK;
};

// Returns the id of the pressed button.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the pressed button. With no parent the box is application-modal.
PLATFORM_UI_EXPORT int messageBox(QWidget* parent, const QString& text, const QString& caption,
                                  unsigned type = MB_OK);
// The application's own box: its caption is the application's display name.
PLATFORM_UI_EXPORT int appMessageBox(const QString& text, unsigned type = MB_OK);

// Installs a handler that answers every box instead of showing it; the previous one is back when
// the guard goes.
class PLATFORM_UI_EXPORT ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
  ~ScopedMessageBoxHandler();
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  MessageBoxHandler previous_;
};

// The program is ending without the user (the session ends, a termination signal): from then on
// no box waits for an answer, each gives at once the answer that stops what it asks about
// (Cancel, No, Abort, or a lone OK), and a dialog that keeps itself open against a close lets it
// go. Cleared when that end is called off (a test's next program).
PLATFORM_UI_EXPORT void setProgramEnding(bool ending);
PLATFORM_UI_EXPORT bool programEnding();

// Runs a dialog modally and returns its result code.
PLATFORM_UI_EXPORT int runModal(QDialog& dialog);

// Called once for each dialog run through runModal(), from inside its modal loop after it is
// shown; it may look at the dialog, click its controls, post messages or end it. The previous
// hook is back when the guard goes.
using ModalHook = std::function<void(QDialog&)>;

// A dialog that holds the user's input with a loop of its own other than runModal()'s (a box that
// still takes the main window's close) is handed to the hook the same way, as its loop starts.
PLATFORM_UI_EXPORT void handToTheModalHook(QDialog& dialog);

namespace detail {
PLATFORM_UI_EXPORT MessageBoxHandler& messageBoxHandler();
PLATFORM_UI_EXPORT ModalHook& modalHook();
}  // namespace detail
class PLATFORM_UI_EXPORT ScopedModalHook {
 public:
  explicit ScopedModalHook(ModalHook hook);
  ~ScopedModalHook();
  ScopedModalHook(const ScopedModalHook&) = delete;
  ScopedModalHook& operator=(const ScopedModalHook&) = delete;

 private:
  ModalHook previous_;
};

}  // namespace platform::ui
