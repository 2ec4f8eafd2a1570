#pragma once
// A reference-counted byte block from the runtime's general heap (not a converter heap): what a
// disc reader hands back for a whole extent. Copies share the block; the last one frees it.

#include <atomic>
#include <cstdint>

namespace tilewright {

class SharedBuffer {
 public:
  SharedBuffer() noexcept = default;
  // A block of `size` bytes (zeroed), with one reference.
  explicit SharedBuffer(std::uint32_t size);
  SharedBuffer(const SharedBuffer& other) noexcept;
  SharedBuffer(SharedBuffer&& other) noexcept;
  SharedBuffer& operator=(SharedBuffer other) noexcept;
  ~SharedBuffer();

  std::uint8_t* data() const noexcept { return block_ ? block_->bytes : nullptr; }
  std::uint32_t size() const noexcept { return block_ ? block_->size : 0; }
  std::uint32_t useCount() const noexcept { return block_ ? block_->references.load() : 0; }

 private:
  struct Block {
    std::atomic<std::uint32_t> references;
    std::uint32_t size;
    std::uint8_t* bytes;
  };
  Block* block_ = nullptr;
};

}  // namespace tilewright
