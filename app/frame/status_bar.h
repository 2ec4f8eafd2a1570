#pragma once
// The main window's status bar: the message pane and the latitude and longitude of the position
// under the cursor.

#include <QStatusBar>

class QLabel;
struct MapCoord;

namespace orlique {

class COQStatusBar : public QStatusBar {
 public:
  explicit COQStatusBar(QWidget* parent);

  void showPosition(const MapCoord& position);
  void clearPosition();
  QString latitudeText() const;
  QString longitudeText() const;
  // Room for the longest position text in the panes' font.
  int positionPaneWidth() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void sizePanes();

  QLabel* latitude_;
  QLabel* longitude_;
};

}  // namespace orlique
