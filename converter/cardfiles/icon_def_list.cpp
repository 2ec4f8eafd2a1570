#include "cardfiles/icon_def_list.h"

#include "platform/text.h"

namespace tilewright {
namespace {

constexpr const char* kUncategorised = "\x96\xa2\x95\xaa\x97\xde";  // 未分類
constexpr const char* kOther = "\x82\xbb\x82\xcc\x91\xbc";          // その他

}  // namespace

void IconDefList::Reset() { names = {kUncategorised, kOther}; }

int IconDefList::Add(const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  names.push_back(name);
  return static_cast<int>(names.size()) - 1;
}

void IconDefList::Serialise(CardOutput& out) const {
  out.PutBytes("INDF", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(16);
  out.Put16(0);
  out.Put16(date);
  out.Put8(0);
  out.Put8(1);
  out.Put16(names.size() > 2 ? static_cast<unsigned>(names.size() - 2) : 0u);
  for (std::size_t i = 2; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::size_t length = platform::cp932PrefixLength(name, kMaxNameBytes);
    const std::size_t even = (length + 1) & ~std::size_t{1};
    out.Put16(static_cast<unsigned>(i));
    out.Put8(0);
    out.Put8(static_cast<unsigned>(even));
    out.PutBytes(name.data(), length);
    out.PutZeros(even - length);
  }
}

void IconDefList::Read(CardInput& in) {
  // The header's version is only checked and its date left behind: a list written again
  // carries the card file set's.
  const auto magic = in.GetBytes(4);
  const unsigned fileVersion = in.Get16();
  const unsigned headerSize = in.Get16();
  in.Get16();
  in.Get16();
  in.Get8();
  in.Get8();
  const unsigned count = in.Get16();
  if (std::string(magic.begin(), magic.end()) != "INDF" || fileVersion > 256 || headerSize < 16)
    throw BadHeader();
  in.Skip(headerSize - 16);
  in.RequireRecords(count, 4);
  for (unsigned i = 0; i < count; ++i) {
    const unsigned index = in.Get16();
    in.Get8();
    const unsigned length = in.Get8();
    const std::string text = in.GetNameField(length);
    // A list is written with its entries at 2, 3, ... one after the other, so `count` entries
    // reach index count + 1 at most; a higher one is damage, and taking it would grow the list
    // by up to 65,533 empty names that the next write puts back on the card.
    if (index <= 1 || index > count + 1) continue;
    if (names.size() <= index) names.resize(index + 1);
    names[index] = text;
  }
}

}  // namespace tilewright
