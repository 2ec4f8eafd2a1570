#pragma once
// A fixed banner text of the library, five lines each ending with a line feed.

#include "tulbase/tulbase_export.h"

namespace tul {

TULBASE_EXPORT extern char const* const message_from_low_layer;

}  // namespace tul
