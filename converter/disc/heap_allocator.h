#pragma once
// A standard allocator over a ConverterHeap, so that the caches' containers count against the
// context's budget. Allocation may purge cache entries (TVException 1 when nothing fits).

#include <cstddef>
#include <limits>

#include "disc/converter_heap.h"
#include "disc/tv_exception.h"

namespace tilewright {

template <class T>
class HeapAllocator {
 public:
  using value_type = T;

  explicit HeapAllocator(ConverterHeap& heap) noexcept : heap_(&heap) {}
  template <class U>
  HeapAllocator(const HeapAllocator<U>& other) noexcept : heap_(other.heap()) {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max() / sizeof(T)) throw TVException(TVException::kNoRoom);
    return static_cast<T*>(heap_->allocate(static_cast<std::uint32_t>(n * sizeof(T))));
  }
  void deallocate(T* p, std::size_t) noexcept { heap_->free(p); }

  ConverterHeap* heap() const noexcept { return heap_; }

  template <class U>
  bool operator==(const HeapAllocator<U>& other) const noexcept {
    return heap_ == other.heap();
  }

 private:
  ConverterHeap* heap_;
};

// Constructs a T in memory from the heap; destroyHeapObject gives it back.
template <class T, class... Args>
T* newHeapObject(ConverterHeap& heap, Args&&... args) {
  void* memory = heap.allocate(sizeof(T));
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    heap.free(memory);
    throw;
  }
}

template <class T>
void destroyHeapObject(ConverterHeap& heap, T* object) noexcept {
  if (!object) return;
  object->~T();
  heap.free(object);
}

}  // namespace tilewright
