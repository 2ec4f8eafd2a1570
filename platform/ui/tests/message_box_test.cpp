/*
 * Checks that messageBox answers by itself while setProgramEnding(true) is in force, leaving the
 * installed handler uncalled, and that the handler answers again once the flag is cleared.
 */
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/application.h"

namespace platform::ui {
namespace {

TEST(MessageBoxTest, WhileTheProgramEndsNoBoxAsksAndEachGivesItsStopAnswer) {
  ensureApplication();
  int asked = 0;
  ScopedMessageBoxHandler handler([&](const MessageBoxRequest&) {
    ++asked;
    // IDRETRY is not among the answers in the table below, so a reply that came from the handler
    // cannot pass for a stop answer.
    return IDRETRY;
  });
  struct Case {
    unsigned type;
    int answer;
  };
  const std::vector<Case> cases = {{MB_OK, IDOK},
                                   {MB_OKCANCEL, IDCANCEL},
                                   {MB_YESNOCANCEL, IDCANCEL},
                                   {MB_YESNO, IDNO},
                                   {MB_RETRYCANCEL, IDCANCEL},
                                   {MB_ABORTRETRYIGNORE, IDABORT}};
  setProgramEnding(true);
  for (const Case& c : cases)
    EXPECT_EQ(messageBox(nullptr, "text", "caption", c.type | MB_ICONQUESTION | MB_DEFBUTTON2), c.answer)
        << c.type;
  EXPECT_EQ(asked, 0);
  setProgramEnding(false);
  EXPECT_EQ(messageBox(nullptr, "text", "caption", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace platform::ui
