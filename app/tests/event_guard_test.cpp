// The program's event dispatch: an exception that leaves an event handler (a disc taken out
// under a button, a card file that cannot be read) is reported and the program goes on.

#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <functional>
#include <stdexcept>

#include "application/guarded_application.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"

namespace apptest {
namespace {

// A receiver whose handler of the program's own events runs what the test gives it. (Qt's own
// input events are not used: unwinding through their dispatch loses the copies Qt makes of them.)
class ThrowingReceiver : public QObject {
 public:
  std::function<void()> onEvent;
  int events = 0;

  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++events;
    if (onEvent) onEvent();
    return true;
  }
};

TEST(EventDispatchGuard, AnExceptionLeavingAHandlerIsReportedAndTheProgramGoesOn) {
  platform::ui::ensureApplication();
  std::vector<platform::ui::MessageBoxRequest> boxes;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    return platform::ui::IDOK;
  });
  ThrowingReceiver receiver;
  const auto deliver = [&] {
    QEvent event(QEvent::User);
    // Through Qt's own dispatch, as the program's application delivers every event.
    return orlique::deliverGuarded(&receiver, &event,
                                   [&] { return QCoreApplication::instance()->notify(&receiver, &event); });
  };
  struct Case {
    std::function<void()> thrower;
    const char* said;
  };
  const Case cases[] = {
      {[] { throw TerravaSrchException(1016, "terrava_newBOBS"); }, "1016 terrava_newBOBS"},
      {[] { throw std::runtime_error("the card went away"); }, "the card went away"},
      {[] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    boxes.clear();
    receiver.onEvent = c.thrower;
    EXPECT_FALSE(deliver());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.said))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("予期しないエラーが発生しました。")));
  }
  // The next event is handled as ever.
  receiver.onEvent = nullptr;
  boxes.clear();
  EXPECT_TRUE(deliver());
  EXPECT_EQ(receiver.events, 4);
  EXPECT_TRUE(boxes.empty());
}

// An exception while the box of an earlier one is up goes to the log only, not into a pile of
// boxes.
TEST(EventDispatchGuard, AnExceptionWhileTheBoxIsUpIsLoggedOnly) {
  platform::ui::ensureApplication();
  ThrowingReceiver receiver;
  receiver.onEvent = [] { throw std::runtime_error("again"); };
  int shown = 0;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest&) {
    ++shown;
    QEvent event(QEvent::User);
    if (shown == 1)
      orlique::deliverGuarded(&receiver, &event,
                              [&] { return QCoreApplication::instance()->notify(&receiver, &event); });
    return platform::ui::IDOK;
  });
  orlique::reportEventException(&receiver, nullptr, std::make_exception_ptr(std::runtime_error("first")));
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace apptest
