/*
 * Checks a pool that cuts chunks from a backing allocator into equal elements and reuses freed
 * ones. A recording backing allocator logs requests, live chunks and releases, so the tests can
 * tell when the pool goes to its backing and when it serves from what it has. Covered are the size
 * rules, the order in which elements come out, behaviour on failure, clearing, and a pool that
 * takes its chunks from another pool.
 */
#include "tulbase/fixed_block_allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "recording_allocator.h"
#include "tulbase/exceptions.h"

namespace {

using tul::fixed_block_allocator;
using tultest::RecordingAllocator;

// Bytes of one pointer. It is the smallest element size and also the extra room each chunk needs
// besides its elements.
constexpr unsigned kLink = fixed_block_allocator::link_bytes;

std::ptrdiff_t distance(void* from, void* to) {
  return static_cast<std::byte*>(to) - static_cast<std::byte*>(from);
}

TEST(FixedBlockAllocator, ElementSizeIsAtLeastOneLinkAndAMultipleOfFour) {
  static_assert(kLink == sizeof(void*));
  struct Case {
    unsigned requested;
    unsigned element;
  };
  // Sizes round up to a multiple of four, not of the link: 9 becomes 12 and 17 becomes 20.
  // Requests of 0 and 1 are raised to a whole link.
  for (Case c : {Case{0, kLink}, Case{1, kLink}, Case{6, 8}, Case{9, 12}, Case{12, 12}, Case{16, 16},
                 Case{17, 20}, Case{100, 100}}) {
    RecordingAllocator backing;
    fixed_block_allocator pool(c.requested, 10, backing);
    EXPECT_EQ(pool.alloc_size(), c.element) << c.requested;
    EXPECT_EQ(pool.just_roundup(1), c.element);
    EXPECT_EQ(pool.just_roundup(100000), c.element) << "answers the element size whatever is asked";
    EXPECT_EQ(pool.chunk_size(), c.element * 10 + kLink);
  }
}

TEST(FixedBlockAllocator, ChunkIsRoundedByTheBackingAndHoldsWhatFits) {
  RecordingAllocator backing(64);
  fixed_block_allocator pool(12, 3, backing);
  // 3 x 12 + link rounds up to 64 bytes, which has room for a fourth element.
  EXPECT_EQ(pool.chunk_size(), 64u);
  // With 8-byte links, 3 * 12 + 8 = 44 is rounded to 64, and (64 - 8) / 12 gives 4 elements with 8
  // bytes to spare.
  EXPECT_EQ(pool.elements_per_chunk(), (64 - kLink) / 12);

  std::vector<void*> blocks;
  for (unsigned i = 0; i < pool.elements_per_chunk(); ++i) blocks.push_back(pool.alloc(12, false));
  ASSERT_EQ(backing.requests, std::vector<unsigned>{64});
  // The chunk's first element comes out first, the rest follow in address order.
  for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(distance(blocks[0], blocks[i]), 12 * long(i));
  // The element's address is the very address the backing returned, so nothing is stored ahead of
  // the elements.
  EXPECT_EQ(backing.live.count(blocks[0]), 1u) << "the first element starts the chunk";

  void* next = pool.alloc(12, false);
  EXPECT_EQ(backing.requests.size(), 2u) << "a full chunk makes the pool take another";
  EXPECT_EQ(backing.live.count(next), 1u);
}

TEST(FixedBlockAllocator, FreedElementsAreReusedLastFreedFirst) {
  RecordingAllocator backing;
  fixed_block_allocator pool(24, 4, backing);
  void* a = pool.alloc(24, true);
  void* b = pool.alloc(24, true);
  void* c = pool.alloc(24, true);
  pool.free(a);
  pool.free(c);
  // Freed elements form a stack, and the pool empties it before it cuts a new element from the
  // chunk. A request for 1 byte still takes a whole 24-byte element.
  EXPECT_EQ(pool.alloc(1, true), c);
  EXPECT_EQ(pool.alloc(1, true), a);
  pool.free(nullptr);  // ignored
  void* d = pool.alloc(1, true);
  EXPECT_EQ(distance(b, d), 48) << "the chunk's fourth element";
  EXPECT_EQ(backing.requests.size(), 1u);
}

TEST(FixedBlockAllocator, ElementsAcrossChunksStayDistinctAndWritable) {
  RecordingAllocator backing;
  fixed_block_allocator pool(16, 5, backing);
  std::set<void*> seen;
  std::vector<std::uint64_t*> blocks;
  for (int i = 0; i < 23; ++i) {
    auto* block = static_cast<std::uint64_t*>(pool.alloc(16, true));
    EXPECT_TRUE(seen.insert(block).second);
    // Fills the whole element, so elements that overlapped would spoil each other's values in the
    // check below.
    block[0] = block[1] = static_cast<std::uint64_t>(i);
    blocks.push_back(block);
  }
  // At 5 elements a chunk, 23 elements need 5 chunks, which leaves two places unused.
  EXPECT_EQ(backing.requests.size(), 5u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(blocks[i][1], static_cast<std::uint64_t>(i));
  for (auto* block : blocks) pool.free(block);
  for (int i = 0; i < 23; ++i) EXPECT_TRUE(seen.count(pool.alloc(16, true)));
  EXPECT_EQ(backing.requests.size(), 5u) << "freed elements serve before any new chunk";
}

TEST(FixedBlockAllocator, RequestAboveTheElementSizeFails) {
  RecordingAllocator backing;
  fixed_block_allocator pool(16, 8, backing);
  EXPECT_EQ(pool.alloc(17, false), nullptr);
  EXPECT_THROW(pool.alloc(17, true), tul::no_memory);
  // The size is checked before a chunk is taken, so a refused request costs the backing nothing.
  EXPECT_TRUE(backing.requests.empty());
  EXPECT_NE(pool.alloc(16, false), nullptr);
}

TEST(FixedBlockAllocator, ExhaustedBackingGivesNullOrThrows) {
  RecordingAllocator backing;
  backing.exhausted = true;
  fixed_block_allocator pool(16, 8, backing);
  EXPECT_EQ(pool.alloc(8, false), nullptr);
  EXPECT_THROW(pool.alloc(8, true), tul::no_memory);
  // A failed request leaves the pool usable: it asks the backing again on the next call.
  backing.exhausted = false;
  EXPECT_NE(pool.alloc(8, false), nullptr);
}

TEST(FixedBlockAllocator, ClearAndDestructionGiveEveryChunkBack) {
  RecordingAllocator backing;
  {
    fixed_block_allocator pool(32, 2, backing);
    for (int i = 0; i < 5; ++i) pool.alloc(32, true);
    // Five elements at two per chunk take three chunks.
    EXPECT_EQ(backing.live.size(), 3u);
    // Clearing returns chunks even while their elements are still handed out, so pointers obtained
    // earlier must not be used or freed afterwards.
    pool.clear();
    EXPECT_TRUE(backing.live.empty());
    EXPECT_EQ(backing.releases, 3);
    // After clear the pool starts again with a fresh chunk.
    EXPECT_NE(pool.alloc(32, true), nullptr);
    EXPECT_EQ(backing.requests.size(), 4u);
  }
  EXPECT_TRUE(backing.live.empty());
  EXPECT_EQ(backing.releases, 4);
}

TEST(FixedBlockAllocator, PoolOverAPoolTakesEachChunkAsOneBackingElement) {
  RecordingAllocator heap;
  fixed_block_allocator outer(64, 4, heap);
  // Declared after its backing, so it is destroyed first and can still give its chunks back. It
  // would want 12 * 100 plus a link, but gets chunks of just 64 bytes.
  fixed_block_allocator inner(12, 100, outer);
  EXPECT_EQ(inner.chunk_size(), 64u) << "the backing pool rounds every size to its element size";
  EXPECT_EQ(inner.elements_per_chunk(), (64 - kLink) / 12);

  void* first = inner.alloc(12, true);
  for (unsigned i = 1; i < inner.elements_per_chunk(); ++i) inner.alloc(12, true);
  void* secondChunk = inner.alloc(12, true);
  EXPECT_EQ(distance(first, secondChunk), 64) << "the next element of the outer pool";
  EXPECT_EQ(heap.requests.size(), 1u) << "two inner chunks fit in the outer pool's first chunk";
  inner.clear();
  // The chunks went back to the outer pool newest first, so the oldest is handed out first.
  EXPECT_EQ(outer.alloc(64, true), first);
  EXPECT_EQ(outer.alloc(64, true), secondChunk);
  EXPECT_EQ(heap.requests.size(), 1u);
}

TEST(FixedBlockAllocator, PoolWithRoomForNoElementHandsOutNothing) {
  RecordingAllocator heap;
  fixed_block_allocator tiny(16, 1, heap);  // 16-byte elements
  // With 8-byte links, a 16-byte chunk leaves 8 bytes after the link, too few for a 12-byte
  // element.
  fixed_block_allocator starved(12, 4, tiny);
  EXPECT_EQ(starved.elements_per_chunk(), 0u);
  EXPECT_EQ(starved.alloc(4, false), nullptr);
  EXPECT_THROW(starved.alloc(4, true), tul::no_memory);
  EXPECT_TRUE(heap.requests.empty()) << "no chunk is taken that could hold nothing";

  // A request for zero elements per chunk ends the same way: the chunk would hold only its link.
  fixed_block_allocator none(16, 0, heap);
  EXPECT_EQ(none.alloc(16, false), nullptr);
  EXPECT_TRUE(heap.requests.empty());
}

TEST(FixedBlockAllocator, TraceSwitchIsRecorded) {
  fixed_block_allocator::trace_enable(true);
  EXPECT_TRUE(fixed_block_allocator::trace_enabled());
  // The switch belongs to the class and not to one pool, so it is left off for whatever runs next.
  fixed_block_allocator::trace_enable(false);
  EXPECT_FALSE(fixed_block_allocator::trace_enabled());
}

TEST(FixedBlockAllocator, OversizedLayoutIsRefused) {
  RecordingAllocator heap;
  // Both layouts pass 32 bits: 0xFFFFFFFF rounds up to 2^32, and 2^20 * 2^12 is already 2^32
  // before the link is added. The constructor throws, so no pool with a wrapped size comes into
  // being.
  EXPECT_THROW(fixed_block_allocator(0xFFFFFFFFu, 1, heap), tul::no_memory);
  EXPECT_THROW(fixed_block_allocator(1u << 20, 1u << 12, heap), tul::no_memory);
}

}  // namespace
