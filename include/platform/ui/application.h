#pragma once

#include "platform/ui/platform_ui_export.h"
// Start-up pieces of every Qt program and test of the system.

class QApplication;

namespace platform::ui {

// Maps the Japanese system fonts that dialogs and maps name ("ＭＳ Ｐゴシック",
// "MS UI Gothic", "ＭＳ 明朝", ...) to the IPA fonts. Idempotent.
PLATFORM_UI_EXPORT void installFontSubstitutes();

// Loads Qt's own Japanese translation into the application, so that the texts Qt gives itself
// (the standard buttons of message boxes and dialogs, "はい", "キャンセル"...) read as the rest of
// the program does, whatever the locale. Idempotent; false when the distribution's translation
// is not installed (the texts then stay English).
PLATFORM_UI_EXPORT bool installQtTranslation();

// Whether a window can be shown at all. A Qt platform named outright (offscreen, a frame
// buffer...) is trusted; otherwise an X or Wayland display must be named.
PLATFORM_UI_EXPORT bool displayNamed();

// While alive, a fatal message of Qt's ends the process with the exit code `fail` gives (after
// it has told the user what went wrong) rather than with Qt's abort. Qt's start ends so when the
// named display cannot be reached (a stale DISPLAY over ssh); make the QApplication inside the
// guard's life.
class PLATFORM_UI_EXPORT DisplayFailureGuard {
 public:
  explicit DisplayFailureGuard(int (*fail)());
  ~DisplayFailureGuard();
  DisplayFailureGuard(const DisplayFailureGuard&) = delete;
  DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

// The process's QApplication, made (with the font substitutes) when there is none yet. For
// tests and tools; the program makes its own.
PLATFORM_UI_EXPORT QApplication& ensureApplication();

}  // namespace platform::ui
