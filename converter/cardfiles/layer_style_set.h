#pragma once
// LAY: a level's fill patterns and the drawing attributes of its layers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

class FillPatternTable {
 public:
  struct Pattern {
    int index = 0;
    int width = 8;
    int height = 8;
    std::vector<std::uint8_t> bits;  // (width x height + 7) / 8 bytes, most significant bit first
  };

  FillPatternTable();  // patterns 0, 1 (all clear) and 2 (all set), 8 x 8
  // All-clear bits give 1 and all-set bits 2 without adding; a requested index must be 3..255
  // and unused; -1 asks for the lowest free one. -1 when refused or none is free.
  int Add(int width, int height, const std::vector<std::uint8_t>& bits, int requested = -1);
  // The index of an identical pattern (size and bits), -1 when none.
  int Find(int width, int height, const std::vector<std::uint8_t>& bits) const;
  const std::vector<Pattern>& Patterns() const { return patterns_; }
  int ByteSize() const;
  void Write(CardOutput& out) const;

  static std::size_t BitBytes(int width, int height) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 7) / 8;
  }

 private:
  bool Used(int index) const;
  std::vector<Pattern> patterns_;
  int nextIndex_ = 3;
};

struct LayerAttribute {
  std::uint8_t layer = 0;
  std::uint8_t visible = 1;
  std::uint8_t color1 = 3;  // palette indexes
  std::uint8_t color2 = 0;
  std::uint8_t color3 = 0;
  std::uint8_t lineWidth1 = 1;
  std::uint8_t lineWidth2 = 1;
  std::uint8_t lineStyle = 0;
  bool frame = true;      // "p-frame"
  bool online = false;    // "p-online"
  std::uint8_t tile = 1;  // fill pattern index
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::uint8_t shadow = 0;  // 0..3
  std::uint8_t charKind = 1;
  std::uint8_t charSize = 10;
  // Not written to the file: bits 0-4 say in which of the handheld's five views the layer
  // shows; the tiles carry them in their display masks.
  std::uint8_t viewBits = 0xFF;

  // After the values are set: a thin solid outline in the fill's own colour needs no frame.
  void Settle();
  void Write(CardOutput& out) const;
};

class LayerStyleSet : public CardFileContent {
 public:
  static constexpr int kHeaderSize = 36;

  explicit LayerStyleSet(std::string name = {}) : name(std::move(name)) {}
  // Null for layer 0, above 255 or already defined.
  LayerAttribute* DefineLayer(int layer);
  LayerAttribute* Layer(int layer);

  void Serialise(CardOutput& out) const override;

  std::string name;  // at most 8 bytes are written
  FillPatternTable patterns;
  std::map<int, LayerAttribute> layers;
};

}  // namespace tilewright
