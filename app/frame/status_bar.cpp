/*
 * Shows a map position as two texts in sunken panes of the status bar. showPosition has
 * positionTexts make both strings and puts them in the labels. The panes' width is fixed
 * beforehand from the longest possible text, so they stay still while the position changes, and it
 * is measured again when the font or the style changes.
 */
#include "status_bar.h"

#include <QEvent>
#include <QLabel>
#include <algorithm>

#include "../resources/app_strings.h"
#include "position_text.h"

namespace orlique {

COQStatusBar::COQStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName("StatusBar");
  setProperty("ctrlId", 59393);
  latitude_ = new QLabel(this);
  longitude_ = new QLabel(this);
  latitude_->setObjectName("LatitudePane");
  longitude_->setObjectName("LongitudePane");
  // Permanent widgets sit at the right end, where a temporary status message does not cover them.
  for (QLabel* pane : {latitude_, longitude_}) {
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    addPermanentWidget(pane);
  }
  sizePanes();
}

int COQStatusBar::positionPaneWidth() const {
  // The longest text any of the four formats makes, in the pane's own font, with the pane's
  // frame and the room Qt leaves beside a framed label's text.
  const QFontMetrics metrics = latitude_->fontMetrics();
  // 179, 59 and 59.9 give the most digits each field can have. Latitude never needs three digits
  // of degrees, but both panes share the one width.
  int text = 0;
  for (unsigned format : {IDS_SOUTH_LATITUDE, IDS_NORTH_LATITUDE, IDS_EAST_LONGITUDE, IDS_WEST_LONGITUDE})
    text = std::max(text, metrics.horizontalAdvance(QString::asprintf(
                              appString(format).toUtf8().constData(), 179, 59, 59.9)));
  const QMargins margins = latitude_->contentsMargins();
  return text + margins.left() + margins.right() + metrics.horizontalAdvance(QLatin1Char('x'));
}

void COQStatusBar::sizePanes() {
  const int w = positionPaneWidth();
  latitude_->setFixedWidth(w);
  longitude_->setFixedWidth(w);
}

void COQStatusBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) sizePanes();
  QStatusBar::changeEvent(event);
}

void COQStatusBar::showPosition(const MapCoord& position) {
  const PositionTexts texts = positionTexts(position);
  latitude_->setText(texts.latitude);
  longitude_->setText(texts.longitude);
}

void COQStatusBar::clearPosition() {
  latitude_->clear();
  longitude_->clear();
}

QString COQStatusBar::latitudeText() const { return latitude_->text(); }
QString COQStatusBar::longitudeText() const { return longitude_->text(); }

}  // namespace orlique
