// The converter heap's budget, its purgers and its refusals, and the disc level key.

#include "disc/converter_heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "disc/disc_level_key.h"
#include "disc/tv_exception.h"

namespace tilewright {
namespace {

// Returns the code of the TVException that f throws, or 0 when it throws nothing. Other exceptions
// pass through and fail the test.
int codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TVException& e) {
    return e.code();
  }
  return 0;
}

// Asks the program's process heap for the size, so the expected sums follow the allocator's
// rounding instead of fixed numbers.
std::uint32_t counted(std::uint32_t bytes) {
  return static_cast<std::uint32_t>(ProcessHeap::program().countedSize(bytes));
}

// Frees the blocks it was given, oldest first, one per call.
class ListPurger : public HeapPurger {
 public:
  explicit ListPurger(ConverterHeap& heap) : heap_(heap) {}
  // Ignores the size wanted and frees at most one block, so a large request takes several calls.
  // The call that answers false is counted too.
  bool purge(std::uint32_t) override {
    ++calls;
    if (blocks.empty()) return false;
    heap_.free(blocks.front());
    blocks.erase(blocks.begin());
    return true;
  }
  std::vector<void*> blocks;
  int calls = 0;

 private:
  ConverterHeap& heap_;
};

// Only allocation fails; the size counting is inherited and still works.
class RefusingProcessHeap : public MallocProcessHeap {
 public:
  void* allocate(std::size_t, const void*) override { return nullptr; }
};

TEST(ConverterHeap, NothingFitsBeforeABudgetIsSetWhateverThePurgersFree) {
  ConverterHeap heap;
  ListPurger purger(heap);
  heap.registerPurger(&purger);
  EXPECT_EQ(codeOf([&] { heap.allocate(1); }), TVException::kNoRoom);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(ConverterHeap, CountsTheSizeItsAllocatorReportsAndAZeroRequestAsFourBytes) {
  ConverterHeap heap;
  ASSERT_TRUE(heap.setBudget(4096));
  void* zero = heap.allocate(0);
  EXPECT_EQ(heap.bytesInUse(), counted(4));
  // Without this difference the sums here would also hold for a heap that merely added up the
  // requested sizes.
  EXPECT_GT(counted(4), 4u);
  void* hundred = heap.allocate(100);
  EXPECT_EQ(heap.bytesInUse(), counted(4) + counted(100));
  heap.free(zero);
  heap.free(hundred);
  heap.free(nullptr);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(ConverterHeap, StaysWithinItsBudgetByAskingPurgersUntilTheRequestFits) {
  ConverterHeap heap;
  ListPurger purger(heap);
  ASSERT_TRUE(heap.registerPurger(&purger));
  EXPECT_FALSE(heap.registerPurger(&purger));
  const std::uint32_t block = counted(1000);
  // Exactly three blocks fit, so the next request cannot succeed without purging.
  ASSERT_TRUE(heap.setBudget(3 * block));
  for (int i = 0; i < 3; ++i) purger.blocks.push_back(heap.allocate(1000));
  void* oldest = purger.blocks[0];
  void* second = purger.blocks[1];

  // A block twice the size needs both of the oldest blocks to go; the purger is asked again
  // while it answers true.
  void* big = heap.allocate(2 * 1000 + 16);
  ASSERT_EQ(purger.blocks.size(), 1u);
  EXPECT_NE(purger.blocks[0], oldest);
  EXPECT_NE(purger.blocks[0], second);
  // The request is for 2016 bytes: one freed block of 1000 is too little, two are enough, and the
  // third stays.
  EXPECT_EQ(purger.calls, 2);
  EXPECT_LE(heap.bytesInUse(), heap.budget());

  // Nothing left to purge: refused, and the bytes in use stay as they were.
  const std::uint32_t before = heap.bytesInUse();
  void* unpurgeable = purger.blocks[0];
  // Clearing the list frees nothing. The block stays in use but out of the purger's reach, so its
  // pointer is kept for the free below.
  purger.blocks.clear();
  EXPECT_EQ(codeOf([&] { heap.allocate(2000); }), TVException::kNoRoom);
  EXPECT_EQ(heap.bytesInUse(), before);
  EXPECT_TRUE(heap.unregisterPurger(&purger));
  EXPECT_FALSE(heap.unregisterPurger(&purger));
  heap.free(big);
  heap.free(unpurgeable);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(ConverterHeap, PurgersAreAskedInRegistrationOrder) {
  ConverterHeap heap;
  ListPurger first(heap), second(heap);
  heap.registerPurger(&first);
  heap.registerPurger(&second);
  ASSERT_TRUE(heap.setBudget(2 * counted(100)));
  // The second purger's block is the older one, so purging by age would take it first and fail the
  // checks below.
  second.blocks.push_back(heap.allocate(100));
  first.blocks.push_back(heap.allocate(100));
  void* p = heap.allocate(100);
  EXPECT_TRUE(first.blocks.empty());
  EXPECT_EQ(second.blocks.size(), 1u);
  EXPECT_EQ(second.calls, 0);
  heap.free(p);
  heap.free(second.blocks[0]);
}

TEST(ConverterHeap, ABudgetBelowWhatPurgingCanReachIsRefusedAndTheOldOneKept) {
  ConverterHeap heap;
  ListPurger purger(heap);
  heap.registerPurger(&purger);
  ASSERT_TRUE(heap.setBudget(10000));
  void* kept = heap.allocate(1000);
  purger.blocks.push_back(heap.allocate(1000));
  // Even with the purger's block gone, the kept one alone exceeds 100 bytes.
  EXPECT_FALSE(heap.setBudget(100));
  EXPECT_EQ(heap.budget(), 10000u);
  // Purging reaches a budget that fits the block nobody can free.
  EXPECT_TRUE(heap.setBudget(counted(1000)));
  EXPECT_TRUE(purger.blocks.empty());
  heap.free(kept);
}

TEST(ConverterHeap, ABlockItDidNotHandOutIsRefusedAndNothingIsFreed) {
  ConverterHeap heap, other;
  ASSERT_TRUE(heap.setBudget(4096));
  ASSERT_TRUE(other.setBudget(4096));
  void* mine = heap.allocate(64);
  void* theirs = other.allocate(64);
  alignas(16) std::uint8_t stack[128] = {};
  EXPECT_EQ(codeOf([&] { heap.free(stack + 64); }), TVException::kUnknownEntry);
  // A live block of another heap is refused too, so each heap must know its own blocks.
  EXPECT_EQ(codeOf([&] { heap.free(theirs); }), TVException::kUnknownEntry);
  // Only the start address of a block counts, not one 16 bytes into it.
  EXPECT_EQ(codeOf([&] { heap.free(static_cast<std::uint8_t*>(mine) + 16); }), TVException::kUnknownEntry);
  EXPECT_EQ(heap.bytesInUse(), counted(64));
  heap.free(mine);
  other.free(theirs);
}

TEST(ConverterHeap, AProcessHeapFailureIsRefusedWithTheBudgetUntouched) {
  RefusingProcessHeap refusing;
  ConverterHeap heap(refusing);
  ASSERT_TRUE(heap.setBudget(4096));
  // Ten bytes fit the budget, so this refusal comes from the process heap. It carries the same
  // code as a full budget, and nothing may stay charged.
  EXPECT_EQ(codeOf([&] { heap.allocate(10); }), TVException::kNoRoom);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(DiscLevelKey, FromAByteAndFromAViewSetText) {
  EXPECT_EQ(DiscLevelKey::fromByte(0x0A), DiscLevelKey(0, 10));
  // The high nibble is the level and the low one the view set. 0x93 gives level 9, while a high
  // nibble of 0xF gives -1.
  EXPECT_EQ(DiscLevelKey::fromByte(0x93), DiscLevelKey(9, 3));
  EXPECT_EQ(DiscLevelKey::fromByte(0xF1), DiscLevelKey(-1, 1));
  EXPECT_EQ(DiscLevelKey::fromByte(0xFF), DiscLevelKey(-1, 15));
  // A to C give 10 to 12, and with one quote mark 1 to 3. The whole text must match: "AB" and
  // "A''" give 0 like an unknown letter.
  const std::pair<const char*, int> texts[] = {{"A", 10},  {"B", 11}, {"C", 12}, {"A'", 1},
                                               {"B'", 2},  {"C'", 3}, {"D", 0},  {"", 0},
                                               {"A''", 0}, {"D'", 0}, {"AB", 0}};
  for (const auto& [text, viewSet] : texts) {
    EXPECT_EQ(DiscLevelKey::fromText(2, text), DiscLevelKey(2, viewSet)) << text;
  }
}

}  // namespace
}  // namespace tilewright
