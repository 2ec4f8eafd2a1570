#include "position_text.h"

#include <cstdint>

#include "../resources/app_strings.h"

namespace orlique {
namespace {

// Degrees, minutes and tenths of seconds of a non-negative binary angle. 64-bit throughout: the
// most negative coordinate, negated, does not fit in 32 bits.
QString formatAngle(unsigned formatId, std::int64_t value) {
  const std::int64_t t = value * 12'960'000 / (std::int64_t(1) << 32);  // tenths of an arc-second
  const std::int64_t degrees = t / 36000;
  const std::int64_t minutes = (t - degrees * 36000) / 600;
  const std::int64_t rest = t - degrees * 36000 - minutes * 600;
  return QString::asprintf(appString(formatId).toUtf8().constData(), int(degrees), int(minutes), rest * 0.1);
}

}  // namespace

PositionTexts positionTexts(const MapCoord& position) {
  PositionTexts texts;
  const std::int64_t y = position.y;
  if (y < 0) {
    texts.latitude = formatAngle(IDS_SOUTH_LATITUDE, -y);
  } else {
    const std::int64_t quarter = std::int64_t(1) << 30;
    texts.latitude = formatAngle(IDS_NORTH_LATITUDE, y >= quarter ? (std::int64_t(1) << 31) - y : y);
  }
  const std::int64_t x = position.x;
  texts.longitude = x < 0 ? formatAngle(IDS_WEST_LONGITUDE, -x) : formatAngle(IDS_EAST_LONGITUDE, x);
  return texts;
}

}  // namespace orlique
