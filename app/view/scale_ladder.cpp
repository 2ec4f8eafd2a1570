/*
 * Converts between map scales and integer control positions on a logarithmic axis, and finds the
 * neighbouring zoom level of a scale. setLevels fixes the offset that positionOf and scaleAt
 * share, so a position is only meaningful with the ladder it came from.
 */
#include "scale_ladder.h"

#include <cmath>
#include <cstdlib>

namespace orlique {

bool isUsableScale(double scale) { return std::isfinite(scale) && scale > 0.0; }

void ScaleLadder::setLevels(const double* levels, int count, double stepOutRatio, double stepInRatio) {
  levels_.assign(levels, levels + (count > 0 ? count : 0));
  stepOutRatio_ = stepOutRatio;
  stepInRatio_ = stepInRatio;
  positions_.clear();
  offset_ = 0;
  for (double level : levels_)
    positions_.push_back(static_cast<int>(std::trunc(std::log(level) * kMultiplier)));
  // A finest level of 0.5 truncates to -69, so the offset becomes 70 and that level sits at 1.
  if (!positions_.empty() && positions_.back() < 0) offset_ = std::abs(positions_.back()) + 1;
  for (int& q : positions_) q += offset_;
}

int ScaleLadder::positionOf(double scale) const {
  if (!isUsableScale(scale)) return 0;
  return static_cast<int>(std::trunc(std::log(scale) * kMultiplier + offset_));
}

double ScaleLadder::scaleAt(int position) const {
  return std::exp(double(std::abs(position) - offset_) / kMultiplier);
}

double ScaleLadder::clamp(double scale) const {
  if (levels_.empty()) return scale;
  if (scale > levels_.front()) scale = levels_.front();
  if (scale < levels_.back()) scale = levels_.back();
  return scale;
}

double ScaleLadder::nextScaleIn(double current, bool* atEnd) const {
  const int n = count();
  if (n < 2 || current <= levels_.back()) {
    if (atEnd) *atEnd = true;
    return current;
  }
  // The loop leaves out the last pair, which this default covers. With levels 100, 50, 20, 10, a
  // current 50 gives 20 and 15 gives 10.
  int i = n - 2;
  for (int k = 0; k <= n - 3; ++k) {
    if (current > level(k + 1)) {
      i = k;
      break;
    }
  }
  if (atEnd) *atEnd = false;
  return level(i + 1);
}

double ScaleLadder::nextScaleOut(double current, bool* atEnd) const {
  const int n = count();
  if (n < 2 || current >= levels_.front()) {
    if (atEnd) *atEnd = true;
    return current;
  }
  int i = n - 2;
  for (int k = 0; k <= n - 3; ++k) {
    // Equality counts, so a scale exactly on a level still moves wider: with those levels 50 gives
    // 100, and 30 gives 50.
    if (level(k + 1) <= current) {
      i = k;
      break;
    }
  }
  if (atEnd) *atEnd = false;
  return level(i);
}

}  // namespace orlique
