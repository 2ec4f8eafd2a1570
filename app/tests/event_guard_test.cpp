// The program's event dispatch: an exception that leaves an event handler (a disc taken out
// under a button, a card file that cannot be read) is reported and the program goes on.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>
#include <functional>
#include <stdexcept>

#include "application/guarded_application.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"

namespace apptest {
namespace {

class ThrowingWidget : public QWidget {
 public:
  std::function<void()> onPress;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    ++presses;
    if (onPress) onPress();
  }
};

TEST(EventDispatchGuard, AnExceptionLeavingAHandlerIsReportedAndTheProgramGoesOn) {
  platform::ui::ensureApplication();
  std::vector<platform::ui::MessageBoxRequest> boxes;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    return platform::ui::IDOK;
  });
  ThrowingWidget widget;
  const auto press = [&] {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Through Qt's own dispatch, as the program's application delivers every event.
    return orlique::deliverGuarded(&widget, &event,
                                   [&] { return QCoreApplication::instance()->notify(&widget, &event); });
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
    widget.onPress = c.thrower;
    EXPECT_FALSE(press());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.said))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("予期しないエラーが発生しました。")));
  }
  // The next event is handled as ever.
  widget.onPress = nullptr;
  boxes.clear();
  press();
  EXPECT_EQ(widget.presses, 4);
  EXPECT_TRUE(boxes.empty());
}

// An exception while the box of an earlier one is up goes to the log only, not into a pile of
// boxes.
TEST(EventDispatchGuard, AnExceptionWhileTheBoxIsUpIsLoggedOnly) {
  platform::ui::ensureApplication();
  ThrowingWidget widget;
  widget.onPress = [] { throw std::runtime_error("again"); };
  int shown = 0;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest&) {
    ++shown;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    if (shown == 1)
      orlique::deliverGuarded(&widget, &event,
                              [&] { return QCoreApplication::instance()->notify(&widget, &event); });
    return platform::ui::IDOK;
  });
  orlique::reportEventException(&widget, nullptr, std::make_exception_ptr(std::runtime_error("first")));
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace apptest
