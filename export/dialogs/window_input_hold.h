#pragma once
// Holds back the user's input to one window — the mouse, the keys, the wheel, its shortcuts and
// menus — as a modal dialog over it would, while it is held; unlike a modal dialog it lets the
// window manager's close of that window through (Alt+F4, its close box, a logout).

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace convoya {

class WindowInputHold : public QObject {
 public:
  explicit WindowInputHold(QWidget* window);
  ~WindowInputHold() override;
  WindowInputHold(const WindowInputHold&) = delete;
  WindowInputHold& operator=(const WindowInputHold&) = delete;

  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace convoya
