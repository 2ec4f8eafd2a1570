#pragma once
// The heap of a disc context: every disc object, cache node and loaded block of the context is
// allocated here, within a byte budget. When an allocation would pass the budget, the heap asks
// its registered purgers (the disc object caches) to free entries until it fits.

#include <cstdint>
#include <vector>

#include "disc/process_heap.h"

namespace tilewright {

class HeapPurger {
 public:
  virtual ~HeapPurger() = default;
  // Frees at least one entry and answers true, or answers false when nothing can be freed.
  virtual bool purge(std::uint32_t bytesOver) = 0;
};

class ConverterHeap {
 public:
  explicit ConverterHeap(ProcessHeap& processHeap = ProcessHeap::program()) : process_(processHeap) {}
  ConverterHeap(const ConverterHeap&) = delete;
  ConverterHeap& operator=(const ConverterHeap&) = delete;

  // A request of 0 counts as 4 bytes. Throws TVException 1 when the budget, after purging, or
  // the process heap refuses it; the bytes in use are then unchanged.
  void* allocate(std::uint32_t bytes);
  // Null is ignored. Throws TVException 3 for a block this heap did not hand out.
  void free(void* block);

  // True when the bytes in use fit the new budget (after purging); otherwise the old budget is
  // kept and false returned.
  bool setBudget(std::uint32_t bytes);
  std::uint32_t budget() const { return budget_; }
  std::uint32_t bytesInUse() const { return inUse_; }

  bool registerPurger(HeapPurger* purger);
  bool unregisterPurger(HeapPurger* purger);

  // Purges until `bytes` more fit the budget; true when they do.
  bool ensureRoom(std::uint32_t bytes);

 private:
  ProcessHeap& process_;
  std::uint32_t budget_ = 0;
  std::uint32_t inUse_ = 0;
  std::vector<HeapPurger*> purgers_;
};

}  // namespace tilewright
