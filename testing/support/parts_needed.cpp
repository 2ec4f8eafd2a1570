/*
 * Reads ORLIQUE_CI afresh on each call; unset, empty or exactly "0" means no.
 */
#include "testing/support/parts_needed.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

bool everyPartRequired() {
  const char* ci = std::getenv("ORLIQUE_CI");
  return ci && *ci && std::strcmp(ci, "0") != 0;
}

}  // namespace testsupport
