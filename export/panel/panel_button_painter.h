#pragma once
// Draws the export panel's two buttons itself: a black rectangle, inside it a push button frame
// (pushed while held down), the button's picture and, 5 pixels further, its text in black, the
// pair centred and shifted by one pixel while pushed, and a focus rectangle with the focus.

#include <QObject>

class QPushButton;

namespace convoya {

class PanelButtonPainter : public QObject {
 public:
  enum Picture { kCalculatePicture, kWritePicture };

  // Paints `button` from now on (it becomes the painter's parent).
  static void install(QPushButton* button, Picture picture);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PanelButtonPainter(QPushButton* button, Picture picture);
  Picture picture_;
};

}  // namespace convoya
