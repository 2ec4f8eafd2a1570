/*
 * Builds and writes the records that sit at a single cell position. Constructors bring text to its
 * final form, adjusting before cutting, so that serialisedSize and serialise work from the same
 * stored bytes. Both round the text length up through evenLength, and putText adds the matching
 * zero byte; these must agree, or the size reported differs from the bytes written.
 */
#include "primitives/point_primitives.h"

#include <string>

#include "primitives/primitive_pools.h"
#include "primitives/text_adjust.h"

namespace tilewright {

namespace {

// Rounds up to an even count: 5 becomes 6, while 0 and 6 stay.
std::size_t evenLength(tul::str_holder const& text) { return (text.size() + 1) & ~std::size_t{1}; }

tul::str_holder holderOf(std::string_view text) {
  return tul::str_holder(text.data(), static_cast<unsigned>(text.size()));
}

// A null pointer gives an empty text whatever length comes with it.
std::string_view viewOf(char const* text, std::size_t length) {
  return text ? std::string_view(text, length) : std::string_view();
}

// The text bytes, then one zero byte when their count is odd.
void putText(CardOutput& writer, tul::str_holder const& text) {
  if (text.size()) writer.PutBytes(text.c_str(), text.size());
  if (text.size() % 2) writer.Put8(0);
}

}  // namespace

void KDF2Symbol::destroy() { destroyPooled(this); }

void KDF2Symbol::serialise(CardOutput& writer) const {
  writer.Put8(x);
  writer.Put8(y);
  writer.Put16(icon);
}

KDF2NamedSymbol::KDF2NamedSymbol(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x,
                                 std::uint8_t y, std::uint16_t icon, std::uint16_t category,
                                 char const* nameBytes, std::size_t nameLength)
    : KDF2Primitive(layer, displayMask), x(x), y(y), icon(icon), category(category) {
  std::string adjusted = adjustFacilityName(viewOf(nameBytes, nameLength));
  name = holderOf(cutAtCharacter(adjusted, kMaxNameBytes));
}

void KDF2NamedSymbol::destroy() { destroyPooled(this); }

// Two position bytes and three 16-bit fields make the 8; a 5-byte name gives 14 in all.
int KDF2NamedSymbol::serialisedSize() const { return 8 + static_cast<int>(evenLength(name)); }

void KDF2NamedSymbol::serialise(CardOutput& writer) const {
  writer.Put8(x);
  writer.Put8(y);
  writer.Put16(icon);
  writer.Put16(category);
  writer.Put16(static_cast<unsigned>(evenLength(name)));
  putText(writer, name);
}

KDF2Text::KDF2Text(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y,
                   char const* textBytes, std::size_t textLength, bool attached)
    : KDF2Primitive(layer, displayMask),
      x(x),
      y(y),
      attached(attached),
      text(holderOf(cutAtCharacter(viewOf(textBytes, textLength), kMaxTextBytes))) {}

void KDF2Text::destroy() { destroyPooled(this); }

int KDF2Text::serialisedSize() const { return 4 + static_cast<int>(evenLength(text)); }

void KDF2Text::serialise(CardOutput& writer) const {
  writer.Put8(x);
  writer.Put8(y);
  writer.Put8(attached ? 0x40 : 0);
  // The cut at 254 keeps this in one byte: 255 bytes would round up to 256.
  writer.Put8(static_cast<unsigned>(evenLength(text)));
  putText(writer, text);
}

// Only the pool and the type code differ from KDF2Text, whose serialise is inherited.
void KDF2MultiLineText::destroy() { destroyPooled(this); }

// The angle is brought into 0 ... 359, negative ones too: -90 % 360 is -90, adding 360 gives 270,
// and the last % leaves it.
KDF2AngledText::KDF2AngledText(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y,
                               char const* textBytes, std::size_t textLength, bool attached, bool vertical,
                               int angle, int fontSize)
    : KDF2Primitive(layer, displayMask),
      x(x),
      y(y),
      attached(attached),
      vertical(vertical),
      angle((angle % 360 + 360) % 360),
      fontSize(quantiseFontSize(fontSize)) {
  std::string_view raw = viewOf(textBytes, textLength);
  if (vertical) {
    std::string adjusted = adjustVerticalText(raw);
    text = holderOf(cutAtCharacter(adjusted, kMaxTextBytes));
  } else {
    text = holderOf(cutAtCharacter(raw, kMaxTextBytes));
  }
}

void KDF2AngledText::destroy() { destroyPooled(this); }

// Rounds up to the next size, so 13 gives 16; zero and negative sizes give 0.
std::uint8_t KDF2AngledText::quantiseFontSize(int size) {
  if (size <= 0) return 0;
  if (size <= 8) return 8;
  if (size <= 12) return 12;
  if (size <= 16) return 16;
  if (size <= 22) return 22;
  return 16;  // the handheld has no size above 22 and shows larger ones at 16
}

int KDF2AngledText::serialisedSize() const { return 6 + static_cast<int>(evenLength(text)); }

void KDF2AngledText::serialise(CardOutput& writer) const {
  writer.Put8(x);
  writer.Put8(y);
  writer.Put8((vertical ? 0 : 0x80) | (attached ? 0x40 : 0));
  // Halved to fit a byte: 359 gives 179, and an odd angle loses its last degree.
  writer.Put8(static_cast<unsigned>(angle / 2));
  writer.Put8(fontSize);
  writer.Put8(static_cast<unsigned>(evenLength(text)));
  putText(writer, text);
}

}  // namespace tilewright
