#pragma once
// The scale bar of a map frame: a small white shaped window near the frame's lower right corner
// with a round distance and a bar as long as that distance is on the map.

#include <QFont>
#include <QString>
#include <QPointer>
#include <QWidget>

namespace orlique {

// The distance the bar shows for a scale (metres per pixel) and its length in pixels: the
// distance 50 pixels cover, rounded half up to one significant digit and at least to tens.
struct ScaleBarLength {
  unsigned metres = 0;
  int pixels = 0;
  // "2Km" from 1000 metres on, "30m" below.
  QString label() const;
};
// A scale that is not a finite positive number gives the empty bar (0 m, 0 pixels).
ScaleBarLength scaleBarLength(double scale);

class ScaleWnd : public QWidget {
 public:
  static constexpr int kHeight = 14;
  // Gap to the parent's client right and bottom edges.
  static constexpr int kRightGap = 207;
  static constexpr int kBottomGap = 8;

  // Made in `parent` (the map frame's client area), shown.
  explicit ScaleWnd(QWidget* parent);

  // True (and repainted at once) when the scale differs from the one shown.
  bool SetScale(double scale);
  double scale() const { return scale_; }
  // Puts the window at its place in the parent.
  void Reposition();
  // Keeps the window `gap` pixels left of a column at the parent's right (the palette's, whose
  // width its font decides) instead of at the fixed gap to the parent's edge.
  // The window follows the column when it moves: the frame's layout may move it after the view's
  // resize has placed the window.
  void SetRightNeighbour(QWidget* neighbour, int gap);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reshape();

  QFont font_;
  double scale_ = 0.0;
  QPointer<QWidget> rightNeighbour_;
  int neighbourGap_ = 0;
};

}  // namespace orlique
