#pragma once
// The tests' wait for an event: handles the events of this thread until `done` holds, and gives up
// after `limit`, which grows with the test build's brakes (brake_limits.h) like every wait's limit.
// A test judges once what it judges has come, never after a fixed time: `done` names that event.

#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <utility>

#include "testing/support/brake_limits.h"

namespace testsupport {

template <class Done>
[[nodiscard]] bool waitFor(Done done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(std::move(done), underTheBrakes(static_cast<int>(limit.count())));
}

}  // namespace testsupport
