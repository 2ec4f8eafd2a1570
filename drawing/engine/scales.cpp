// The engine's scale arithmetic. Scales are metres per pixel; map coordinates are binary angles
// (2^32 units to the full circle) on the Bessel ellipsoid's equatorial radius.
#include <cmath>

#include "pictora/exceptions.h"
#include "pictora_proxy.h"

namespace pictora {

namespace {

constexpr double kPi = 3.1415926535898;
constexpr double kTwoTo32 = 4294967296.0;
// Map units per metre.
constexpr double kUnitsPerMetre = kTwoTo32 / (2.0 * kPi * 6377397.155);
constexpr double kSmallestScale = 0.5;

}  // namespace

void PictoraProxy::ClampScale(double& scale) const {
  if (scale > largestScale_) {
    scale = largestScale_;
    throw PictoraException(PictoraException::ScaleAboveLargestLevel);
  }
  if (scale < kSmallestScale) {
    scale = kSmallestScale;
    throw PictoraException(PictoraException::ScaleBelowMinimum);
  }
}

double PictoraProxy::FitScale(MapCoord centre, Rect window) const {
  const double phi = centre.y * 2.0 * kPi / kTwoTo32;
  // A window with no extent on an axis is taken as one pixel wide there, so that the division
  // stays defined and the other axis decides.
  const auto extent = [](std::int32_t from, std::int32_t to) {
    const auto e = static_cast<std::uint32_t>(to - from);
    return e == 0 ? 1u : e;
  };
  const std::uint32_t w = extent(window.left, window.right);
  const std::uint32_t h = extent(window.top, window.bottom);
  constexpr std::uint32_t kLimit = 0x7FFFFFFF;
  const double sx = std::fabs(std::cos(phi)) * (kLimit / w) / kUnitsPerMetre;
  const double sy = (kLimit / h) / kUnitsPerMetre;
  return sx < sy ? sx : sy;
}

bool PictoraProxy::IsDrawableScale(double scale) const {
  return scale >= kSmallestScale && scale <= largestScale_;
}

const ScaleLevel* PictoraProxy::FindScaleLevel(double scale) const {
  const ScaleLevelArray& levels = styles_->scaleLevels();
  if (levels.empty()) return nullptr;
  for (std::size_t i = 1; i < levels.size(); ++i)
    if (levels[i]->scale < scale) return levels[i - 1].get();
  return levels.back().get();
}

double PictoraProxy::ScaleOfLevel(char level, int viewSet, BOOL below) const {
  const ScaleLevelArray& levels = styles_->scaleLevels();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i]->level != static_cast<std::int8_t>(level) || levels[i]->viewSet != viewSet) continue;
    if (!below) return levels[i]->scale;
    return i + 1 < levels.size() ? levels[i + 1]->scale + 0.001 : kSmallestScale;
  }
  // A pair the level table does not have: the smallest scale, which every caller can clamp from.
  return kSmallestScale;
}

}  // namespace pictora
