#pragma once
// Session notices from logind over the system bus: a lock of this session cancels a running
// export, an unlock redraws the map. Without logind (no system bus, no session) nothing is
// watched and nothing fails.

#include <QObject>

namespace orlique {

class MainFrame;

class SessionWatcher : public QObject {
  Q_OBJECT

 public:
  explicit SessionWatcher(MainFrame& frame);
  bool watching() const { return watching_; }

 private slots:
  void onLock();
  void onUnlock();

 private:
  MainFrame& frame_;
  bool watching_ = false;
};

}  // namespace orlique
