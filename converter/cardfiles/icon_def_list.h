#pragma once
// ICONDEF.DAT: the facility category names of a card directory. Index 0 is "未分類" and
// index 1 "その他"; every other name keeps the index it was first given.

#include <string>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

class IconDefList : public CardFileContent {
 public:
  // A name is written with a one-byte length rounded up to even; longer names are cut (at a
  // character boundary) to this many bytes.
  static constexpr std::size_t kMaxNameBytes = 254;

  IconDefList() { Reset(); }
  void Reset();  // only the two fixed entries
  // The index of an equal name, or the new name's index.
  int Add(const std::string& name);

  void Serialise(CardOutput& out) const override;
  // Reads the entries into the list (entries with an index above 1 land at their index; an
  // index beyond what the file's entry count can reach is skipped).
  void Read(CardInput& in);

  std::vector<std::string> names;
};

}  // namespace tilewright
