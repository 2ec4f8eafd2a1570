#include "platform/ui/modal_loops.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "platform/ui/application.h"
#include "modal_loop_depth.h"
#include "platform/ui/message_box.h"

namespace platform::ui {
namespace {

// What the main loop does at its next turn, deferred deletions among it.
void mainLoopTurn() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A handler of the main loop runs a dialog modally; inside the dialog's loop (and inside a second
// loop within it) an object the handler still uses is given up. It lives on while the loops run,
// however many events they serve, and while the handler goes on after the outermost loop; the
// main loop frees it once the handler has returned.
TEST(ModalLoopsTest, AnObjectGivenUpInsideLoopsIsFreedOnlyOnceTheMainLoopHasItBack) {
  ensureApplication();
  QPointer<QObject> object = new QObject;
  bool aliveInsideLoops = false, aliveAfterLoops = false;
  QEventLoop mainLoop;
  QTimer::singleShot(0, &mainLoop, [&] {
    QDialog outer, inner;
    ScopedModalHook hook([&](QDialog& dialog) {
      if (&dialog == &outer) {
        runModal(inner);
      } else {
        deleteWhenLoopsEnd(object);
      }
      QCoreApplication::processEvents();
      aliveInsideLoops = !object.isNull();
      dialog.done(0);
    });
    runModal(outer);
    EXPECT_EQ(modalLoopDepth(), 0);
    QCoreApplication::processEvents();
    aliveAfterLoops = !object.isNull();
    mainLoop.quit();
  });
  mainLoop.exec();
  mainLoopTurn();
  EXPECT_TRUE(aliveInsideLoops);
  EXPECT_TRUE(aliveAfterLoops) << "freed under the handler that ran the loops";
  EXPECT_TRUE(object.isNull()) << "never freed";
}

TEST(ModalLoopsTest, AnObjectGivenUpOutsideAnyLoopIsFreedAtTheMainLoopsNextTurn) {
  ensureApplication();
  QPointer<QObject> object = new QObject;
  deleteWhenLoopsEnd(object);
  EXPECT_FALSE(object.isNull()) << "freed under its caller";
  mainLoopTurn();
  EXPECT_TRUE(object.isNull());
}

}  // namespace
}  // namespace platform::ui
