#pragma once
// Start-up pieces of every Qt program and test of the system.

class QApplication;

namespace platform::ui {

// Maps the Japanese Windows system fonts that dialogs and maps name ("ＭＳ Ｐゴシック",
// "MS UI Gothic", "ＭＳ 明朝", ...) to the IPA fonts. Idempotent.
void installFontSubstitutes();

// The process's QApplication, made (with the font substitutes) when there is none yet. For
// tests and tools; the program makes its own.
QApplication& ensureApplication();

}  // namespace platform::ui
