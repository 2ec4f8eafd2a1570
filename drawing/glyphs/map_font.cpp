// The engine's fonts and the pixels of their characters, drawn once per font and character.
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

#include "pictora/exceptions.h"
#include "pictora/text_dc.h"
#include "platform/ui/application.h"
#include "platform/ui/cp932_text.h"

namespace pictora {

namespace {

// A font cannot draw more different characters than this on a picture that is worth keeping; past
// it (a damaged disc full of odd codes), characters are drawn afresh every time instead of kept.
constexpr std::size_t kKeptGlyphs = 4096;

// The character drawn as the text row draws it: the pen at (0, 0) on the baseline, the face's
// own advance stretched to the cell's.
MapFont::Glyph drawGlyph(const QFont& font, int height, const char* bytes, int count, int advance) {
  const QString character = platform::ui::fromCp932(std::string_view(bytes, static_cast<std::size_t>(count)));
  const double natural = QFontMetricsF(font).horizontalAdvance(character);
  // Room on every side for faces whose characters reach beyond their cell.
  const int margin = 2 * std::max(height, 1) + 8;
  QImage canvas(advance + 2 * margin, 2 * margin, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.translate(margin, margin);
    if (natural > 0) painter.scale(advance / natural, 1.0);
    painter.drawText(QPointF(0, 0), character);
  }
  int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      if (qAlpha(row[x]) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  MapFont::Glyph glyph;
  if (right < 0) return glyph;
  glyph.coverage = QImage(right - left + 1, bottom - top + 1, QImage::Format_Alpha8);
  for (int y = top; y <= bottom; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    uchar* out = glyph.coverage.scanLine(y - top);
    for (int x = left; x <= right; ++x) out[x - left] = static_cast<uchar>(qAlpha(in[x]));
  }
  glyph.left = left - margin;
  glyph.top = top - margin;
  return glyph;
}

}  // namespace

struct MapFont::GlyphCache {
  std::mutex lock;
  std::unordered_map<std::uint16_t, std::shared_ptr<const Glyph>> kept;
};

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
  const QFontMetricsF m(font_);
  const double total = m.ascent() + m.descent();
  ascent_ = total > 0 ? static_cast<int>(std::lround(height * m.ascent() / total)) : height;
  glyphs_ = std::make_shared<GlyphCache>();
  created_ = true;
  return true;
}

std::shared_ptr<const MapFont::Glyph> MapFont::glyph(const char* bytes, int count) const {
  if (!glyphs_ || bytes == nullptr || count < 1 || count > 2) return nullptr;
  const auto byte = [&](int i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i])); };
  // A double-byte character's lead byte is at least 0x81, so the two kinds of key never meet.
  const std::uint16_t key = count == 1 ? byte(0) : static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  {
    std::lock_guard hold(glyphs_->lock);
    const auto found = glyphs_->kept.find(key);
    if (found != glyphs_->kept.end()) return found->second;
  }
  auto drawn = std::make_shared<const Glyph>(drawGlyph(font_, height_, bytes, count, count * halfWidth()));
  std::lock_guard hold(glyphs_->lock);
  if (glyphs_->kept.size() < kKeptGlyphs) glyphs_->kept.emplace(key, drawn);
  return drawn;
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

}  // namespace pictora
