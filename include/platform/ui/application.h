#pragma once

#include "platform/ui/platform_ui_export.h"
// Start-up pieces of every Qt program and test of the system.

class QApplication;

namespace platform::ui {

// Maps the Japanese system fonts that dialogs and maps name ("ＭＳ Ｐゴシック",
// "MS UI Gothic", "ＭＳ 明朝", ...) to the IPA fonts. Idempotent.
PLATFORM_UI_EXPORT void installFontSubstitutes();

// The process's QApplication, made (with the font substitutes) when there is none yet. For
// tests and tools; the program makes its own.
PLATFORM_UI_EXPORT QApplication& ensureApplication();

}  // namespace platform::ui
