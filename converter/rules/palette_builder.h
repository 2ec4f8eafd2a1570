#pragma once
// The card palette "QUENPAL" and the mapping of the disc's display colours onto it: one map of
// 16 palette indexes per display attribute table (style entry) of the disc, in section order.

#include <array>
#include <string>
#include <vector>

namespace tilewright {

class CardFileSet;
class ColorPalette;
class DiscManagement;

class PaletteBuilder {
 public:
  static constexpr const char* kPaletteName = "QUENPAL";
  static constexpr int kTableSize = 231;  // colours of table 0

  // Creates the palette in the card file set and names it in the map set.
  void Bind(CardFileSet& card);
  // Replaces table 0 by the rows R, G, B of a parameter file (the first 231 rows count). False
  // when the file cannot be read or lacks one of the columns. TKException 1 when table 0
  // cannot be made.
  bool ReadColourTable(const std::string& fileName);
  // Table 0 from the handheld's system palette.
  void FillSystemColours();
  // For every style entry of the disc and each of its colours 0..15 (first colour set), the
  // palette index of an equal colour, else of the nearest one.
  void BuildColourMaps(const DiscManagement& disc);
  // -1 outside the maps.
  int ColourIndex(int table, int colour) const;
  std::size_t MapCount() const { return maps_.size(); }

  ColorPalette* Palette() const { return palette_; }

 private:
  int EnsureTable();

  ColorPalette* palette_ = nullptr;
  std::vector<std::array<int, 16>> maps_;
};

}  // namespace tilewright
