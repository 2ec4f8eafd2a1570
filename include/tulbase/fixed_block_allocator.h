#pragma once
// A pool of equal-sized elements carved from chunks of a backing allocator, with an
// intrusive free list. One thread at a time: alloc and free take no lock.
//
// Layout: an element is the requested size, at least one link word, rounded up to a multiple
// of 4 bytes. A chunk is element size x elements per chunk + one link word, as the backing
// allocator rounds it; it holds (chunk size - link word) / element size elements followed, in
// its last link word, by the link to the previous chunk. A free element holds the link to the
// next free element in its first link word.

#include <cstddef>

#include "tulbase/block_allocator.h"
#include "tulbase/crisec.h"
#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT fixed_block_allocator : public block_allocator {
 public:
  // Bytes of a link (to the next free element, or to the previous chunk): a pointer, 8 bytes on
  // a 64-bit build. So the smallest element is 8 bytes, and every chunk carries one link more
  // than its elements.
  static constexpr unsigned link_bytes = sizeof(void*);

  fixed_block_allocator(unsigned elementSize, unsigned elementsPerChunk, block_allocator& backing);
  ~fixed_block_allocator() override;
  fixed_block_allocator(fixed_block_allocator const&) = delete;
  fixed_block_allocator& operator=(fixed_block_allocator const&) = delete;

  void* alloc(unsigned size, bool throwOnFail) override;
  // Puts a non-null block on the free list; it is not checked to come from this pool.
  void free(void* block) override;
  // The element size, whatever the request.
  unsigned just_roundup(unsigned size) override;

  unsigned alloc_size() const { return elementSize_; }
  unsigned chunk_size() const { return chunkSize_; }
  unsigned elements_per_chunk() const {
    return chunkSize_ < link_bytes ? 0 : (chunkSize_ - link_bytes) / elementSize_;
  }

  // Gives every chunk back to the backing allocator; no element's destructor runs.
  void clear();

  // A process-wide trace switch kept for callers that set it; nothing consults it.
  static void trace_enable(bool enable);
  static bool trace_enabled();

 private:
  bool addChunk(bool throwOnFail);

  block_allocator& backing_;
  unsigned elementSize_;
  unsigned chunkSize_;
  crisec section_;
  std::byte* chunks_ = nullptr;    // most recent chunk; each links to the one before
  std::byte* freeList_ = nullptr;  // next element to hand out
};

}  // namespace tul
