#pragma once
// The facility category code of every disc symbol layer: the index of the layer's name in the
// card's icon definition list.

#include <cstdint>
#include <vector>

namespace tilewright {

class CardFileSet;
class DiscManagement;

class CategoryCodeMap {
 public:
  static constexpr std::uint32_t kSymbolKind = 3;

  // Adds the name of every symbol layer of the disc to the card's icon definitions and keeps
  // the index each one gets.
  void Build(const DiscManagement& disc, CardFileSet& card);
  // 0 for a negative or unknown layer.
  std::int32_t Lookup(int layer) const;
  void Clear() { codes_.clear(); }
  std::size_t Size() const { return codes_.size(); }

 private:
  std::vector<std::int32_t> codes_;
};

}  // namespace tilewright
