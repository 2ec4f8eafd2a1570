#pragma once
// The export manager's looks at the card drive: the platform's card looker, every look asked for
// made in its turn. The manager compares each look with the card it read (its epochs) itself.

#include "platform/ui/card_looker.h"

namespace convoya {

using platform::ui::CardLooker;

}  // namespace convoya
