/*
 * Turns a map scale into a round distance and draws it as a labelled bar in a small masked child
 * widget. SetScale stores the scale, and reshape and paintEvent each derive the bar from it, so
 * the mask and the drawing agree. Reposition has to follow reshape, because it places the window
 * by its right edge and needs the new width.
 */
#include "scale_bar.h"

#include <QEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <cmath>
#include <cstdint>

#include "scale_ladder.h"

namespace orlique {

QString ScaleBarLength::label() const {
  return metres >= 1000 ? QString("%1Km").arg(metres / 1000) : QString("%1m").arg(metres);
}

ScaleBarLength scaleBarLength(double scale) {
  ScaleBarLength bar;
  if (!isUsableScale(scale)) return bar;
  // The distance that 50 pixels cover, kept within 32 bits for absurdly wide scales.
  const double covered = std::trunc(scale * 50.0);
  const std::uint32_t m = covered >= 4.0e9 ? 4000000000u : static_cast<std::uint32_t>(covered);
  // d ends as a tenth of the rounding step; its 64 bits keep the sum below from overflowing. At
  // scale 30, m is 1500 and d is 100, so (1500 + 500) / 1000 * 1000 gives 2000 m and 66 pixels.
  std::uint64_t d = 1;
  while (m / d >= 100) d *= 10;
  bar.metres = static_cast<unsigned>((m + 5 * d) / (10 * d) * (10 * d));
  bar.pixels = static_cast<int>(std::trunc(bar.metres / scale));
  return bar;
}

ScaleWnd::ScaleWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("ScaleWnd");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  font_ = QFont("Arial");
  font_.setPixelSize(9);
  font_.setWeight(QFont::Bold);
  reshape();
  Reposition();
  show();
}

bool ScaleWnd::SetScale(double scale) {
  if (scale == scale_) return false;
  scale_ = scale;
  reshape();
  Reposition();
  // Called while the map view paints: the bar paints next, not inside that paint.
  update();
  return true;
}

void ScaleWnd::reshape() {
  // Three pixels of margin on either side of the bar; paintEvent relies on the same sum.
  const int w = scaleBarLength(scale_).pixels + 6;
  resize(w, kHeight);
  // A rectangle with clipped corners.
  const QPolygon outline(
      {{1, 0}, {w - 1, 0}, {w, 1}, {w, 12}, {w - 2, 14}, {2, 14}, {0, 12}, {0, 1}, {1, 0}});
  setMask(QRegion(outline));
}

void ScaleWnd::SetRightNeighbour(QWidget* neighbour, int gap) {
  // The old column has to lose the filter before the pointer is overwritten, or its events would
  // keep coming here.
  if (rightNeighbour_) rightNeighbour_->removeEventFilter(this);
  rightNeighbour_ = neighbour;
  neighbourGap_ = gap;
  if (neighbour) neighbour->installEventFilter(this);
  Reposition();
}

bool ScaleWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == rightNeighbour_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Show || event->type() == QEvent::Hide))
    Reposition();
  return QWidget::eventFilter(watched, event);
}

void ScaleWnd::Reposition() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // A hidden column, or a destroyed one (the QPointer is then null), gives way to the fixed gap.
  const int right = rightNeighbour_ && rightNeighbour_->isVisible() ? rightNeighbour_->x() - neighbourGap_
                                                                     : parent->width() - kRightGap;
  move(right - width(), parent->height() - kBottomGap - height());
  raise();
}

void ScaleWnd::paintEvent(QPaintEvent*) {
  const ScaleBarLength bar = scaleBarLength(scale_);
  const int w = bar.pixels + 6;
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, w, kHeight), Qt::white);
  painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.drawPolyline(QPolygon({{3, 4}, {3, 11}, {w - 3, 11}, {w - 3, 4}}));
  painter.setFont(font_);
  painter.setPen(Qt::black);
  painter.drawText(QRect(QPoint(4, 2), QPoint(w - 5 - 1, 11 - 1)),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextDontClip, bar.label());
}

}  // namespace orlique
