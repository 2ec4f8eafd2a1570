#pragma once
// Map text: the engine's four fixed-pitch fonts and a drawing context that adds the text state of
// a GDI device context (selected font, text alignment) and its two text calls, ExtTextOut and
// DrawText, to the platform's drawing context. Texts are CP932 bytes; they become Unicode only
// here, where they are drawn.
//
// Characters are laid out as GDI lays out a fixed-pitch font: every single-byte character takes
// half of the font's full-width cell and every double-byte character the whole cell, whatever
// the stand-in font's own advances are.

#include <QFont>
#include <QImage>
#include <array>
#include <cstdint>
#include <memory>

#include "pictora/pictora_export.h"
#include "platform/ui/gdi_context.h"

namespace pictora {

// Full-width character cell (width x height) of each text size 0-3.
struct CellSize {
  int width;
  int height;
};
inline constexpr std::array<CellSize, 4> kTextCells{{{8, 8}, {8, 16}, {16, 16}, {32, 16}}};
inline CellSize textCell(int size) { return kTextCells[static_cast<std::size_t>(size & 3)]; }

// A font as a LOGFONT describes it: face, cell height and average (half-width) character width,
// 0 for the face's own.
class PICTORA_EXPORT MapFont {
 public:
  MapFont() = default;
  // False when the font cannot be made (no GUI application to make fonts in).
  bool create(const char* faceUtf8, int height, int width);
  bool isNull() const { return !created_; }
  void destroy() { created_ = false; }

  int height() const { return height_; }
  // Width of a single-byte character.
  int halfWidth() const { return width_ > 0 ? width_ : height_ / 2; }
  // The baseline's distance below the cell's top, in the stand-in face's proportions.
  int ascent() const { return ascent_; }
  const QFont& qfont() const { return font_; }

  // The pixels one character (one or two CP932 bytes) covers when drawn with its pen at (0, 0)
  // on the baseline, stretched to its cell's advance; `left` and `top` place the coverage
  // relative to that point. Characters are drawn once per font and kept, as drawing a character
  // through the text layout engine costs far more than copying its pixels (safe across threads).
  struct Glyph {
    QImage coverage;  // Format_Alpha8; null for a character that covers nothing
    int left = 0;
    int top = 0;
  };
  std::shared_ptr<const Glyph> glyph(const char* bytes, int count) const;

 private:
  struct GlyphCache;

  QFont font_;
  int height_ = 0;
  int width_ = 0;
  int ascent_ = 0;
  bool created_ = false;
  std::shared_ptr<GlyphCache> glyphs_;
};

// The engine's four fonts, one per text size: "ＭＳ ゴシック", fixed pitch.
class PICTORA_EXPORT TextFontSet {
 public:
  // PictoraException 32 when a font cannot be made.
  void create();
  const MapFont& font(int size) const { return fonts_[static_cast<std::size_t>(size & 3)]; }

 private:
  std::array<MapFont, 4> fonts_;
};

inline constexpr std::uint32_t TA_LEFT = 0;
inline constexpr std::uint32_t TA_TOP = 0;
inline constexpr std::uint32_t TA_RIGHT = 2;
inline constexpr std::uint32_t TA_CENTER = 6;
inline constexpr std::uint32_t TA_BOTTOM = 8;
inline constexpr std::uint32_t TA_BASELINE = 24;

inline constexpr std::uint32_t DT_CENTER = 0x1;
inline constexpr std::uint32_t DT_WORDBREAK = 0x10;
inline constexpr std::uint32_t DT_NOCLIP = 0x100;

inline constexpr std::uint32_t ETO_OPAQUE = 0x2;
inline constexpr std::uint32_t ETO_CLIPPED = 0x4;

class PICTORA_EXPORT TextDC : public platform::ui::DeviceContext {
 public:
  using platform::ui::DeviceContext::DeviceContext;

  // The font stays owned by the caller and must outlive its selection. Returns the previous one.
  const MapFont* selectFont(const MapFont* font);
  const MapFont* font() const { return font_; }
  std::uint32_t setTextAlign(std::uint32_t align);
  std::uint32_t getTextAlign() const { return align_; }

  // The text with its reference point (by the text alignment) at (x, y), in the text colour, on
  // the background colour when the background mode is OPAQUE. `clip` and `dx` as in GDI (dx may
  // be null). False without a device or a font.
  virtual bool extTextOut(int x, int y, std::uint32_t options, const platform::ui::Rect* clip,
                          const char* text, std::uint32_t count, const int* dx);
  // The text broken into rows that fit the rectangle's width (DT_WORDBREAK; rows break between
  // characters, as GDI breaks Japanese text), each row centred with DT_CENTER; returns the height
  // of the rows, 0 on failure.
  virtual int drawText(const char* text, int count, platform::ui::Rect* rect, std::uint32_t format);

  // Width of the text in this font's fixed pitch.
  int textWidth(const char* text, int count) const;
  // Byte lengths of the rows drawText makes of the text within `width` pixels.
  std::vector<int> rowBreaks(const char* text, int count, int width) const;

 private:
  // Draws the characters of one row starting at the cell's left edge `x` and top `top`, clipped
  // also to `clip` (logical) when given.
  void drawRow(const char* text, int count, int x, int top, const int* dx, const platform::ui::Rect* clip);

  const MapFont* font_ = nullptr;
  std::uint32_t align_ = TA_TOP | TA_LEFT;
};

}  // namespace pictora
