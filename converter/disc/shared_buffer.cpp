/*
 * Counts the references to a byte block atomically, so copies may be dropped on different threads.
 */
#include "disc/shared_buffer.h"

#include <memory>
#include <utility>

namespace tilewright {

SharedBuffer::SharedBuffer(std::uint32_t size) {
  // Size 0 still gets one byte, so data() is not null; the unique_ptr frees the bytes if
  // allocating the Block throws.
  auto bytes = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  block_ = new Block{{1}, size, bytes.release()};
}

SharedBuffer::SharedBuffer(const SharedBuffer& other) noexcept : block_(other.block_) {
  if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer other) noexcept {
  // The old block leaves with the parameter, which drops its reference.
  std::swap(block_, other.block_);
  return *this;
}

SharedBuffer::~SharedBuffer() {
  if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete[] block_->bytes;
    delete block_;
  }
}

}  // namespace tilewright
