#pragma once
// The pages' reserve button: drawn by itself as a raised face with an arrow towards the card side
// and a dotted grip near its top and bottom edges; its text is kept for the accessibility tools.

#include <QPushButton>

namespace searchexport {

class BitmapButton : public QPushButton {
 public:
  BitmapButton(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace searchexport
