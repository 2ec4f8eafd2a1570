#pragma once
// The small information window that names the map object under a resting pointer. It never takes
// the focus, sizes itself to its text, keeps clear of the pointer on whichever side of it fits the
// screen's work area, and goes away as soon as the pointer moves over it.

#include <QFont>
#include <QString>
#include <QWidget>

namespace orlique {

class LightWeightWindow : public QWidget {
 public:
  LightWeightWindow();

  // Shows `text` (lines split at "\n") beside the pointer at global position `cursor`, without
  // activating the window. An empty text shows nothing.
  void showText(const QString& text, QPoint cursor);
  // Takes the window off the screen; it stays ready for the next text.
  void erase();
  const QString& text() const { return text_; }

  // The window's place for a pointer at `cursor`: the first of above left, above right, below
  // right and below left (10 pixels clear of the pointer each way) that lies wholly in
  // `workArea`, else the last.
  static QRect placeNear(QPoint cursor, QSize size, const QRect& workArea);
  // The font of the window's text.
  static QFont textFont();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QString text_;
};

}  // namespace orlique
