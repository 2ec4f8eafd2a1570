#pragma once
// Hands out blocks from large chunks by bumping a pointer; blocks are never freed singly,
// only all at once by clear(). One thread at a time.
//
// A chunk starts with a 16-byte header {previous chunk, next free offset, end offset} and
// gives its remaining bytes in order, in multiples of 8 bytes. Chunk sizes are multiples of
// 4096 bytes.

#include "tulbase/block_allocator.h"
#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT seq_block_allocator : public block_allocator {
 public:
  static constexpr unsigned header_bytes = 16;
  static constexpr unsigned page_bytes = 4096;

  seq_block_allocator(unsigned chunkBytes, block_allocator& backing);
  ~seq_block_allocator() override;
  seq_block_allocator(seq_block_allocator const&) = delete;
  seq_block_allocator& operator=(seq_block_allocator const&) = delete;

  void* alloc(unsigned size, bool throwOnFail) override;
  void free(void* block) override;  // does nothing
  unsigned just_roundup(unsigned size) override;

  void clear();
  bool set_chunk_size(unsigned chunkBytes);
  unsigned get_chunk_size() const { return chunkSize_; }

  struct chunk_header;

 private:
  block_allocator& backing_;
  unsigned chunkSize_;
  chunk_header* current_;
};

}  // namespace tul
