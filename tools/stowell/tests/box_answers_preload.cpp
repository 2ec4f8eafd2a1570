// Loaded into the program by a test (LD_PRELOAD): every message box is answered as the Enter key
// would answer it, with its default button, and its text goes to standard error, so that a test can
// run the program itself without anybody at the screen.
#include <cstdio>

#include "platform/ui/message_box.h"

namespace {

namespace pui = platform::ui;

int defaultButton(unsigned type) {
  const unsigned index = (type & pui::MB_DEFMASK) >> 8;
  switch (type & pui::MB_TYPEMASK) {
    case pui::MB_OKCANCEL:
      return index == 1 ? pui::IDCANCEL : pui::IDOK;
    case pui::MB_ABORTRETRYIGNORE:
      return index == 2 ? pui::IDIGNORE : index == 1 ? pui::IDRETRY : pui::IDABORT;
    case pui::MB_YESNOCANCEL:
      return index == 2 ? pui::IDCANCEL : index == 1 ? pui::IDNO : pui::IDYES;
    case pui::MB_YESNO:
      return index == 1 ? pui::IDNO : pui::IDYES;
    case pui::MB_RETRYCANCEL:
      return index == 1 ? pui::IDCANCEL : pui::IDRETRY;
    default:
      return pui::IDOK;
  }
}

[[gnu::constructor]] void answerEveryBox() {
  pui::detail::messageBoxHandler() = [](const pui::MessageBoxRequest& request) {
    std::fprintf(stderr, "box: %s\n", request.text.toUtf8().constData());
    return defaultButton(request.type);
  };
}

}  // namespace
