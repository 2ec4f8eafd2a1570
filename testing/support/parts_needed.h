#pragma once
// What a test does when a real part it needs cannot be set up where it runs: its own X server and
// window manager, a mount namespace, FUSE, a loop device, a session bus, or root to make them. On a
// developer's machine it skips and says why. On the CI (.ci/run sets ORLIQUE_CI=1), whose
// scripts/setup.sh installs every part, it fails with the same reason: a run that tested less
// never passes for a whole one.

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Whether this run must set up every part a test needs: ORLIQUE_CI is set and not "0".
bool everyPartRequired();

}  // namespace testsupport

// Ends the test (from its body or SetUp, as GTEST_SKIP does): skipped, or failed on the CI.
#define ORLIQUE_CANNOT_SET_UP(why)                                                             \
  do {                                                                                         \
    const std::string orliqueWhyNot_ = (why);                                                  \
    if (::testsupport::everyPartRequired())                                                    \
      GTEST_FAIL() << "a part the test needs cannot be set up, and the CI must have every one: " \
                   << orliqueWhyNot_;                                                          \
    GTEST_SKIP() << orliqueWhyNot_;                                                            \
  } while (false)
