#pragma once
// ICO: icons of one size, 8 bits per pixel, indexing the palette the set names.

#include <cstdint>
#include <string>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

class IconSet : public CardFileContent {
 public:
  static constexpr int kHeaderSize = 52;
  using Icon = std::vector<std::uint8_t>;  // width x height palette indexes, top row first

  bool SetPaletteName(const std::string& name);  // at most 8 bytes
  // Width and height at least 1 (and at most 255), 8 bits per pixel only.
  bool SetSize(int width, int height, int bitsPerPixel = 8);
  void SetBaseIndex(std::int32_t base) { baseIndex_ = base; }
  // The position of an identical icon, else of the appended one; -1 for a wrongly sized icon.
  int AddIcon(const Icon& pixels);

  const std::string& PaletteName() const { return paletteName_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  std::int32_t BaseIndex() const { return baseIndex_; }
  const std::vector<Icon>& Icons() const { return icons_; }

  void Serialise(CardOutput& out) const override;
  // Replaces the icons, size, base index and palette name; (4, 0) for a bad header, another
  // pixel depth, or more icons than the file holds.
  void Read(CardInput& in);

 private:
  std::string paletteName_;
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 8;
  std::int32_t baseIndex_ = 0;
  std::vector<Icon> icons_;
};

// Among the sets of 8 bits at least as large as the wanted size, the index of the one nearest
// to it (width and height differences squared); the first wins ties; -1 when none is large
// enough.
int ChooseIconSet(const std::vector<const IconSet*>& sets, int width, int height);

}  // namespace tilewright
