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

// The font's ascent within its cell height, in the stand-in face's proportions.
int cellAscent(const MapFont& font) {
  const QFontMetricsF m(font.qfont());
  const double total = m.ascent() + m.descent();
  return total > 0 ? static_cast<int>(std::lround(font.height() * m.ascent() / total)) : font.height();
}

}  // namespace

bool MapFont::create(const char* faceUtf8, int height, int width) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  platform::ui::installFontSubstitutes();
  font_ = QFont(QString::fromUtf8(faceUtf8));
  font_.setPixelSize(height > 0 ? height : 1);
  font_.setFixedPitch(true);
  font_.setStyleHint(QFont::TypeWriter);
  font_.setStyleStrategy(QFont::NoAntialias);
  height_ = height;
  width_ = width;
  created_ = true;
  return true;
}

void TextFontSet::create() {
  struct Row {
    int height, width;
  };
  static constexpr Row rows[4] = {{8, 0}, {16, 4}, {16, 0}, {16, 16}};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!fonts_[i].create("ＭＳ ゴシック", rows[i].height, rows[i].width))
      throw PictoraException(PictoraException::GdiObjectNotCreated);
  }
}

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
    width += n * font_->halfWidth();
    i += n;
  }
  return width;
}

void TextDC::drawRow(QPainter& painter, const char* text, int count, int x, int top, const int* dx) const {
  painter.setFont(font_->qfont());
  painter.setPen(QColor::fromRgb(platform::ui::toQRgb(getTextColor())));
  const QFontMetricsF metrics(font_->qfont());
  const int baseline = top + cellAscent(*font_);
  for (int i = 0; i < count;) {
    const int n = charLength(text, count, i);
    const int advance = n * font_->halfWidth();
    const QString character = QString::fromUtf8(platform::cp932ToUtf8Lossy(std::string_view(text + i, n)));
    const double natural = metrics.horizontalAdvance(character);
    painter.save();
    painter.translate(x, baseline);
    if (natural > 0) painter.scale(advance / natural, 1.0);
    painter.drawText(QPointF(0, 0), character);
    painter.restore();
    // dx gives the advance of each character, on its first byte.
    if (dx) {
      for (int k = 0; k < n; ++k) x += dx[i + k];
    } else {
      x += advance;
    }
    i += n;
  }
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
  if ((align_ & TA_CENTER) == TA_CENTER) {
    left = x - width / 2;
  } else if ((align_ & TA_CENTER) == TA_RIGHT) {
    left = x - width;
  }
  int top = y;
  if ((align_ & TA_BASELINE) == TA_BASELINE) {
    top = y - cellAscent(*font_);
  } else if ((align_ & TA_BASELINE) == TA_BOTTOM) {
    top = y - font_->height();
  }
  return paint([&](QPainter& painter) {
    if (clip && (options & ETO_CLIPPED)) painter.setClipRect(clip->toQRect(), Qt::IntersectClip);
    const QColor background = QColor::fromRgb(platform::ui::toQRgb(getBkColor()));
    if (clip && (options & ETO_OPAQUE)) painter.fillRect(clip->toQRect(), background);
    if (getBkMode() == platform::ui::OPAQUE)
      painter.fillRect(QRect(left, top, width, font_->height()), background);
    if (text && n > 0) drawRow(painter, text, n, left, top, dx);
  });
}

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
    if (rowWidth > 0 && rowWidth + w > width) {
      rows.push_back(i - start);
      start = i, rowWidth = 0;
    }
    rowWidth += w;
    i += n;
  }
  if (start < count) rows.push_back(count - start);
  return rows;
}

int TextDC::drawText(const char* text, int count, platform::ui::Rect* rect, std::uint32_t format) {
  if (!font_ || !rect || surface() == nullptr) return 0;
  if (count < 0) count = text ? static_cast<int>(std::char_traits<char>::length(text)) : 0;
  const std::vector<int> rows =
      (format & DT_WORDBREAK) ? rowBreaks(text, count, rect->width()) : std::vector<int>{count};
  const int height = static_cast<int>(rows.size()) * font_->height();
  const bool drawn = paint([&](QPainter& painter) {
    if (!(format & DT_NOCLIP)) painter.setClipRect(rect->toQRect(), Qt::IntersectClip);
    int at = 0, top = rect->top;
    for (int length : rows) {
      const int w = textWidth(text + at, length);
      const int left = (format & DT_CENTER) ? rect->left + (rect->width() - w) / 2 : rect->left;
      if (getBkMode() == platform::ui::OPAQUE)
        painter.fillRect(QRect(left, top, w, font_->height()),
                         QColor::fromRgb(platform::ui::toQRgb(getBkColor())));
      drawRow(painter, text + at, length, left, top, nullptr);
      at += length;
      while (at < count && (text[at] == '\r' || text[at] == '\n')) ++at;
      top += font_->height();
    }
  });
  return drawn ? height : 0;
}

}  // namespace pictora
