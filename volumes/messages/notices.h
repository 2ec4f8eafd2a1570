#pragma once
// Notices to the user: through the sole manager's prompter, on standard error without one.

#include <string>

#include "discora/volume_prompter.h"

namespace discora {

void notifyUser(const std::string& utf8Text, NoticeIcon icon);

}  // namespace discora
