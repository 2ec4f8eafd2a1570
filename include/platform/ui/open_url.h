#pragma once
// A page or a file opened with the desktop's own program for it (the browser, a viewer), which
// begins with the signals the program itself was started with (platform/program_signals.h): a
// logout, Ctrl+C and a plain kill end it as they would have without us.

#include "platform/ui/platform_ui_export.h"

class QUrl;

namespace platform::ui {

// QDesktopServices::openUrl, which starts the desktop's opener from the calling thread; false when
// nothing could open the address.
PLATFORM_UI_EXPORT bool openUrl(const QUrl& url);

}  // namespace platform::ui
