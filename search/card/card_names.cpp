/*
 * Translates between names and folder numbers by position in two ordered tables. The four public
 * functions each pick a table and hand it to one of two linear searches, which compare whole
 * strings. Reordering a table would make existing folders on a card stand for other names.
 */
#include "card/card_names.h"

#include <array>
#include <span>

#include "disc/disc_index.h"

namespace cardsearch {
namespace {

// The facility names as the disc names its facility trees (half-width katakana where shown).
const std::array<std::string, 5>& facilityNames() {
  static const std::array<std::string, 5> names = {
      std::string("\xDA\xBC\xDE\xAC\xB0\x8F\xEE\x95\xF1"),  // ﾚｼﾞｬｰ情報
      std::string("\xC0\xB3\xDD\x8F\xEE\x95\xF1"),          // ﾀｳﾝ情報
      std::string("\x8C\xF0\x92\xCA\x8B\x40\x8A\xD6"),      // 交通機関
      std::string("\xB6\xB0\x97\x70\x95\x69\x93\x58"),      // ｶｰ用品店
      std::string("\xBB\xB0\xCB\xDE\xBD"),                  // ｻｰﾋﾞｽ
  };
  return names;
}

// Numbers start at 1: the name at index 4 gives "5".
std::string numberOf(std::span<const std::string> names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return std::to_string(i + 1);
  }
  return {};
}

// Compares decimal text instead of parsing it, so "01", "0" or "x" matches no row and cannot raise
// a conversion error.
std::string nameOf(std::span<const std::string> names, const std::string& number) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::to_string(i + 1) == number) return names[i];
  }
  return {};
}

}  // namespace

std::string PrefectureToFolderNumber(const std::string& prefecture) {
  return numberOf(prefectureNames(), prefecture);
}
std::string FolderNumberToPrefecture(const std::string& number) { return nameOf(prefectureNames(), number); }
std::string CategoryToFolderNumber(const std::string& facilityName) {
  return numberOf(facilityNames(), facilityName);
}
std::string FolderNumberToCategory(const std::string& number) { return nameOf(facilityNames(), number); }

}  // namespace cardsearch
