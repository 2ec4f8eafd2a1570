#include "status_bar.h"

#include <QEvent>
#include <QFontInfo>
#include <QLabel>

#include "position_text.h"

namespace orlique {

COQStatusBar::COQStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName("StatusBar");
  setProperty("ctrlId", 59393);
  latitude_ = new QLabel(this);
  longitude_ = new QLabel(this);
  latitude_->setObjectName("LatitudePane");
  longitude_->setObjectName("LongitudePane");
  for (QLabel* pane : {latitude_, longitude_}) {
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    addPermanentWidget(pane);
  }
  sizePanes();
}

int COQStatusBar::positionPaneWidth() const {
  const int height = QFontInfo(font()).pixelSize();
  return 9 * (height > 0 ? height : 12);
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
