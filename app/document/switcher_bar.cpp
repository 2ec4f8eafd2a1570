/*
 * Draws a bar with two tabs that choose the mode of the map frame. The bar keeps no mode of its
 * own: a click or a UM_SWITCH_MODE message goes to the frame's ChangeMode, and painting asks the
 * frame for its mode, so a mode change needs nothing here but repaints. The icons and tab edges
 * are drawn in code on a magenta ground, which transparentKey clears just before a tab paints
 * them. Each tab is composed off-screen, while the bar paints its own edge and the strip that
 * joins it to the current tab.
 */
#include "switcher_bar.h"

#include <QFontDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "../frame/frame_messages.h"
#include "../resources/app_strings.h"
#include "map_frame.h"

namespace orlique {
namespace {

const QColor kMagenta(255, 0, 255);
const QColor kOutline(0x80, 0x80, 0x80);
const QColor kDarkShadow(0x40, 0x40, 0x40);
const QColor kRightShade(0xC8, 0xC8, 0xC0);
const QColor kTabBehindColour(0xDD, 0xDD, 0xD6);
constexpr int kEdgeWidth = 5;
constexpr int kIconWidth = 50;
constexpr int kIconHeight = 20;

QImage keyed(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kMagenta);
  return image;
}

// A tab's left or right edge: the outline with a rounded top corner, a light line inside on the
// left and a shade inside on the right; the body between is the tab's own colour, drawn under it.
QImage edgePicture(bool left, int height) {
  // The floor of 4 rows leaves room for the rounded corner even with the default height of 0.
  QImage image = keyed(kEdgeWidth, std::max(height, 4));
  // Here x counts inwards from the outer side, so one set of coordinates serves both edges: x 0 is
  // column 0 on the left and column 4 on the right.
  const auto put = [&](int x, int y, const QColor& c) {
    if (y < image.height()) image.setPixelColor(left ? x : kEdgeWidth - 1 - x, y, c);
  };
  for (int y = 3; y < image.height(); ++y) put(0, y, kOutline);
  put(1, 2, kOutline);
  put(2, 1, kOutline);
  for (int x = 3; x < kEdgeWidth; ++x) put(x, 0, kOutline);
  const QColor inner = left ? QColor(Qt::white) : kRightShade;
  for (int y = 3; y < image.height(); ++y) put(1, y, inner);
  put(2, 2, inner);
  if (left)
    for (int x = 3; x < kEdgeWidth; ++x) put(x, 1, inner);
  return image;
}

// The inside of a tab's outline.
void fillBody(QPainter& p, const QRect& tab, const QColor& colour) {
  // The first two rows are narrower to follow the rounded corner: the outline stands at x 2 in row
  // 1 and at x 1 in row 2, so the body starts at x 3 and x 2 there. Anything wider would show
  // outside the corner, where the edge pictures are transparent.
  p.fillRect(QRect(QPoint(tab.left() + 1, tab.top() + 3), tab.bottomRight() - QPoint(1, 0)), colour);
  p.fillRect(QRect(QPoint(tab.left() + 3, tab.top() + 1), QPoint(tab.right() - 3, tab.top() + 1)), colour);
  p.fillRect(QRect(QPoint(tab.left() + 2, tab.top() + 2), QPoint(tab.right() - 2, tab.top() + 2)), colour);
}

// A folded map with a route over it, in the left 18 pixels.
QImage mapIcon() {
  QImage image = keyed(kIconWidth, kIconHeight);
  QPainter p(&image);
  const QColor panels[3] = {QColor(0xA8, 0xD8, 0x98), QColor(0xF2, 0xE8, 0xB0), QColor(0xA8, 0xD8, 0x98)};
  for (int i = 0; i < 3; ++i) {
    const int x = 1 + 5 * i;
    // The middle panel sits one pixel higher, which matches the zigzag of the outline drawn below.
    const int lift = i % 2 ? 1 : 0;
    p.fillRect(QRect(x, 3 - lift, 5, 14), panels[i]);
  }
  p.setPen(QColor(0x50, 0x60, 0x50));
  p.drawPolyline(QPolygon({{1, 3}, {6, 2}, {11, 3}, {16, 2}, {16, 15}, {11, 16}, {6, 15}, {1, 16}, {1, 3}}));
  p.drawLine(6, 2, 6, 15);
  p.drawLine(11, 3, 11, 16);
  p.setPen(QPen(QColor(0xD0, 0x30, 0x20), 2));
  p.drawPolyline(QPolygon({{3, 13}, {7, 9}, {10, 10}, {14, 5}}));
  return image;
}

// A card of search data under a magnifier, in the left 18 pixels.
QImage searchIcon() {
  QImage image = keyed(kIconWidth, kIconHeight);
  QPainter p(&image);
  p.setPen(QColor(0x50, 0x50, 0x60));
  p.setBrush(Qt::white);
  p.drawRect(QRect(1, 2, 11, 14));
  p.setPen(QColor(0x70, 0x80, 0xA0));
  for (int y : {5, 8, 11}) p.drawLine(3, y, 9, y);
  // Switched on only now, so that the straight lines of the card stay sharp while the round lens
  // is smoothed.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x20, 0x40, 0x90), 2));
  p.setBrush(QColor(0xC8, 0xE0, 0xF8));
  p.drawEllipse(QRectF(7.5, 6.5, 7, 7));
  p.setPen(QPen(QColor(0x20, 0x40, 0x90), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14, 14), QPointF(16.5, 16.5));
  return image;
}

// The light that runs from the current tab's left edge into the strip, 98 x 1.
QImage stripLine() {
  QImage image(98, 1, QImage::Format_RGB32);
  for (int x = 0; x < image.width(); ++x) {
    // Runs from 0 at the first pixel to exactly 1 at x 97: the line starts as white (255, 255,
    // 255) and ends as the tab colour (241, 241, 236), so it merges into the strip without a
    // visible end.
    const double t = double(x) / (image.width() - 1);
    image.setPixelColor(x, 0,
                        QColor(int(255 + (kTabColour.red() - 255) * t), int(255 + (kTabColour.green() - 255) * t),
                               int(255 + (kTabColour.blue() - 255) * t)));
  }
  return image;
}

// Magenta becomes transparent.
QImage transparentKey(const QImage& picture) {
  // Only an exact match of the key is cleared; a colour mixed with magenta stays opaque. The alpha
  // byte is masked off because it is 0xFF after the conversion.
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] & 0xFFFFFF) == 0xFF00FF) row[x] = 0;
  }
  return image;
}

QColor faceColour(const QWidget* widget) { return widget->palette().color(QPalette::Button); }

}  // namespace

QImage switcherPicture(int id, int height) {
  switch (id) {
    case IDB_MAP_TAB_ICON:
      return mapIcon();
    case IDB_SEARCH_TAB_ICON:
      return searchIcon();
    case IDB_TAB_LEFT_EDGE:
      return edgePicture(true, height);
    case IDB_TAB_RIGHT_EDGE:
      return edgePicture(false, height);
    case IDB_TAB_STRIP_LINE:
      return stripLine();
    default:
      return {};
  }
}

ExportDataSwitchBtn::ExportDataSwitchBtn(MapFrame& frame, int id, int mode, const QString& caption,
                                         QWidget* parent)
    : QAbstractButton(parent),
      frame_(frame),
      mode_(mode),
      iconId_(mode == 0 ? IDB_MAP_TAB_ICON : IDB_SEARCH_TAB_ICON) {
  setProperty("ctrlId", id);
  setText(caption);
  QFont gui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  setFont(gui);
}

bool ExportDataSwitchBtn::current() const { return frame_.GetExportMode() == mode_; }

void ExportDataSwitchBtn::paintEvent(QPaintEvent*) {
  QImage off(size(), QImage::Format_RGB32);
  off.fill(faceColour(this));
  {
    // The enclosing block ends this painter before the finished image is drawn on the widget.
    QPainter p(&off);
    QRect tab = rect();
    if (!current()) tab.adjust(2, 2, -2, 0);
    // The body, with its top outline and light; the tab behind is a shade darker.
    fillBody(p, tab, current() ? kTabColour : kTabBehindColour);
    p.setPen(kOutline);
    p.drawLine(tab.left() + kEdgeWidth, tab.top(), tab.right() - kEdgeWidth, tab.top());
    p.setPen(Qt::white);
    p.drawLine(tab.left() + kEdgeWidth, tab.top() + 1, tab.right() - kEdgeWidth, tab.top() + 1);
    // The edges go on after the body and the top lines; their transparent pixels let the tab's own
    // colour show through.
    p.drawImage(tab.topLeft(), transparentKey(switcherPicture(IDB_TAB_LEFT_EDGE, tab.height())));
    p.drawImage(QPoint(tab.right() - kEdgeWidth + 1, tab.top()),
                transparentKey(switcherPicture(IDB_TAB_RIGHT_EDGE, tab.height())));

    // The icon and the caption as one pair in the middle of the tab.
    const QFontMetrics metrics(font());
    const int captionWidth = metrics.horizontalAdvance(text());
    // The caption starts 20 pixels after the icon picture's left edge, over its empty part. With a
    // caption of 80 pixels the pair is 100 wide, so in a tab of 200 the icon starts at 50 and the
    // caption at 70. If the pair is too wide to be centred, the icon stays 7 pixels from the tab's
    // left side.
    const int pairWidth = kIconWidth - kCaptionOverlap + captionWidth;
    const int iconX = std::max(tab.left() + kEdgeWidth + 2, tab.left() + (tab.width() - pairWidth) / 2);
    const int iconY = tab.top() + (tab.height() - kIconHeight) / 2 + 1;
    p.drawImage(QPoint(iconX, iconY), transparentKey(switcherPicture(iconId_)));
    const QRect caption(iconX + kIconWidth - kCaptionOverlap, tab.top() + 1, captionWidth + 1, tab.height() - 1);
    p.setFont(font());
    p.setPen(palette().color(QPalette::ButtonText));
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
      p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
      p.drawRect(caption.adjusted(-2, 3, 1, -4));
    }
  }
  QPainter(this).drawImage(0, 0, off);
}

ExportDataSwitchWnd::ExportDataSwitchWnd(MapFrame& frame) : frame_(frame) {
  setObjectName("Switcher");
  setFixedHeight(kHeight);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  mapButton_ = new ExportDataSwitchBtn(frame, kMapButton, 0, appString(IDS_MAP_MODE_BUTTON), this);
  searchButton_ = new ExportDataSwitchBtn(frame, kSearchButton, 1, appString(IDS_SEARCH_MODE_BUTTON), this);
  connect(mapButton_, &QAbstractButton::clicked, this, [this] { frame_.ChangeMode(0); });
  connect(searchButton_, &QAbstractButton::clicked, this, [this] { frame_.ChangeMode(1); });
}

platform::ui::LRESULT ExportDataSwitchWnd::handleMessage(platform::ui::UINT message,
                                                         platform::ui::WPARAM wParam, platform::ui::LPARAM) {
  if (message == UM_SWITCH_MODE) frame_.ChangeMode(int(wParam));
  return 0;
}

// The argument is not used: the tabs and the strip read the frame's mode when they paint, so the
// frame must hold the new mode by then. Both tabs are repainted because one rises as the other
// drops back.
void ExportDataSwitchWnd::markMode(int) {
  mapButton_->update();
  searchButton_->update();
  update();
}

void ExportDataSwitchWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tabs share the client area inside the edge, each a pixel in from its side; they end where
  // the client area ends, over the strip of the edge.
  const int cx = width() - 2 * kEdge, cy = height() - 2 * kEdge;
  // For a bar 400 wide, cx is 396: the tabs cover x 3 to 199 and 200 to 396 and meet without a
  // gap. In height they cover rows 3 to 27 of the 30, just above the two edge rows.
  mapButton_->setGeometry(kEdge + 1, kEdge + 1, cx / 2 - 1, cy - 1);
  searchButton_->setGeometry(kEdge + cx / 2, kEdge + 1, cx / 2 - 1, cy - 1);
}

void ExportDataSwitchWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor face = faceColour(this);
  p.fillRect(rect(), face);
  // The sunken edge.
  const int r = width() - 1, b = height() - 1;
  p.setPen(kOutline);
  p.drawLine(0, 0, r, 0);
  p.drawLine(0, 0, 0, b);
  p.setPen(Qt::white);
  p.drawLine(0, b, r, b);
  p.drawLine(r, 0, r, b);
  p.setPen(kDarkShadow);
  p.drawLine(1, 1, r - 1, 1);
  p.drawLine(1, 1, 1, b - 1);
  p.setPen(face.lighter(110));
  p.drawLine(1, b - 1, r - 1, b - 1);
  p.drawLine(r - 1, 1, r - 1, b - 1);
  // Under the current tab the edge opens into a strip of the tab colour.
  const QWidget* tab = button(frame_.GetExportMode());
  if (!tab) return;
  // Painted after the edge because it replaces part of it: with b at 29 it covers rows 28 and 29,
  // the two bottom edge lines. It is a pixel narrower than the tab on each side, so it lies within
  // the tab's outline.
  const QRect strip(tab->x() + 1, b - kEdge + 1, tab->width() - 2, kEdge);
  p.fillRect(strip, kTabColour);
  const QImage line = switcherPicture(IDB_TAB_STRIP_LINE);
  // The source is cut to the strip's width, so that under a narrow tab the light does not run on
  // over the edge beside it.
  p.drawImage(QPoint(strip.left(), b - kEdge + 1), line, QRect(0, 0, std::min(line.width(), strip.width()), 1));
}

}  // namespace orlique
