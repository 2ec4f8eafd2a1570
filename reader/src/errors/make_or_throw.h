#pragma once
// Allocation failures inside the reader surface as 1009 "No more new memory".

#include <memory>
#include <new>

#include "terrava/terrava_exception.h"

namespace terrava::detail {

template <class T, class... Args>
std::unique_ptr<T> makeOrThrow(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
}

}  // namespace terrava::detail
