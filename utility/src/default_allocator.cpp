#include <cstdlib>

#include "tulbase/block_allocator.h"
#include "tulbase/exceptions.h"

namespace tul {

block_allocator::~block_allocator() = default;

namespace {

class heap_allocator final : public block_allocator {
 public:
  constexpr heap_allocator() = default;

  void* alloc(unsigned size, bool throwOnFail) override {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block && throwOnFail) throw no_memory();
    return block;
  }

  void free(void* block) override {
    if (block) std::free(block);
  }

  unsigned just_roundup(unsigned size) override {
    // Sizes within 3 of the top cannot be rounded up in 32 bits; they stay as asked and
    // fail in alloc like any other request that large would.
    return size > 0xFFFFFFFCu ? size : (size + 3u) & ~3u;
  }
};

// Constant-initialised, so it is ready before any other library's static objects use it.
constinit heap_allocator theHeapAllocator;

}  // namespace

block_allocator& default_ba() { return theHeapAllocator; }

}  // namespace tul
