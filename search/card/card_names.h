#pragma once
// The folder numbers of the card's search data: prefectures "1" to "47" in the order of the
// disc's prefecture tables, facility names "1" to "5". Names are whole CP932 strings; a name or
// number that no row holds gives an empty string.

#include <string>

namespace cardsearch {

std::string PrefectureToFolderNumber(const std::string& prefecture);
std::string FolderNumberToPrefecture(const std::string& number);
std::string CategoryToFolderNumber(const std::string& facilityName);
std::string FolderNumberToCategory(const std::string& number);

}  // namespace cardsearch
