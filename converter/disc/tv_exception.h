#pragma once
// The exception of the converter's disc layer: a small value thrown by value with one code.

#include <cstdint>

namespace tilewright {

class TVException {
 public:
  // An allocation that the heap's budget does not allow even after purging, or that the process
  // heap refuses.
  static constexpr int kNoRoom = 1;
  // A disc object cache cannot create an entry.
  static constexpr int kCacheEntry = 2;
  // A block given back to a heap that does not know it, or a disc record that names a
  // management entry that does not exist.
  static constexpr int kUnknownEntry = 3;
  // A disc level's unit width that fits no second-mesh division (raised by the level rules).
  static constexpr int kLevelDivision = 4;
  // Disc data that contradicts itself: an offset, count, index or length that leads outside the
  // block it belongs to, or a record the decoders cannot walk.
  static constexpr int kInconsistentData = 5;

  explicit TVException(int code) noexcept : code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

[[noreturn]] inline void throwInconsistentDisc() { throw TVException(TVException::kInconsistentData); }

}  // namespace tilewright
