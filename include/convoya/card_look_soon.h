#pragma once
// The presence poll's look at the card drive asked for now, rather than at the poll's next turn; it
// returns at once, and the look is made and handled as the poll's are, off the user-interface
// thread: a map side that waits for the card (MapExport::WaitsForTheCardToStandStill) reads it
// again then. User-interface thread only.

#include "convoya/convoya_export.h"

namespace convoya {

CONVOYA_EXPORT void lookAtTheCardSoon();

}  // namespace convoya
