#pragma once
// The program's Qt application: every event of the program passes through its notify, which is
// where an exception that leaves an event handler is stopped. Qt cannot carry an exception
// through its event dispatch, and one that got out would end the program with the user's work;
// instead it is reported (log and message box) and the program goes on.

#include <QApplication>
#include <exception>

namespace orlique {

// Reports the exception of the handler of `event` at `receiver`: to the log, and in a message
// box on the user-interface thread (from another thread the box is posted there). A second
// exception while the box is up is logged only.
void reportEventException(QObject* receiver, QEvent* event, std::exception_ptr error);

// Runs `deliver` (the dispatch of `event` to `receiver`); an exception coming out of it is
// reported and the event counts as not handled.
template <class Deliver>
bool deliverGuarded(QObject* receiver, QEvent* event, Deliver&& deliver) {
  try {
    return deliver();
  } catch (...) {
    reportEventException(receiver, event, std::current_exception());
    return false;
  }
}

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    return deliverGuarded(receiver, event, [&] { return QApplication::notify(receiver, event); });
  }
};

}  // namespace orlique
