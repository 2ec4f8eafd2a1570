/*
 * Fills the card's palette and translates the disc's display colours into indexes of it. Bind
 * comes first, then one of the two ways to fill table 0, then BuildColourMaps, because the maps
 * hold indexes found in the palette as it stands at that moment. Filling the table again does not
 * refresh them.
 */
#include "rules/palette_builder.h"

#include "cardfiles/card_file_set.h"
#include "csv/cn_csv2.h"
#include "csv/param_file_path.h"
#include "disc/disc_management.h"
#include "icons/handheld_palette.h"
#include "rules/tk_exception.h"

namespace tilewright {

// The pointer leads into the card file set, which must therefore outlive the builder's use of the
// palette.
void PaletteBuilder::Bind(CardFileSet& card) {
  palette_ = &card.palettes[kPaletteName];
  card.mapSet.paletteName = kPaletteName;
}

int PaletteBuilder::EnsureTable() {
  if (!palette_) throw TKException{TKException::kCannotCreate};
  if (palette_->Ranges().empty() && palette_->AddRange(0, kTableSize) < 0)
    throw TKException{TKException::kCannotCreate};
  return 0;
}

bool PaletteBuilder::ReadColourTable(const std::string& fileName) {
  const int table = EnsureTable();
  CnCSV2 csv;
  if (!csv.Load(ParamFilePath(fileName))) return false;
  const int red = csv.ColumnIndex("R");
  const int green = csv.ColumnIndex("G");
  const int blue = csv.ColumnIndex("B");
  if (red < 0 || green < 0 || blue < 0) return false;
  // Cleared only once the file and its columns are known to be there, so a failed read keeps the
  // old colours.
  palette_->ClearRange(table);
  for (int i = 0; i < csv.RowCount(); ++i) {
    const CnCSV2::Row& row = csv.GetRow(i);
    // Only the low eight bits count, so 256 gives 0 and -1 gives 255. Red goes lowest: 1, 2, 3
    // pack to 0x030201.
    const auto byte = [&](int column) { return static_cast<std::uint32_t>(row.Int(column)) & 0xFF; };
    // A full table refuses the colour: rows beyond the table's size are not taken.
    palette_->AddColour(table, byte(red) | byte(green) << 8 | byte(blue) << 16);
  }
  return true;
}

void PaletteBuilder::FillSystemColours() {
  const int table = EnsureTable();
  palette_->ClearRange(table);
  for (std::uint32_t colour : HandheldSystemPalette()) palette_->AddColour(table, colour);
}

void PaletteBuilder::BuildColourMaps(const DiscManagement& disc) {
  maps_.clear();
  for (const DiscStyle& style : disc.styles()) {
    std::array<int, 16> map;
    map.fill(-1);
    if (const DiscColourSet* set = disc.colourSet(style, 0); set && palette_) {
      for (std::size_t i = 0; i < 16; ++i) {
        const int exact = palette_->FindColour(set->colours[i]);
        map[i] = exact >= 0 ? exact : palette_->NearestColour(set->colours[i]);
      }
    }
    // A style without a colour set still gets its map, filled with -1, so that map numbers stay in
    // step with the style entries.
    maps_.push_back(map);
  }
}

int PaletteBuilder::ColourIndex(int table, int colour) const {
  if (table < 0 || static_cast<std::size_t>(table) >= maps_.size() || colour < 0 || colour > 15) return -1;
  return maps_[static_cast<std::size_t>(table)][static_cast<std::size_t>(colour)];
}

}  // namespace tilewright
