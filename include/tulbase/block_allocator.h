#pragma once
// The allocator interface that pools, sequential allocators and strings are built on, and
// the process-wide allocator over the C runtime heap.

#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT block_allocator {
 public:
  virtual ~block_allocator();
  // A block of at least size bytes. An exhausted allocator returns null, or throws
  // tul::no_memory when throwOnFail is set.
  virtual void* alloc(unsigned size, bool throwOnFail) = 0;
  virtual void free(void* block) = 0;
  // The number of bytes a request of size bytes really takes.
  virtual unsigned just_roundup(unsigned size) = 0;
};

// malloc/free; a request of 0 bytes takes 1; just_roundup rounds up to a multiple of 4.
TULBASE_EXPORT block_allocator& default_ba();

}  // namespace tul
