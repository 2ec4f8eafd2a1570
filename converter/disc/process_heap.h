#pragma once
// The allocator under the converter heap: malloc with a small header of our own that records
// the block's size and owner, so that the size of a live block can be asked for and a block the
// owner never handed out is recognised instead of being freed.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tilewright {

class ProcessHeap {
 public:
  virtual ~ProcessHeap() = default;
  // A block of at least `bytes` bytes for `owner`, or null.
  virtual void* allocate(std::size_t bytes, const void* owner) = 0;
  // The size the heap counts for a live block of `owner`; none for any other pointer.
  virtual std::optional<std::size_t> blockSize(const void* block, const void* owner) const = 0;
  // Frees a block for which blockSize answered.
  virtual void release(void* block) = 0;
  // What blockSize will answer for a block of `bytes` bytes, so that room is made for it first.
  virtual std::size_t countedSize(std::size_t bytes) const = 0;

  // The program's heap: malloc with the header.
  static ProcessHeap& program();
};

class MallocProcessHeap : public ProcessHeap {
 public:
  static constexpr std::size_t kHeaderBytes = 32;

  void* allocate(std::size_t bytes, const void* owner) override;
  std::optional<std::size_t> blockSize(const void* block, const void* owner) const override;
  void release(void* block) override;
  // The request rounded up to 16 bytes, plus the header.
  std::size_t countedSize(std::size_t bytes) const override;
};

}  // namespace tilewright
