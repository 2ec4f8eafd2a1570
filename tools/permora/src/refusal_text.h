#pragma once
// The line that follows the failing call's line when the walk refused a path by its own rules: it
// names the step refused, why, and what the administrator can do.

#include <string>

#include "walk_refusal.h"

namespace permora {

// The line, ending in a newline; empty when `why` tells of no refusal (the system's own failure).
std::string explainRefusal(const WalkRefusal& why);

// The line that follows the failing call's line when the folder `path` was reached but its file
// system keeps no access lists: `ownerlessKind` names its kind ("exfat") when it keeps no owners or
// permissions either.
std::string explainNoAccessLists(const std::string& path, const std::string& ownerlessKind);

}  // namespace permora
