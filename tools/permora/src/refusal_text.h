#pragma once
// The line that follows the failing call's line when the walk refused a path by its own rules: it
// names the step refused, why, and what the administrator can do.

#include <string>

#include "walk_refusal.h"

namespace permora {

// The line, ending in a newline; empty when `why` tells of no refusal (the system's own failure).
std::string explainRefusal(const WalkRefusal& why);

}  // namespace permora
