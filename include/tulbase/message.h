#pragma once
// A fixed banner text of the library, five lines each ending with a line feed.

#include "tulbase/export.h"

namespace tul {

TUL_EXPORT extern char const* const message_from_low_layer;

}  // namespace tul
