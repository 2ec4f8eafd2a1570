/*
 * Hands out memory by moving an offset forward through chunks taken from a backing allocator. When
 * the current chunk is too full, alloc links a new one in front of it. Single blocks are not given
 * back; clear and the destructor return whole chunks, which ends the life of every block in them.
 */
#include "tulbase/seq_block_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "size_math.h"
#include "tulbase/exceptions.h"

namespace tul {

struct seq_block_allocator::chunk_header {
  chunk_header* previous;
  std::uint32_t next;  // offset of the next free byte from the chunk's start
  std::uint32_t end;   // offset of the chunk's end
};
static_assert(sizeof(seq_block_allocator::chunk_header) <= seq_block_allocator::header_bytes);

namespace {

// The current chunk before the first one is taken: nothing left in it.
seq_block_allocator::chunk_header emptyHeader{nullptr, 0, 0};

constexpr unsigned kLargestChunk = 0xFFFFF000u;  // the largest multiple of 4096 in 32 bits

unsigned chunkSizeFor(std::uint64_t bytes) {
  auto rounded = detail::roundUp(std::max<std::uint64_t>(bytes, seq_block_allocator::page_bytes),
                                 seq_block_allocator::page_bytes);
  return rounded ? *rounded : kLargestChunk;
}

}  // namespace

seq_block_allocator::seq_block_allocator(unsigned chunkBytes, block_allocator& backing)
    : backing_(backing), chunkSize_(chunkSizeFor(chunkBytes)), current_(&emptyHeader) {}

seq_block_allocator::~seq_block_allocator() { clear(); }

void* seq_block_allocator::alloc(unsigned size, bool throwOnFail) {
  auto n = detail::roundUp(size == 0 ? 1 : size, 8);
  // Leaves room for the header, so the sum below still fits the largest chunk.
  if (!n || *n > kLargestChunk - header_bytes) {
    if (throwOnFail) throw no_memory();
    return nullptr;
  }
  // next never passes end, so the subtraction cannot wrap; the empty header yields 0 and forces
  // the first chunk.
  if (current_->end - current_->next < *n) {
    // An oversized request raises chunkSize_ for later chunks as well.
    chunkSize_ = chunkSizeFor(std::max<std::uint64_t>(chunkSize_, std::uint64_t{*n} + header_bytes));
    void* memory = backing_.alloc(chunkSize_, throwOnFail);
    if (!memory) return nullptr;
    current_ = new (memory) chunk_header{current_, header_bytes, chunkSize_};
  }
  std::byte* block = reinterpret_cast<std::byte*>(current_) + current_->next;
  current_->next += *n;
  return block;
}

void seq_block_allocator::free(void*) {}

unsigned seq_block_allocator::just_roundup(unsigned size) {
  auto n = detail::roundUp(size, 8);
  return n ? *n : size;
}

void seq_block_allocator::clear() {
  // The static empty header ends the chain and must not reach the backing allocator.
  while (current_ != &emptyHeader) {
    chunk_header* previous = current_->previous;
    backing_.free(current_);
    current_ = previous;
  }
}

// Affects only chunks taken later; those in use keep their own end.
bool seq_block_allocator::set_chunk_size(unsigned chunkBytes) {
  chunkSize_ = chunkSizeFor(chunkBytes);
  return true;
}

}  // namespace tul
