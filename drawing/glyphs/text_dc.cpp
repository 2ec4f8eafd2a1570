/*
 * Lays out CP932 text in a selected fixed-pitch font and paints it on the context's surface.
 * extTextOut places a single row by the alignment flags, while drawText splits text into rows with
 * rowBreaks and stacks them in a rectangle. Both fill any background first and then hand the row
 * to drawRow, which paints the glyphs' coverage in the text colour. Without a font or a surface
 * they draw nothing.
 */
#include "pictora/text_dc.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <string>

#include "pictora/exceptions.h"
#include "platform/text.h"
#include "platform/ui/application.h"

namespace pictora {

namespace {

// Byte length of the character at text[i]: two for a CP932 lead byte with its trail byte.
int charLength(const char* text, int count, int i) {
  return static_cast<int>(
      platform::cp932CharLength({text, static_cast<std::size_t>(count)}, static_cast<std::size_t>(i)));
}

}  // namespace

// The context keeps just the pointer, so the font must outlive its selection. The former font is
// returned so that the caller can put it back.
const MapFont* TextDC::selectFont(const MapFont* font) {
  const MapFont* old = font_;
  font_ = font;
  return old;
}

std::uint32_t TextDC::setTextAlign(std::uint32_t align) {
  const std::uint32_t old = align_;
  align_ = align;
  return old;
}

int TextDC::textWidth(const char* text, int count) const {
  if (!font_ || !text) return 0;
  int width = 0;
  for (int i = 0; i < count;) {
    const int n = charLength(text, count, i);
    // A character is as many half widths wide as it has bytes: one single-byte and one double-byte
    // character at a half width of 8 take 24 pixels.
    width += n * font_->halfWidth();
    i += n;
  }
  return width;
}

// Callers must have checked that a font is selected, since it is used here without a test.
void TextDC::drawRow(const char* text, int count, int x, int top, const int* dx,
                     const platform::ui::Rect* clip) {
  const int baseline = top + font_->ascent();
  // The stamps point into the glyphs, and a glyph that the font's cache did not keep has no other
  // owner. Holding them here keeps the coverage alive until paintCoverage has run.
  std::vector<std::shared_ptr<const MapFont::Glyph>> held;
  std::vector<platform::ui::CoverageStamp> stamps;
  held.reserve(static_cast<std::size_t>(count));
  stamps.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count;) {
    const int n = charLength(text, count, i);
    std::shared_ptr<const MapFont::Glyph> glyph = font_->glyph(text + i, n);
    if (glyph && !glyph->coverage.isNull()) {
      stamps.push_back(platform::ui::CoverageStamp{x + glyph->left, baseline + glyph->top, &glyph->coverage});
      held.push_back(std::move(glyph));
    }
    // dx gives the advance of each character, on its first byte.
    if (dx) {
      // The entries of both bytes are added, which agrees with the width summed in extTextOut:
      // {16, 0} moves the pen by 16.
      for (int k = 0; k < n; ++k) x += dx[i + k];
    } else {
      x += n * font_->halfWidth();
    }
    i += n;
  }
  paintCoverage(stamps.data(), static_cast<int>(stamps.size()), getTextColor(), clip);
}

bool TextDC::extTextOut(int x, int y, std::uint32_t options, const platform::ui::Rect* clip, const char* text,
                        std::uint32_t count, const int* dx) {
  if (!font_ || surface() == nullptr) return false;
  const int n = static_cast<int>(count);
  int width = 0;
  if (dx) {
    for (int i = 0; i < n; ++i) width += dx[i];
  } else {
    width = textWidth(text, n);
  }
  int left = x;
  // The flags share bits, TA_RIGHT being part of TA_CENTER, so the whole masked field is compared
  // rather than a single bit.
  if ((align_ & TA_CENTER) == TA_CENTER) {
    left = x - width / 2;
  } else if ((align_ & TA_CENTER) == TA_RIGHT) {
    left = x - width;
  }
  int top = y;
  if ((align_ & TA_BASELINE) == TA_BASELINE) {
    top = y - font_->ascent();
  } else if ((align_ & TA_BASELINE) == TA_BOTTOM) {
    top = y - font_->height();
  }
  // A rectangle passed with ETO_OPAQUE alone is filled but does not clip the text.
  const platform::ui::Rect* textClip = clip && (options & ETO_CLIPPED) ? clip : nullptr;
  const bool opaqueClip = clip && (options & ETO_OPAQUE);
  // The background goes down before the glyphs, which it would otherwise cover. An opaque
  // rectangle is filled even when there is no text.
  if (opaqueClip || getBkMode() == platform::ui::OPAQUE) {
    paint([&](QPainter& painter) {
      if (textClip) painter.setClipRect(textClip->toQRect(), Qt::IntersectClip);
      const QColor background = QColor::fromRgb(platform::ui::toQRgb(getBkColor()));
      if (opaqueClip) painter.fillRect(clip->toQRect(), background);
      if (getBkMode() == platform::ui::OPAQUE)
        painter.fillRect(QRect(left, top, width, font_->height()), background);
    });
  }
  if (text && n > 0) drawRow(text, n, left, top, dx, textClip);
  return true;
}

// Returns the rows' lengths in bytes, without the line break characters. Rows break between any
// two characters, not just at spaces: at a width of 16 and a half width of 8, "ABC" gives 2 and 1.
std::vector<int> TextDC::rowBreaks(const char* text, int count, int width) const {
  std::vector<int> rows;
  if (!font_ || !text) return rows;
  int start = 0, rowWidth = 0;
  for (int i = 0; i < count;) {
    if (text[i] == '\r' || text[i] == '\n') {
      rows.push_back(i - start);
      i += (text[i] == '\r' && i + 1 < count && text[i + 1] == '\n') ? 2 : 1;
      start = i, rowWidth = 0;
      continue;
    }
    const int n = charLength(text, count, i);
    const int w = n * font_->halfWidth();
    // The first character of a row is accepted even if it is wider than the row, so no empty row
    // arises from wrapping.
    if (rowWidth > 0 && rowWidth + w > width) {
      rows.push_back(i - start);
      start = i, rowWidth = 0;
    }
    rowWidth += w;
    i += n;
  }
  // A line break at the very end adds no empty row after it.
  if (start < count) rows.push_back(count - start);
  return rows;
}

int TextDC::drawText(const char* text, int count, platform::ui::Rect* rect, std::uint32_t format) {
  if (!font_ || !rect || surface() == nullptr) return 0;
  if (count < 0) count = text ? static_cast<int>(std::char_traits<char>::length(text)) : 0;
  const std::vector<int> rows =
      (format & DT_WORDBREAK) ? rowBreaks(text, count, rect->width()) : std::vector<int>{count};
  const int height = static_cast<int>(rows.size()) * font_->height();
  const platform::ui::Rect* rowClip = (format & DT_NOCLIP) ? nullptr : rect;
  int at = 0, top = rect->top;
  for (int length : rows) {
    const int w = textWidth(text + at, length);
    // A row wider than the rectangle sticks out on both sides: 16 pixels in a width of 8 start 4
    // to the left.
    const int left = (format & DT_CENTER) ? rect->left + (rect->width() - w) / 2 : rect->left;
    if (getBkMode() == platform::ui::OPAQUE) {
      paint([&](QPainter& painter) {
        if (rowClip) painter.setClipRect(rowClip->toQRect(), Qt::IntersectClip);
        painter.fillRect(QRect(left, top, w, font_->height()),
                         QColor::fromRgb(platform::ui::toQRgb(getBkColor())));
      });
    }
    drawRow(text + at, length, left, top, nullptr, rowClip);
    // The lengths leave out line breaks, so these are stepped over here. For "A\n\nB" the rows are
    // 1, 0 and 1: both breaks are passed after the first row, and the empty row then just moves
    // top down.
    at += length;
    while (at < count && (text[at] == '\r' || text[at] == '\n')) ++at;
    top += font_->height();
  }
  return height;
}

}  // namespace pictora
