#pragma once
// The search data export's texts, by their resource ids, and the export pages' control texts.

#include <QString>

namespace searchexport {

enum ExportString : unsigned {
  IDS_FACILITY_COLUMN = 4668,
  IDS_CITY_COLUMN = 4670,
  IDS_SEARCH_FAILED = 4676,
  IDS_OTHER_PRODUCT = 4678,
  IDS_OVERWRITE_OTHER_DISC = 4691,
  IDS_SIZE_COLUMN = 4693,
  IDS_DISC_TITLE_COLUMN = 4696,
  IDS_NOT_CALCULATED = 4701,
  IDS_DELETE_ALL_CONFIRM = 4779,
  IDS_DATA_NAME_COLUMN = 4780,
  IDS_MAP_LABEL = 4781,
  IDS_CARD_NAME = 4782,
  IDS_SELECTION_CAPTION = 4784,
  IDS_DELETE_ONLY_CARD_FILES = 4785,
  IDS_TAKE_BACK_ONLY_RESERVED = 4786,
  IDS_NO_DATA_CAPTION = 4787,
  IDS_NOTHING_TO_DELETE = 4788,
  IDS_DELETE_CAPTION = 4789,
  IDS_OVERWRITE_CAPTION = 4790,
  IDS_DAMAGED_CARD_FILES = 4791,
  // Control texts of the pages and the panel, by their control ids.
  IDC_ADDRESS_FRAME = 4853,
  IDC_FACILITY_FRAME = 4854,
  IDC_RESET = 4855,
  IDC_NO_SEARCH_DATA = 4857,
  IDC_PREFECTURE_LABEL = 14657,
  IDC_FACILITY_LABEL = 14671,
  IDC_SELECT_ALL = 14778,
  IDC_RESERVE = 14765,
  IDC_RESERVE_DELETE = 14768,
  IDC_TAKE_BACK = 14850,
};

QString exportString(unsigned id);
// The same text in code page 932, for texts that go where the disc's texts go.
std::string exportStringCp932(unsigned id);

}  // namespace searchexport
