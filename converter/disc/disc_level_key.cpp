/*
 * Builds a level key from a level and a view-set text.
 */
#include "disc/disc_level_key.h"

namespace tilewright {

DiscLevelKey DiscLevelKey::fromText(int level, std::string_view viewSet) {
  int value = 0;
  if (!viewSet.empty() && viewSet.size() <= 2) {
    switch (viewSet[0]) {
      case 'A':
        value = 10;
        break;
      case 'B':
        value = 11;
        break;
      case 'C':
        value = 12;
        break;
      default:
        break;
    }
    // The apostrophe takes 9 off the letter's value: "B'" gives 11 - 9 = 2. An unknown letter or
    // another second character gives 0.
    if (viewSet.size() == 2) value = viewSet[1] == '\'' && value != 0 ? value - 9 : 0;
  }
  return DiscLevelKey(level, value);
}

}  // namespace tilewright
