#pragma once
// The common page of the search window: each page keeps the status text it reports and hands it
// to the window's status line while it is the page shown. Keys: function keys also reach the
// application's main window, and Tab leaves the page at its first and last tab stops.

#include <QString>
#include <QWidget>

#include "platform/ui/messages.h"

class QAbstractItemView;

namespace search {

// WM_USER + 1027: a page's status text for the window's status line (wParam: const QString*, or
// 0 to empty it).
inline constexpr platform::ui::UINT UM_SET_SEARCH_STATUS = platform::ui::WM_USER + 1027;

class SearchPageBase : public platform::ui::MessageTarget<QWidget> {
 public:
  explicit SearchPageBase(QWidget* parent);

  // Keeps the text; while the page is enabled it also goes to the window's status line.
  void SetStatusText(const QString& text);
  const QString& statusText() const { return statusText_; }
  // The application's main window (the program's top-level "Orlique2", else this page's own
  // top-level window), looked up on first need.
  QWidget* mainWindow();
  // The engine has given the page's window up (its map closed): a handler that comes back from a
  // loop of its own afterwards shows nothing on the map.
  void retire() { retired_ = true; }
  bool retired() const { return retired_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT, platform::ui::WPARAM,
                                      platform::ui::LPARAM) override {
    return 0;
  }

 protected:
  // Watches the page's controls for the key rules; call after the controls are made.
  void watchControls();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // True when the key was handled (not to be dispatched further).
  bool handleKey(QWidget* target, QKeyEvent* key);
  QWidget* firstTabStop() const;
  QWidget* lastTabStop() const;

  QString statusText_;
  QWidget* mainWindow_ = nullptr;
  bool retired_ = false;
};

// Rows a page's result list shows at the least.
inline constexpr int kListRows = 4;
// The height a result list needs to show `rows` rows of its font, with its header and its
// horizontal scroll bar when it has them.
int listHeightFor(const QAbstractItemView& list, int rows);

// The program's main window, looked up each time it is asked for: the one the program's presenter
// names, else (only on the user-interface thread, where windows may be looked through) the
// program's top-level "Orlique2"; null when there is none. Any thread.
QWidget* programMainWindow();
// The application's main window as the search library finds it: the program's, else `near`'s own
// top-level window.
QWidget* findMainWindow(const QWidget* near);
// Posts key-down and key-up of F1 to F12 on to `main`; false for any other key.
bool forwardFunctionKey(QWidget* main, const QKeyEvent& key);

}  // namespace search
