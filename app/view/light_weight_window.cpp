#include "light_weight_window.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace orlique {
namespace {

// The frame and padding around the text: 8 pixels a side in the window's size, the text drawn
// 6 pixels in from every edge.
constexpr int kPadding = 16;
constexpr int kTextInset = 6;
// How far the window keeps from the pointer, each way.
constexpr int kPointerGap = 10;

}  // namespace

LightWeightWindow::LightWeightWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("LightWeight");
  setWindowTitle("LightWeight");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // Hiding on the first move over it needs the moves without a button held.
  setMouseTracking(true);
  setFont(textFont());
}

QFont LightWeightWindow::textFont() {
  QFont font(QString::fromUtf8("MS 明朝"));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QRect LightWeightWindow::placeNear(QPoint cursor, QSize size, const QRect& workArea) {
  const int w = size.width(), h = size.height(), g = kPointerGap;
  const QRect places[] = {
      QRect(cursor.x() - g - w, cursor.y() - g - h, w, h),  // above left
      QRect(cursor.x() + g, cursor.y() - g - h, w, h),      // above right
      QRect(cursor.x() + g, cursor.y() + g, w, h),          // below right
      QRect(cursor.x() - g - w, cursor.y() + g, w, h),      // below left
  };
  for (const QRect& place : places)
    if (workArea.contains(place.topLeft()) && workArea.contains(place.bottomRight())) return place;
  return places[3];
}

void LightWeightWindow::showText(const QString& text, QPoint cursor) {
  text_ = text;
  if (text_.isEmpty()) {
    erase();
    return;
  }
  const QFontMetrics metrics(font());
  int width = 0, height = 0;
  for (const QString& line : text_.split('\n')) {
    width = std::max(width, metrics.horizontalAdvance(line));
    height += metrics.height();
  }
  const QSize size(width + kPadding, height + kPadding);
  const QScreen* screen = QGuiApplication::screenAt(cursor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect workArea = screen ? screen->availableGeometry() : QRect(cursor, size);
  setGeometry(placeNear(cursor, size, workArea));
  show();
  raise();
  update();
}

void LightWeightWindow::erase() {
  hide();
  move(0, 0);
}

void LightWeightWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setFont(font());
  const QFontMetrics metrics(font());
  int y = kTextInset;
  for (const QString& line : text_.split('\n')) {
    painter.drawText(QRect(kTextInset, y, width() - 2 * kTextInset, metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    y += metrics.height();
  }
}

void LightWeightWindow::mouseMoveEvent(QMouseEvent*) { hide(); }

}  // namespace orlique
