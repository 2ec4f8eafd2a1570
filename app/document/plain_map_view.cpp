/*
 * Shows one map in a widget and keeps the centre, scale and mark that the automation calls set.
 * OnInitialUpdate loads the view state from the document and tries to create a map window, whose
 * drawing thread then works on the two surfaces lent to it and has its notices queued as repaints
 * on the widget's thread. drawMap is where the automation calls change the state: it stores the
 * values first and then passes them to the map window, if there is one. Painting and cursor
 * positions each have a second path for a null window_.
 */
#include "plain_map_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "../frame/frame_messages.h"
#include "../selection/map_select_manager.h"
#include "map_doc_impl.h"
#include "pictora/exceptions.h"
#include "pictora/map_window.h"
#include "pictora/pictora_interface.h"
#include "platform/text.h"
#include "platform/ui/gdi_context.h"

namespace orlique {
namespace {

// Map units (2^32 to the full circle) per metre along a meridian of the Bessel ellipsoid.
constexpr double kUnitsPerMetre = 4294967296.0 / (2.0 * std::numbers::pi * 6377397.155);
// Automation gives positions in milliseconds of arc: 2^32 / (360 x 3600 x 1000) map units each.
constexpr double kAutomationToMapUnits = 3.314017975;

double latitudeRadians(std::int32_t y) { return double(y) / 4294967296.0 * 2.0 * std::numbers::pi; }

}  // namespace

// A drawing surface lent to the map window: a 32-bit image and its drawing context.
struct PlainMapView::Surface {
  // Declared before dc because members are built in this order: the comma expression below fills
  // the finished image white and then hands it to the context.
  QImage image;
  platform::ui::DeviceContext dc;
  Surface(int width, int height)
      : image(width, height, QImage::Format_RGB32), dc((image.fill(Qt::white), image)) {}
};

PlainMapView::PlainMapView(MapDocImpl& document, QWidget* parent) : QWidget(parent), document_(document) {
  setObjectName("MapView");
  setMouseTracking(true);
  setMinimumSize(64, 64);
  mapWindow_ = defaultMapWindow();
}

PlainMapView::~PlainMapView() {
  // The selection manager outlives every view: it must not call this one once it is gone.
  MapSelectManager& selection = MapSelectManager::GetSoleInstance();
  if (selection.GetMapView() == this) selection.SetMapView(nullptr);
  closeMapWindow();
  if (QWidget* top = window(); top && top != this) platform::ui::sendMessage(top, UM_CLEAR_POSITION, 0, 0);
}

// Runs from the destructor's body, while the members that the drawing thread's notices reach still
// exist. Clearing window_ makes a second call do nothing.
void PlainMapView::closeMapWindow() {
  if (!window_) return;
  // The drawing thread ends (joined) before the surfaces it draws on go.
  window_->DetachSurfaces();
  window_->Destroy(0);
  window_ = nullptr;
}

void PlainMapView::ClearAllMesh() {
  if (PictoraInterface* engine = document_.GetPictoraInterface()) engine->ClearAllMeshes();
}

void PlainMapView::EnableReadKDF2Mesh(bool on) {
  readCardTiles_ = on;
  if (!on) return;
  if (window_) window_->Redraw(1);
  RefreshMap();
}

// The view state is loaded first, since the centre and scale passed on below are read from it. A
// refused window is not fatal: window_ stays null and the view paints text instead.
void PlainMapView::OnInitialUpdate() {
  document_.GetDefaultMapInfo(mapWindow_);
  if (PictoraInterface* engine = document_.GetPictoraInterface()) {
    try {
      window_ = LMMapWindowInterface::Create(engine, this, 1, nullptr, 1);
    } catch (const PictoraException& e) {
      std::fprintf(stderr, "Orlique: no map window (drawing error %u)\n", unsigned(e.code));
      window_ = nullptr;
    }
  }
  if (window_) {
    attachSurfaces();
    const MapCoord centre{mapWindow_.drawnRect.centerX, mapWindow_.drawnRect.centerY};
    window_->SetCenter(&centre, 1, 0);
    window_->SetScale(mapWindow_.scale, 1, 1);
  }
  update();
}

// Needs a non-null window_. The old surfaces are detached first because the assignments below free
// them. The lower limit of 1 serves a view without any area, as a QImage with a side of 0 is null
// and cannot be painted on.
void PlainMapView::attachSurfaces() {
  window_->DetachSurfaces();
  front_ = std::make_unique<Surface>(std::max(1, width()), std::max(1, height()));
  back_ = std::make_unique<Surface>(std::max(1, width()), std::max(1, height()));
  window_->AttachSurfaces(&front_->dc, &back_->dc, 1);
}

void PlainMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!window_) return;
  attachSurfaces();
  window_->Redraw(1);
}

void PlainMapView::OnRenderingDone(unsigned long) {
  // On the drawing thread: the view repaints on its own thread.
  QMetaObject::invokeMethod(
      this, [this] { update(); }, Qt::QueuedConnection);
}

void PlainMapView::OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double, double) {
  dc->fillSolidRect(platform::ui::Rect{rect.left, rect.top, rect.right, rect.bottom}, 0x00F0D8B0);
}

void PlainMapView::GetMapInfo(MapWindow& view) {
  // Only this view moves its map window, so the view state it asked for is the map's.
  mapWindow_.clientRect = {0, 0, width(), height()};
  view = mapWindow_;
}

// Without a map window, the pixel offset from the middle becomes metres through the scale and then
// map units. At 10 m per pixel, 100 pixels to the right are 1000 m, about 107186 units on the
// equator; at 60 degrees the cosine of 0.5 doubles that to about 214371.
MapCoord PlainMapView::positionAt(const QPoint& point) const {
  if (window_) {
    MapCoord out;
    window_->Point2MapCoord(pictora::Point{point.x(), point.y()}, &out);
    return out;
  }
  const double unitsPerPixel = mapWindow_.scale * kUnitsPerMetre;
  // Meridians close up towards the poles; the floor of 0.01 limits the stretch to a hundredfold
  // and keeps the divisor away from zero.
  const double cosine = std::max(0.01, std::cos(latitudeRadians(mapWindow_.drawnRect.centerY)));
  const double dx = (point.x() - width() / 2.0) * unitsPerPixel / cosine;
  const double dy = -(point.y() - height() / 2.0) * unitsPerPixel;
  // Positions wrap as binary angles do.
  const auto wrap = [](double value) {
    return std::int32_t(std::uint32_t(std::int64_t(std::llround(value)) & 0xFFFFFFFF));
  };
  return MapCoord{wrap(mapWindow_.drawnRect.centerX + dx), wrap(mapWindow_.drawnRect.centerY + dy)};
}

void PlainMapView::mouseMoveEvent(QMouseEvent* event) {
  MapCoord position = positionAt(event->position().toPoint());
  // This must be sent, not posted: it carries the address of a local that is gone once this method
  // returns.
  platform::ui::sendMessage(window(), UM_SHOW_POSITION, 0, reinterpret_cast<platform::ui::LPARAM>(&position));
  QWidget::mouseMoveEvent(event);
}

void PlainMapView::leaveEvent(QEvent* event) {
  platform::ui::sendMessage(window(), UM_CLEAR_POSITION, 0, 0);
  QWidget::leaveEvent(event);
}

void PlainMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (window_) {
    painter.fillRect(rect(), Qt::white);
    try {
      platform::ui::DeviceContext* picture = window_->LockSurface(0);
      if (QImage* image = picture->surface()) painter.drawImage(0, 0, *image);
      window_->UnlockSurface(picture);
    } catch (const PictoraException&) {
      // No picture yet: the next notice of the drawing thread repaints.
    }
    const QString notice = QString::fromStdString(platform::cp932ToUtf8Lossy(document_.GetCopyrightString()));
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignBottom, notice);
  } else {
    paintWithoutPicture(painter);
  }
  if (markShown_) {
    // drawMap centres the view on the marked position, so the mark is a fixed cross in the middle
    // and needs no projection.
    const QPoint centre = rect().center();
    painter.setPen(QPen(Qt::red, 2));
    painter.drawLine(centre - QPoint(8, 0), centre + QPoint(8, 0));
    painter.drawLine(centre - QPoint(0, 8), centre + QPoint(0, 8));
  }
}

void PlainMapView::paintWithoutPicture(QPainter& painter) {
  painter.fillRect(rect(), QColor(0xF2, 0xEF, 0xE6));
  painter.setPen(QColor(0x40, 0x40, 0x40));
  QFont font = painter.font();
  font.setPointSize(font.pointSize() + 4);
  painter.setFont(font);
  const QString notice = QString::fromStdString(platform::cp932ToUtf8Lossy(document_.GetCopyrightString()));
  // Here arg works on the last piece alone, so a percent sign followed by a digit in the title or
  // notice stays as it is.
  const QString lines =
      document_.title() + "\n" + notice + QString("\n\n%1 m/pixel").arg(mapWindow_.scale, 0, 'f', 2);
  painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, lines);
}

bool PlainMapView::mainWindowIsModal() const { return QApplication::activeModalWidget() != nullptr; }

// The state is stored even without a map window, because positionAt and the text display work from
// it. A scale that is negative or not a number fails the test below just as 0 does.
void PlainMapView::drawMap(const MapCoord& centre, double scale, bool showMark) {
  mapWindow_.drawnRect.centerX = centre.x;
  mapWindow_.drawnRect.centerY = centre.y;
  if (scale > 0.0) mapWindow_.scale = scale;
  markShown_ = showMark;
  if (window_) {
    window_->SetCenter(&centre, 1, 0);
    window_->SetScale(mapWindow_.scale, 1, 1);
  }
  update();
}

double PlainMapView::AutomationGetScale() { return mapWindow_.scale; }

void PlainMapView::AutomationSetScale(double scale) {
  if (mainWindowIsModal()) return;
  // Automation may send any double; only a finite positive scale means something to a view.
  if (!std::isfinite(scale) || scale <= 0.0) return;
  drawMap(MapCoord{mapWindow_.drawnRect.centerX, mapWindow_.drawnRect.centerY}, scale, false);
}

void PlainMapView::AutomationMoveTo(long latitude, long longitude) {
  if (mainWindowIsModal()) return;
  // Longitude goes first, as x. 35 degrees are 126000000 milliseconds and become 417566264 units,
  // cut towards zero. The scale of 0 keeps the current one, and a mark shown before disappears.
  drawMap(MapCoord{std::int32_t(std::trunc(double(longitude) * kAutomationToMapUnits)),
                   std::int32_t(std::trunc(double(latitude) * kAutomationToMapUnits))},
          0.0, false);
}

bool PlainMapView::AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                                      const QString&) {
  if (mainWindowIsModal()) return false;
  const MapCoord position{std::int32_t(std::trunc(double(longitude) * kAutomationToMapUnits)),
                          std::int32_t(std::trunc(double(latitude) * kAutomationToMapUnits))};
  // The factor is above 1, so only zero for both inputs gives this position; the view then stays
  // as it was.
  if (position.x == 0 && position.y == 0) return false;
  // The plain view shows its mark without an icon: icons on the map come with the drawing view.
  drawMap(position, std::isfinite(scale) ? scale : 0.0, showMark);
  return true;
}

}  // namespace orlique
