/*
 * Keeps a set of equally sized icons without duplicates, writes and reads it as a card file, and
 * picks the best set for a wanted size. SetSize comes before AddIcon, which checks each icon
 * against the current size and returns the position by which the icon is known. Serialise and Read
 * share one layout: a header, then for each icon one extra byte and its pixels.
 */
#include "cardfiles/icon_set.h"

#include <algorithm>
#include <limits>

namespace tilewright {

bool IconSet::SetPaletteName(const std::string& name) {
  if (!FitsField(name, 8)) return false;
  paletteName_ = name;
  return true;
}

// Icons already held are not checked against the new size, although Serialise works out the data
// size from it.
bool IconSet::SetSize(int width, int height, int bitsPerPixel) {
  if (width < 1 || width > 255 || height < 1 || height > 255 || bitsPerPixel != 8) return false;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  return true;
}

int IconSet::AddIcon(const Icon& pixels) {
  if (pixels.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return -1;
  const auto found = std::find(icons_.begin(), icons_.end(), pixels);
  if (found != icons_.end()) return static_cast<int>(found - icons_.begin());
  icons_.push_back(pixels);
  return static_cast<int>(icons_.size()) - 1;
}

void IconSet::Serialise(CardOutput& out) const {
  // The extra 1 is the byte put before each icon's pixels: a 16 x 16 icon takes 257 bytes, three
  // of them 771.
  const std::uint32_t iconBytes = static_cast<std::uint32_t>(width_ * height_ + 1);
  out.PutBytes("MKQ2", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(kHeaderSize);
  out.Put16(0);
  out.Put16(date);
  out.PutNameField(paletteName_, 8);
  out.Put8(static_cast<unsigned>(width_));
  out.Put8(static_cast<unsigned>(height_));
  out.Put8(static_cast<unsigned>(bitsPerPixel_));
  out.Put8(0);
  out.Put32(static_cast<std::uint32_t>(baseIndex_));
  out.Put32(static_cast<std::uint32_t>(icons_.size()));
  out.Put32(kHeaderSize);
  out.Put32(static_cast<std::uint32_t>(icons_.size()) * iconBytes);
  // Fills the header from the 40 bytes written so far up to kHeaderSize, where the data offset
  // above says the icons begin.
  out.PutZeros(12);
  for (const Icon& icon : icons_) {
    out.Put8(1);
    out.PutBytes(icon.data(), icon.size());
  }
}

void IconSet::Read(CardInput& in) {
  const auto magic = in.GetBytes(4);
  const unsigned fileVersion = in.Get16();
  const unsigned headerSize = in.Get16();
  in.Get16();
  in.Get16();  // date: like its version, a set written again carries the card file set's
  const std::string palette = in.GetNameField(8);
  const int width = in.Get8();
  const int height = in.Get8();
  const int bits = in.Get8();
  in.Get8();
  const auto base = static_cast<std::int32_t>(in.Get32());
  const std::uint32_t count = in.Get32();
  in.Get32();  // data offset: the data follows the header
  in.Get32();  // data size: worked out from the count
  // The fields read so far take 40 bytes, so a shorter header is refused here; otherwise the
  // unsigned subtraction in the Skip below would wrap round.
  if (std::string(magic.begin(), magic.end()) != "MKQ2" || fileVersion > 256 || bits != 8 ||
      headerSize < 40 || width < 1 || height < 1) {
    throw BadHeader();
  }
  in.Skip(headerSize - 40);
  const std::uint64_t iconBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) + 1;
  // Has to come before the reserve, or a damaged count would decide how much memory is asked for.
  in.RequireRecords(count, iconBytes);  // the count cannot promise more than the file holds
  std::vector<Icon> icons;
  icons.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    in.Get8();
    icons.push_back(in.GetBytes(iconBytes - 1));
  }
  // Members change only from here on, so a throw above leaves the set as it was.
  paletteName_ = palette;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bits;
  baseIndex_ = base;
  icons_ = std::move(icons);
}

int ChooseIconSet(const std::vector<const IconSet*>& sets, int width, int height) {
  int best = -1;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const IconSet& set = *sets[i];
    // One side too small rules a set out: for 20 x 20, a 16 x 16 set is passed over, and 24 x 24
    // (distance 32) beats 32 x 32 (distance 288).
    if (set.BitsPerPixel() != 8 || set.Width() < width || set.Height() < height) continue;
    const long long dx = set.Width() - width;
    const long long dy = set.Height() - height;
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace tilewright
