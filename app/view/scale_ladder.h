#pragma once
// The ladder of scale levels that the zoom controls step along, and the logarithmic positions the
// slider and the zoom buttons show for a scale. A scale is in metres per screen pixel; the ladder
// lists its levels widest (largest) first.

#include <vector>

namespace orlique {

class ScaleLadder {
 public:
  // Positions are hundredths of the natural logarithm of the scale.
  static constexpr int kMultiplier = 100;

  // Replaces the ladder; the offset becomes what lifts the finest level's position to at least 1.
  void setLevels(const double* levels, int count, double stepOutRatio, double stepInRatio);
  bool empty() const { return levels_.empty(); }
  int count() const { return static_cast<int>(levels_.size()); }
  const std::vector<double>& levels() const { return levels_; }
  double level(int i) const { return levels_[static_cast<std::size_t>(i)]; }
  double stepOutRatio() const { return stepOutRatio_; }
  double stepInRatio() const { return stepInRatio_; }
  int offset() const { return offset_; }

  // trunc(ln(level) x 100) + offset of every level: the zoom buttons' range is (q.back(), q.front())
  // and the slider's (-q.front(), -q.back()).
  const std::vector<int>& levelPositions() const { return positions_; }
  // The position the controls show for a scale: trunc(ln(s) x 100 + offset) (the offset added
  // before truncation). 0 for a scale that is not a finite positive number.
  int positionOf(double scale) const;
  // The scale at a reported control position (its absolute value taken).
  double scaleAt(int position) const;
  // Into the ladder's span.
  double clamp(double scale) const;

  // One level finer or wider than `current`; `current` itself (and atEnd set) when there is no
  // such level.
  double nextScaleIn(double current, bool* atEnd) const;
  double nextScaleOut(double current, bool* atEnd) const;

 private:
  std::vector<double> levels_;
  std::vector<int> positions_;
  double stepOutRatio_ = 0.0;
  double stepInRatio_ = 0.0;
  int offset_ = 0;
};

// A scale the views can show: a finite number above 0.
bool isUsableScale(double scale);

}  // namespace orlique
