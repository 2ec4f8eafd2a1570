/*
 * Collects a level's fill patterns and layer attributes and writes them as one card file.
 * FillPatternTable gives each pattern an index, which a LayerAttribute refers to in its tile
 * field; LayerStyleSet holds both. Serialise puts the sizes and offsets of the two blocks in the
 * header before writing them, so ByteSize and the 14 bytes per layer must agree with what the
 * Write methods put out.
 */
#include "cardfiles/layer_style_set.h"

#include <algorithm>

namespace tilewright {
namespace {

// Pixels run on from row to row without padding, so 3 x 3 uses 9 bits and the last 7 bits of its
// second byte are ignored. The caller must have checked that bits holds BitBytes(width, height)
// bytes.
bool allBits(int width, int height, const std::vector<std::uint8_t>& bits, bool set) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count; ++i) {
    const bool bit = (bits[i / 8] >> (7 - i % 8)) & 1;
    if (bit != set) return false;
  }
  return true;
}

}  // namespace

FillPatternTable::FillPatternTable() {
  for (int index = 0; index < 3; ++index) patterns_.push_back(Pattern{index, 8, 8, {}});
}

bool FillPatternTable::Used(int index) const {
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) { return p.index == index; });
}

int FillPatternTable::Add(int width, int height, const std::vector<std::uint8_t>& bits, int requested) {
  if (width < 1 || width > 255 || height < 1 || height > 255 || bits.size() < BitBytes(width, height))
    return -1;
  // Comes before the requested index is looked at, so a solid pattern of any accepted size gives 1
  // or 2 even when another index was asked for.
  if (allBits(width, height, bits, false)) return 1;
  if (allBits(width, height, bits, true)) return 2;
  int index = requested;
  if (requested == -1) {
    index = -1;
    // Patterns are not removed, so every index from 3 up to nextIndex_ is already taken and the
    // search can start there. Used skips indexes that were requested: after a request for 3, the
    // first automatic index is 4.
    for (int candidate = nextIndex_; candidate <= 255; ++candidate) {
      if (!Used(candidate)) {
        index = candidate;
        break;
      }
    }
    if (index < 0) return -1;
    nextIndex_ = index + 1;
  } else if (requested < 3 || requested > 255 || Used(requested)) {
    return -1;
  }
  // Surplus input bytes are cut off, since ByteSize, Write and Find all go by the stored length.
  patterns_.push_back(Pattern{
      index, width, height, std::vector<std::uint8_t>(bits.begin(), bits.begin() + BitBytes(width, height))});
  return index;
}

int FillPatternTable::Find(int width, int height, const std::vector<std::uint8_t>& bits) const {
  if (bits.size() < BitBytes(width, height)) return -1;
  for (const Pattern& p : patterns_) {
    // The built-in patterns hold no bits and are left out, so solid bits give -1 here although Add
    // answers 1 or 2 for them.
    if (p.index >= 3 && p.width == width && p.height == height &&
        std::equal(p.bits.begin(), p.bits.end(), bits.begin())) {
      return p.index;
    }
  }
  return -1;
}

int FillPatternTable::ByteSize() const {
  int size = 2;
  for (const Pattern& p : patterns_) size += 4 + static_cast<int>(p.bits.size());
  return size;
}

void FillPatternTable::Write(CardOutput& out) const {
  out.Put16(static_cast<unsigned>(patterns_.size()));
  for (const Pattern& p : patterns_) {
    out.Put8(static_cast<unsigned>(p.index));
    out.Put8(0);
    out.Put8(static_cast<unsigned>(p.width));
    out.Put8(static_cast<unsigned>(p.height));
    out.PutBytes(p.bits.data(), p.bits.size());
  }
}

// Pattern 1 is all clear and shows color2, pattern 2 is all set and shows color1; a thin solid
// outline in that same color3 would not be seen. The frame is only ever switched off here, not on.
void LayerAttribute::Settle() {
  const bool plainLine = lineWidth1 <= 1 && lineStyle == 0;
  if (plainLine && ((tile == 1 && color2 == color3) || (tile == 2 && color1 == color3))) frame = false;
}

void LayerAttribute::Write(CardOutput& out) const {
  out.Put8(layer);
  out.Put8(0);
  out.Put8(visible);
  out.Put8(color1);
  out.Put8(color2);
  out.Put8(color3);
  out.Put8(lineWidth1);
  out.Put8(lineWidth2);
  out.Put8(lineStyle);
  out.Put8((frame ? 0x80u : 0u) | (online ? 0x40u : 0u));
  out.Put8(tile);
  // Shadow goes into bits 3 and 4: bold with shadow 2 gives 0x80 | 0x10 = 0x90.
  out.Put8((bold ? 0x80u : 0u) | (italic ? 0x40u : 0u) | (underline ? 0x20u : 0u) | ((shadow & 3u) << 3));
  out.Put8(charKind);
  out.Put8(charSize);
}

LayerAttribute* LayerStyleSet::DefineLayer(int layer) {
  if (layer < 1 || layer > 255 || layers.count(layer)) return nullptr;
  // A map node does not move when others are added, so the returned pointer stays good while
  // further layers are defined.
  LayerAttribute& attribute = layers[layer];
  attribute.layer = static_cast<std::uint8_t>(layer);
  return &attribute;
}

LayerAttribute* LayerStyleSet::Layer(int layer) {
  const auto found = layers.find(layer);
  return found == layers.end() ? nullptr : &found->second;
}

void LayerStyleSet::Serialise(CardOutput& out) const {
  const int patternSize = patterns.ByteSize();
  // Rounds up to a multiple of 4: the three built-in patterns alone take 14 bytes, so 36 + 14 = 50
  // becomes 52 and two zeros fill the gap.
  const int attributeOffset = (kHeaderSize + patternSize + 3) & ~3;
  out.PutBytes("LYQ2", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(kHeaderSize);
  out.Put16(0);
  out.Put16(date);
  out.PutNameField(name, 8);
  out.Put32(kHeaderSize);
  out.Put32(static_cast<std::uint32_t>(patternSize));
  out.Put32(static_cast<std::uint32_t>(attributeOffset));
  out.Put32(static_cast<std::uint32_t>(2 + 14 * layers.size()));
  patterns.Write(out);
  out.PutZeros(static_cast<std::size_t>(attributeOffset - kHeaderSize - patternSize));
  out.Put16(static_cast<unsigned>(layers.size()));
  for (const auto& [number, attribute] : layers) attribute.Write(out);
}

}  // namespace tilewright
