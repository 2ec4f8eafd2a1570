#pragma once
// What the user is told of a card write cut off: what putting it right did (finished or undone,
// the sheets the card lost or now holds), and, for a record the program did not see its own write
// leave, what putting it right would take off, as a question.

#include <QString>

#include "tilewright/tilewright.h"

namespace orlique {

// The box after a put-right: that a write of the program's was cut off (when, which map), that it
// was finished or undone, and what that means for the sheets on the card.
QString cutWriteDoneText(const KDF2CutWrite& done);
// The question before a put-right on the user's word: the record, and what would be taken off.
// `refused`: asked because a size calculation or a write was refused for it.
QString cutWriteOfferText(const KDF2CutWrite& offer, bool refused);

}  // namespace orlique
