/*
 * Hands out blocks of the process heap and keeps their counted sizes within a budget. allocate
 * first calls ensureRoom, which asks the purgers in order of registration and tests inUse_ again
 * after each purge. Only free lowers inUse_, so a purge makes room by way of free.
 */
#include "disc/converter_heap.h"

#include <algorithm>

#include "disc/tv_exception.h"

namespace tilewright {

namespace {
bool fits(std::uint32_t budget, std::uint32_t inUse, std::uint32_t bytes) {
  // The sum is taken in 64 bits, since in 32 bits it could wrap and seem to fit.
  return std::uint64_t{inUse} + bytes <= budget;
}
}  // namespace

bool ConverterHeap::ensureRoom(std::uint32_t bytes) {
  // A purger may unregister itself or others while it purges, so walk by position.
  for (std::size_t i = 0; i < purgers_.size() && !fits(budget_, inUse_, bytes); ++i) {
    HeapPurger* purger = purgers_[i];
    while (!fits(budget_, inUse_, bytes)) {
      // With a budget of 1000, 900 in use and 300 wanted, the purger is told 200. One that answers
      // false is left for the next.
      const std::uint64_t over = std::uint64_t{inUse_} + bytes - budget_;
      if (!purger->purge(static_cast<std::uint32_t>(std::min<std::uint64_t>(over, UINT32_MAX)))) break;
    }
  }
  return fits(budget_, inUse_, bytes);
}

void* ConverterHeap::allocate(std::uint32_t bytes) {
  if (bytes == 0) bytes = 4;
  // Room is made for what the block will count, header included, so the budget holds exactly.
  const std::size_t expected = process_.countedSize(bytes);
  if (expected > UINT32_MAX || !ensureRoom(static_cast<std::uint32_t>(expected))) {
    throw TVException(TVException::kNoRoom);
  }
  void* block = process_.allocate(bytes, this);
  if (!block) throw TVException(TVException::kNoRoom);
  const std::size_t counted = process_.blockSize(block, this).value_or(bytes);
  // The size the process heap reports may differ from the expected one, so the budget is tested
  // again before inUse_ changes.
  if (!fits(budget_, inUse_, static_cast<std::uint32_t>(std::min<std::size_t>(counted, UINT32_MAX)))) {
    process_.release(block);
    throw TVException(TVException::kNoRoom);
  }
  inUse_ += static_cast<std::uint32_t>(counted);
  return block;
}

void ConverterHeap::free(void* block) {
  if (!block) return;
  const auto counted = process_.blockSize(block, this);
  if (!counted) throw TVException(TVException::kUnknownEntry);
  // The size was read before the release, while the block still exists; the minimum keeps inUse_
  // from wrapping below zero.
  inUse_ -= static_cast<std::uint32_t>(std::min<std::size_t>(*counted, inUse_));
  process_.release(block);
}

bool ConverterHeap::setBudget(std::uint32_t bytes) {
  const std::uint32_t old = budget_;
  // ensureRoom tests against budget_, so the new value goes in first. Entries purged before a
  // refusal stay purged.
  budget_ = bytes;
  if (ensureRoom(0)) return true;
  budget_ = old;
  return false;
}

bool ConverterHeap::registerPurger(HeapPurger* purger) {
  if (!purger || std::find(purgers_.begin(), purgers_.end(), purger) != purgers_.end()) return false;
  purgers_.push_back(purger);
  return true;
}

bool ConverterHeap::unregisterPurger(HeapPurger* purger) {
  auto it = std::find(purgers_.begin(), purgers_.end(), purger);
  if (it == purgers_.end()) return false;
  purgers_.erase(it);
  return true;
}

}  // namespace tilewright
