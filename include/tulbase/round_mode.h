#pragma once
// Sets the floating-point rounding mode for a scope and puts the previous mode back after.

#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT fast_ftol_round_mode {
 public:
  // Rounding modes by the low two bits of the argument.
  enum : int { to_nearest = 0, down = 1, up = 2, toward_zero = 3 };

  explicit fast_ftol_round_mode(int mode);
  fast_ftol_round_mode(fast_ftol_round_mode const&) = default;
  fast_ftol_round_mode& operator=(fast_ftol_round_mode const&) = default;
  ~fast_ftol_round_mode();

  // The mode that was in force at construction (one of the values above).
  int saved_mode() const { return saved_; }

  // The rounding mode in force now, as one of the values above.
  static int current_mode();

 private:
  int saved_;
};

}  // namespace tul
