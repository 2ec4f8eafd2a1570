/*
 * Pairs numeric ids with the lookups that turn them into text: appString() for a single text,
 * appStrings() for the whole table.
 */
#pragma once
// The program's string resources, by their resource ids.

#include "platform/ui/string_table.h"

namespace orlique {

// The numbers have gaps, 106 being followed by 1025, so each enumerator states its own value.
enum AppString : unsigned {
  IDS_OLE_INIT_FAILED = 101,
  IDS_SOUTH_LATITUDE = 103,
  IDS_NORTH_LATITUDE = 104,
  IDS_EAST_LONGITUDE = 105,
  IDS_WEST_LONGITUDE = 106,
  IDS_WRITE_COMPLETED = 1025,
  IDS_WRITE_COMPLETED_CAPTION = 1026,
  IDS_MAP_MODE_BUTTON = 1033,
  IDS_SEARCH_MODE_BUTTON = 1034,
  IDS_MAP_EXPORT = 11224,
  IDS_SEARCH_EXPORT = 11225,
  IDS_CARD_WRITE_PROTECTED = 61223,
  IDS_CARD_WRITE_PROTECTED_CAPTION = 61224,
  IDS_OTHER_USER_RUNNING = 61225,
  IDS_CARD_WRITE_FAILED_CAPTION = 61226,
  IDS_CARD_WRITE_FAILED = 61227,
  IDS_APP_TITLE = 57344,
};

const platform::ui::StringTable& appStrings();
QString appString(unsigned id);

}  // namespace orlique
