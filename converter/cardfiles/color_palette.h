#pragma once
// CPT: a colour palette made of ranges of palette indexes. Colours are COLORREF values
// (red | green << 8 | blue << 16).

#include <cstdint>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

class ColorPalette : public CardFileContent {
 public:
  struct Range {
    int first = 0;
    int count = 0;
    std::vector<std::uint32_t> colours;
  };

  // The new range's number, or -1 when it overlaps another or leaves 0..65535.
  int AddRange(int first, int count);
  // The colour's palette index, or -1 when the range is full (or unknown).
  int AddColour(int range, std::uint32_t colour);
  // Empties a range, keeping its place and size; false for an unknown range.
  bool ClearRange(int range);
  // The first index holding exactly this colour, -1 when none.
  int FindColour(std::uint32_t colour) const;
  // The index of the colour nearest over the four bytes of the value; ties go to the first.
  int NearestColour(std::uint32_t colour) const;
  const std::vector<Range>& Ranges() const { return ranges_; }

  void Serialise(CardOutput& out) const override;

 private:
  std::vector<Range> ranges_;
};

}  // namespace tilewright
