#pragma once
// The progress dialog's animation, drawn rather than played from a clip: cards of data moving
// along a track, slowly while sizes are calculated (kind 0) and into a card while writing or
// deleting (kind 1). It repeats until stopped.

#include <QBasicTimer>
#include <QWidget>

namespace convoya {

class ExportAnimation : public QWidget {
 public:
  explicit ExportAnimation(QWidget* parent = nullptr);

  // -1 stops it; 0 the size animation, 1 the write animation.
  void play(int kind);
  void stop() { play(-1); }
  int kind() const { return kind_; }
  int frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int kind_ = -1;
  int frame_ = 0;
  QBasicTimer timer_;
};

}  // namespace convoya
