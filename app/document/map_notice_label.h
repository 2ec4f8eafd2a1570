#pragma once
// The map's copyright notice, in a small label over the lower left corner of the map view. It
// follows the view as it moves, grows and hides, lets the mouse through to the map, and stays
// out of the way while the map has no notice.

#include <QPointer>
#include <QWidget>

namespace orlique {

class MapNoticeLabel : public QWidget {
 public:
  // Gap between the label and the view's left and bottom edges.
  static constexpr int kGap = 4;
  static constexpr int kPadding = 3;

  explicit MapNoticeLabel(QWidget* parent);

  void setText(const QString& text);
  QString text() const { return text_; }
  // The view whose corner the label keeps to (a sibling of the label).
  void anchorTo(QWidget* view);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QString text_;
  QPointer<QWidget> view_;
};

}  // namespace orlique
