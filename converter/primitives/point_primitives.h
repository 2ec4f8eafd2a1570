#pragma once
// Primitives at one cell position: point symbols, named facility symbols and texts. Texts are
// adjusted and cut to what their length field can hold when the primitive is made.

#include <cstdint>
#include <string_view>

#include "primitives/kdf2_primitive.h"
#include "tulbase/str_holder.h"

namespace tilewright {

class KDF2Symbol final : public KDF2Primitive {
 public:
  KDF2Symbol(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y,
             std::uint16_t icon)
      : KDF2Primitive(layer, displayMask), x(x), y(y), icon(icon) {}

  void destroy() override;
  int typeCode() const override { return kTypeSymbol; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override { return 4; }

  std::uint8_t x, y;
  std::uint16_t icon;
};

class KDF2NamedSymbol final : public KDF2Primitive {
 public:
  // The 16-bit length field holds at most this many (even-rounded) bytes.
  static constexpr std::size_t kMaxNameBytes = 65534;

  KDF2NamedSymbol(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y,
                  std::uint16_t icon, std::uint16_t category, char const* name, std::size_t nameLength);

  void destroy() override;
  int typeCode() const override { return kTypeNamedSymbol; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override;

  std::uint8_t x, y;
  std::uint16_t icon;
  std::uint16_t category;
  tul::str_holder name;
};

// A horizontal text of one line (type 65); KDF2MultiLineText is the same record for a text
// holding a carriage return.
class KDF2Text : public KDF2Primitive {
 public:
  // The even-rounded length of a text must fit its length byte.
  static constexpr std::size_t kMaxTextBytes = 254;

  KDF2Text(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y, char const* text,
           std::size_t textLength, bool attached);

  void destroy() override;
  int typeCode() const override { return kTypeText; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override;

  std::uint8_t x, y;
  bool attached;  // to the symbol just before it
  tul::str_holder text;
};

class KDF2MultiLineText final : public KDF2Text {
 public:
  using KDF2Text::KDF2Text;
  void destroy() override;
  int typeCode() const override { return kTypeMultiLineText; }
};

class KDF2AngledText final : public KDF2Primitive {
 public:
  static constexpr std::size_t kMaxTextBytes = KDF2Text::kMaxTextBytes;

  KDF2AngledText(std::uint16_t layer, std::uint16_t displayMask, std::uint8_t x, std::uint8_t y,
                 char const* text, std::size_t textLength, bool attached, bool vertical, int angle,
                 int fontSize);

  void destroy() override;
  int typeCode() const override { return kTypeAngledText; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override;

  // The font sizes the handheld has.
  static std::uint8_t quantiseFontSize(int fontSize);

  std::uint8_t x, y;
  bool attached;
  bool vertical;
  int angle;              // 0 ... 359
  std::uint8_t fontSize;  // quantised
  tul::str_holder text;
};

}  // namespace tilewright
