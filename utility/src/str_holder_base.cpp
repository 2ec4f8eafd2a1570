/*
 * Gives strings of either character width shared storage: one allocation holds a count, a length,
 * the characters and a terminating zero. Copying a holder adds a reference, and the last release
 * destroys and frees the block. A holder without characters may have no block at all, which reads
 * as size 0 and null characters. Writers go through own_chars, which first splits off a private
 * copy if the block is shared.
 */
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "tulbase/block_allocator.h"
#include "tulbase/exceptions.h"
#include "tulbase/str_holder.h"

namespace tul {

struct str_holder_base::block {
  std::atomic<std::int32_t> count;
  std::uint32_t length;  // characters, without the terminating zero
};
static_assert(sizeof(std::atomic<std::int32_t>) == 4 && std::atomic<std::int32_t>::is_always_lock_free);

str_holder_base::block* str_holder_base::make_block(unsigned length, unsigned charBytes) {
  static_assert(sizeof(block) == 8, "count and length, then the characters");
  // Summed in 64 bits so the limit check sees the true size: 5 characters of 2 bytes need 8 + 6 *
  // 2 = 20.
  std::uint64_t bytes = sizeof(block) + (std::uint64_t{length} + 1) * charBytes;
  if (bytes > 0xFFFFFFFFu) throw no_memory("string too long");
  void* memory = default_ba().alloc(static_cast<unsigned>(bytes), true);
  // The count starts at 1, the reference that replace later takes over without adding another.
  block* b = new (memory) block{{1}, length};
  std::memset(static_cast<std::byte*>(chars(b)) + std::size_t{length} * charBytes, 0, charBytes);
  return b;
}

void* str_holder_base::chars(block* b) { return reinterpret_cast<std::byte*>(b) + sizeof(block); }

void str_holder_base::release(block* b) noexcept {
  // The acquire half lets the last owner see the other owners' writes before it frees the block.
  if (b && b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~block();
    default_ba().free(b);
  }
}

str_holder_base::str_holder_base(str_holder_base const& other) noexcept : block_(other.block_) {
  if (block_) block_->count.fetch_add(1, std::memory_order_relaxed);
}

str_holder_base& str_holder_base::operator=(str_holder_base const& other) noexcept {
  if (block_ != other.block_) {
    if (other.block_) other.block_->count.fetch_add(1, std::memory_order_relaxed);
    release(block_);
    block_ = other.block_;
  }
  return *this;
}

str_holder_base::~str_holder_base() { release(block_); }

unsigned str_holder_base::size() const { return block_ ? block_->length : 0; }

void const* str_holder_base::raw_chars() const { return block_ ? chars(block_) : nullptr; }

void* str_holder_base::own_chars(unsigned charBytes) {
  if (!block_) return nullptr;
  if (block_->count.load(std::memory_order_acquire) != 1) {
    block* copy = make_block(block_->length, charBytes);
    std::memcpy(chars(copy), chars(block_), std::size_t{block_->length} * charBytes);
    replace(copy);
  }
  return chars(block_);
}

void str_holder_base::replace(block* b) noexcept {
  release(block_);
  block_ = b;
}

}  // namespace tul
