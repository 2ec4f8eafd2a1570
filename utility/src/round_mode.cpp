/*
 * Switches the floating-point rounding direction for the lifetime of an object and puts the former
 * one back on destruction. Nested objects must therefore end in reverse order of their creation.
 */
#include "tulbase/round_mode.h"

#include <cfenv>

namespace tul {

namespace {

// Only the two low bits of mode are looked at.
int feMode(int mode) {
  switch (mode & 3) {
    case fast_ftol_round_mode::down:
      return FE_DOWNWARD;
    case fast_ftol_round_mode::up:
      return FE_UPWARD;
    case fast_ftol_round_mode::toward_zero:
      return FE_TOWARDZERO;
    default:
      return FE_TONEAREST;
  }
}

}  // namespace

int fast_ftol_round_mode::current_mode() {
  switch (std::fegetround()) {
    case FE_DOWNWARD:
      return down;
    case FE_UPWARD:
      return up;
    case FE_TOWARDZERO:
      return toward_zero;
    default:
      return to_nearest;
  }
}

// saved_ is initialised before the body changes the mode.
fast_ftol_round_mode::fast_ftol_round_mode(int mode) : saved_(current_mode()) {
  std::fesetround(feMode(mode));
}

fast_ftol_round_mode::~fast_ftol_round_mode() { std::fesetround(feMode(saved_)); }

}  // namespace tul
