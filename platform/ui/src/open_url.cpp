/*
 * Opens a URL through the desktop's services, inside startWithTheSignalsWeWereStartedWith, and
 * returns whether Qt reports success.
 */
#include "platform/ui/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/program_signals.h"

namespace platform::ui {

bool openUrl(const QUrl& url) {
  bool opened = false;
  startWithTheSignalsWeWereStartedWith([&] { opened = QDesktopServices::openUrl(url); });
  return opened;
}

}  // namespace platform::ui
